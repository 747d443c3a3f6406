// The record lines of a point-of-sale download: cut into lines however the bytes arrive, every
// line reads as a record or a command, and the station never holds more than one line.
#include "FuzzInput.h"

#include "base/Fixed.h"
#include "scalelink/PluLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray in = fuzz::bytes(data, size);
    PluLineReader reader;
    const qsizetype step = size > 0 ? 1 + data[0] % 61 : 1;
    for (qsizetype at = 0; at < in.size(); at += step) {
        for (const PluLineReader::Item& item :
             reader.feed(QByteArrayView(in).sliced(at, qMin(step, in.size() - at)))) {
            if (item.kind != PluLineReader::Kind::Line)
                continue;
            const QString text = pluLineText(item.line);
            (void)isPluRecord(text);
            const PluRecord r = parsePluLine(text);
            bool ok = false;
            Fixed::fromText(r.price, &ok);
            if (!ok)
                fuzz::fail("a record's price is a number");
            if (r.unit != u"kg" && r.unit != u"个")
                fuzz::fail("a record's unit is kg or 个");
            for (const QChar c : r.name)
                if (c.category() == QChar::Other_Control)
                    fuzz::fail("a record's name holds no control character");
        }
        if (reader.pendingSize() > PluLineReader::kMaxLine)
            fuzz::fail("the reader holds more than one line");
    }
    return 0;
}
