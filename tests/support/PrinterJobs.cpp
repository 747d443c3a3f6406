/*
 * Rebuilds the bitmap a printer would print from ZPL, TSPL or ESC/POS label jobs. Each decoder
 * finds its graphic command, reads bytes per row and row count, and makes a white image 8 pixels
 * per byte wide. setRowBits then paints its dark pixels row by row. The decoders differ in how the
 * header is found, in the ZPL compression, and in bit sense: TSPL prints zero bits.
 */
#include "support/PrinterJobs.h"

#include <QList>
#include <QRegularExpression>

namespace printerjobs {
namespace {

QImage blank(int width, int height) {
    QImage img(width, height, QImage::Format_Grayscale8);
    img.fill(255);
    return img;
}

// Bits are read most significant first: byte 0xA0 darkens pixels 0 and 2. zeroPrints flips which
// bit value is dark, and painting stops at the end of the image width or the data, whichever comes
// first.
void setRowBits(QImage& img, int y, const QByteArray& bits, bool zeroPrints) {
    for (int x = 0; x < img.width() && x / 8 < bits.size(); ++x) {
        const bool bit = uchar(bits[x / 8]) & (0x80 >> (x % 8));
        if (bit != zeroPrints)
            img.scanLine(y)[x] = 0;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// Expects ^GFA,total bytes,field,bytes per row,data, with data running up to the next "^"; the
// middle field is not used. Total 200 with 10 bytes per row gives 20 rows in an 80 by 20 image.
QImage fromZpl(const QByteArray& job) {
    static const QRegularExpression gf(QStringLiteral("\\^GFA,(\\d+),(\\d+),(\\d+),([^\\^]*)"));
    const auto m = gf.match(QString::fromLatin1(job));
    if (!m.hasMatch() || !job.startsWith("^XA") || !job.trimmed().endsWith("^XZ"))
        return {};
    const int total = m.captured(1).toInt();
    const int bpr = m.captured(3).toInt();
    if (bpr <= 0 || total % bpr != 0)
        return {};
    const int rows = total / bpr;
    const QByteArray data = m.captured(4).toLatin1();
    QImage img = blank(bpr * 8, rows);
    // Undo the ASCII compression row by row: counts, ",", "!" and ":".
    QByteArray row, previous;
    int y = 0;
    int count = 0;
    // Pads the row to two hex characters per byte with fill, paints it and remembers it for ":".
    auto endRow = [&](char fill) {
        while (row.size() < bpr * 2)
            row += fill;
        if (y < rows)
            setRowBits(img, y++, QByteArray::fromHex(row), false);
        previous = row;
        row.clear();
    };
    for (char c : data) {
        // Repeat counts add up before the next hex digit: G to Y mean 1 to 19 and g to z mean 20
        // to 400, so "gJF" is 20 + 4 = 24 "F"s.
        if (c >= 'G' && c <= 'Y') {
            count += c - 'G' + 1;
        } else if (c >= 'g' && c <= 'z') {
            count += (c - 'g' + 1) * 20;
        } else if (c == ',') {
            endRow('0');
        } else if (c == '!') {
            endRow('F');
        } else if (c == ':') {
            row = previous;
            endRow('0');
        } else if (hexValue(c) >= 0) {
            // With no pending count the digit appears once.
            row += QByteArray(std::max(count, 1), c);
            count = 0;
            if (row.size() >= bpr * 2)
                endRow('0');
        }
    }
    // A job that yields fewer rows than announced gives a null image; extra rows are dropped.
    return y == rows ? img : QImage();
}

QImage fromTspl(const QByteArray& job) {
    const int at = int(job.indexOf("BITMAP "));
    if (at < 0)
        return {};
    // BITMAP x,y,width in bytes,height,mode,data
    int pos = at + 7;
    QList<int> fields;
    for (int i = 0; i < 5; ++i) {
        const int comma = int(job.indexOf(',', pos));
        if (comma < 0)
            return {};
        fields.append(job.mid(pos, comma - pos).trimmed().toInt());
        pos = comma + 1;
    }
    const int bpr = fields[2], rows = fields[3];
    // The data must fit in the job and be followed by "PRINT 1".
    if (bpr <= 0 || rows <= 0 || pos + bpr * rows > job.size() ||
        !job.mid(pos + bpr * rows).contains("PRINT 1"))
        return {};
    QImage img = blank(bpr * 8, rows);
    for (int y = 0; y < rows; ++y)
        setRowBits(img, y, job.mid(pos + y * bpr, bpr), true);
    return img;
}

QImage fromEscPos(const QByteArray& job) {
    // GS v 0: byte 3 is the mode, bytes 4-5 and 6-7 are little-endian bytes per row and row count,
    // and data starts at offset 8. Bytes 0x30, 0x00 give 48 bytes per row, 384 dots wide.
    const int at = int(job.indexOf(QByteArray("\x1d\x76\x30", 3)));
    if (at < 0 || at + 8 > job.size())
        return {};
    const auto byte = [&](int i) { return int(uchar(job[at + i])); };
    const int bpr = byte(4) | byte(5) << 8;
    const int rows = byte(6) | byte(7) << 8;
    if (bpr <= 0 || rows <= 0 || at + 8 + bpr * rows > job.size())
        return {};
    QImage img = blank(bpr * 8, rows);
    for (int y = 0; y < rows; ++y)
        setRowBits(img, y, job.mid(at + 8 + y * bpr, bpr), false);
    return img;
}

} // namespace printerjobs
