/*
 * Turns raw connection bytes into lines and lines into product records. PluLineReader::feed keeps
 * the unfinished tail in m_partial between calls and m_discarding across an overlong line, so the
 * caller just feeds each read in order. Record lines then go through pluLineText, isPluRecord and
 * parsePluLine, which reads fixed character positions and decodes names with nameOfCodes. The
 * optional PluFields are filled only for a line long enough to hold them.
 */
#include "scalelink/PluLine.h"

#include "base/Fixed.h"
#include "base/TextHelpers.h"

#include <algorithm>

using namespace Qt::StringLiterals;

QList<PluLineReader::Item> PluLineReader::feed(QByteArrayView bytes) {
    QList<Item> items;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', pos);
        if (lf < 0) {
            const qsizetype rest = bytes.size() - pos;
            // The check covers held plus new bytes, so a line that grows across many reads is
            // caught once the sum passes kMaxLine, and nothing more is kept until its LF.
            if (!m_discarding && m_partial.size() + rest > kMaxLine) {
                m_discarding = true;
                m_partial = QByteArray(); // releases the memory, not only the contents
            }
            if (!m_discarding)
                m_partial.append(bytes.sliced(pos));
            break;
        }
        const QByteArrayView piece = bytes.sliced(pos, lf - pos);
        // A line that ends in this chunk can still be too long. For example, 60 KiB held and 5 KiB
        // before the LF gives one Discarded item and no text.
        if (m_discarding || m_partial.size() + piece.size() > kMaxLine) {
            items.append({Kind::Discarded, {}});
        } else {
            QByteArray line = m_partial;
            line.append(piece);
            // Only one CR directly before the LF is removed; for "AB\r\n" the item is "AB".
            if (line.endsWith('\r'))
                line.chop(1);
            items.append({Kind::Line, std::move(line)});
        }
        // Each LF ends the discarding, so the line after an overlong one is read normally.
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

namespace {
QString nameOfCodes(const QString& codes) {
    QString name;
    // Characters come in groups of four; a trailing group of one to three characters is ignored.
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

// Digits of a fixed field; a field that is not all digits reads as 0.
int number(const QString& line, int from, int count) {
    const QString field = fCopyStr(line, from, count);
    // A field cut short by the end of the line, or with a non-ASCII digit, gives 0 rather than a
    // partial number.
    bool ok = field.size() == count;
    for (QChar c : field)
        ok = ok && c.isDigit() && c.unicode() < 128;
    return ok ? field.toInt() : 0;
}

// Unlike number(), a short field comes back as it is; only a non-digit empties it.
QString digits(const QString& line, int from, int count) {
    const QString field = fCopyStr(line, from, count);
    for (QChar c : field)
        if (!c.isDigit() || c.unicode() >= 128)
            return {};
    return field;
}

PluFields fieldsOf(const QString& t) {
    PluFields f;
    f.itemCode = digits(t, 9, 7);
    // A weigh mode above 2 reads as 2.
    f.weighMode = std::clamp(number(t, 22, 1), 0, 2);
    f.special = digits(t, 23, 6);
    f.shelfDays = number(t, 29, 3);
    f.storeNo = digits(t, 32, 2);
    f.department = digits(t, 34, 2);
    f.ean13 = digits(t, 36, 13);
    f.tareGrams = number(t, 49, 5);
    f.labelNo = number(t, 54, 2);
    f.markdown = number(t, 56, 2);
    if (f.markdown > PluFields::TimedChangeable)
        f.markdown = PluFields::NoMarkdown;
    for (int i = 0; i < 4; ++i) {
        const int at = 58 + 6 * i;
        MarkdownPeriod p{number(t, at, 2), number(t, at + 2, 2), number(t, at + 4, 2)};
        // Hours up to 24 are accepted; a period with either hour above that is reset to its
        // default.
        if (p.startHour > 24 || p.endHour > 24)
            p = {};
        f.periods[size_t(i)] = p;
    }
    const qsizetype b = t.indexOf(u'B');
    // The second and third names are only looked for after the first B, so a C or D among the
    // fixed fields does not count.
    const qsizetype c = b < 0 ? -1 : t.indexOf(u'C', b + 1);
    if (c >= 0) {
        f.name2 = pluNameBetween(t, c, u'C', u'D');
        const qsizetype d = t.indexOf(u'D', c + 1);
        if (d >= 0)
            f.name3 = pluNameBetween(t, d, u'D', u'E');
    }
    // An all-zero item code or 13-digit code is no code.
    if (f.itemCode.count(u'0') == f.itemCode.size())
        f.itemCode.clear();
    if (f.ean13.count(u'0') == f.ean13.size())
        f.ean13.clear();
    // An empty field also passes this test, and clearing it changes nothing.
    if (f.special.count(u'0') == f.special.size())
        f.special.clear();
    if (f.storeNo.count(u'0') == f.storeNo.size())
        f.storeNo.clear();
    if (f.department.count(u'0') == f.department.size())
        f.department.clear();
    return f;
}
} // namespace

QString pluName(const QString& line) {
    return nameOfCodes(fGetMidStr(line, u"B"_s, u"C"_s).trimmed());
}

QString pluNameBetween(const QString& line, qsizetype from, QChar open, QChar close) {
    const qsizetype start = line.indexOf(open, from);
    if (start < 0)
        return {};
    const qsizetype end = line.indexOf(close, start + 1);
    if (end < 0)
        return {};
    return nameOfCodes(line.mid(start + 1, end - start - 1).trimmed());
}

PluRecord parsePluLine(const QString& line) {
    const QString t = line.trimmed();
    PluRecord r;
    // The PLU code gets a leading "0"; for example "  12" becomes "012".
    r.code = u"0"_s + fCopyStr(t, 4, 4).trimmed();
    const Fixed fen = Fixed::fromText(fCopyStr(t, 16, 6));
    // The field is in fen; "001250" becomes "12.50". A field that is not a number gives whatever
    // Fixed::fromText returns.
    r.price = (fen / Fixed::fromInt(100)).format(u"0.00");
    // Any unit digit other than "0", including a missing one, means "个".
    r.unit = fCopyStr(t, 22, 1).trimmed() == u"0"_s ? u"kg"_s : u"个"_s;
    r.name = pluName(t);
    // Only a record whose fixed fields are all there before its name carries the rest.
    if (t.indexOf(u'B') >= kPluFixedFields)
        r.plu = fieldsOf(t);
    return r;
}
