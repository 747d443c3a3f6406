#include "scalelink/PluLine.h"

#include "base/Fixed.h"
#include "base/TextHelpers.h"

using namespace Qt::StringLiterals;

QList<PluLineReader::Item> PluLineReader::feed(QByteArrayView bytes) {
    QList<Item> items;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', pos);
        if (lf < 0) {
            const qsizetype rest = bytes.size() - pos;
            if (!m_discarding && m_partial.size() + rest > kMaxLine) {
                m_discarding = true;
                m_partial = QByteArray(); // releases the memory, not only the contents
            }
            if (!m_discarding)
                m_partial.append(bytes.sliced(pos));
            break;
        }
        const QByteArrayView piece = bytes.sliced(pos, lf - pos);
        if (m_discarding || m_partial.size() + piece.size() > kMaxLine) {
            items.append({Kind::Discarded, {}});
        } else {
            QByteArray line = m_partial;
            line.append(piece);
            if (line.endsWith('\r'))
                line.chop(1);
            items.append({Kind::Line, std::move(line)});
        }
        m_partial = QByteArray();
        m_discarding = false;
        pos = lf + 1;
    }
    return items;
}

bool isPluRecord(const QString& line) {
    return line.startsWith(u"!0V"_s, Qt::CaseInsensitive);
}

QString pluLineText(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).trimmed();
}

QString pluName(const QString& line) {
    const QString codes = fGetMidStr(line, u"B"_s, u"C"_s).trimmed();
    QString name;
    for (qsizetype i = 0; i + 4 <= codes.size(); i += 4) {
        bool ok = false;
        const int code = codes.mid(i, 4).toInt(&ok);
        const QString ch = fQwmToStr(ok ? code : 0);
        // Codes outside the character set can decode to control characters (9696 gives two NULs);
        // those would cut the statement short or reach the label, so they are left out.
        for (const QChar c : ch)
            if (c.category() != QChar::Other_Control)
                name += c;
    }
    return name;
}

PluRecord parsePluLine(const QString& line) {
    const QString t = line.trimmed();
    PluRecord r;
    r.code = u"0"_s + fCopyStr(t, 4, 4).trimmed();
    const Fixed fen = Fixed::fromText(fCopyStr(t, 16, 6));
    r.price = (fen / Fixed::fromInt(100)).format(u"0.00");
    r.unit = fCopyStr(t, 22, 1).trimmed() == u"0"_s ? u"kg"_s : u"个"_s;
    r.name = pluName(t);
    return r;
}
