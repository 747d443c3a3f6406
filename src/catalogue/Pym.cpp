#include "catalogue/Pym.h"

#include "base/Gbk.h"
#include "catalogue/PymTable.h"

#include <algorithm>

namespace {

bool isAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
}

void appendNumber(QByteArray& out, int n) {
    if (n >= 10)
        out += static_cast<char>('0' + n / 10);
    out += static_cast<char>('0' + n % 10);
}

// Row 0xA2: Roman numerals, numbers with a full stop, parenthesised, circled and ideographic
// numbers all stand for their value.
void appendNumbered(QByteArray& out, unsigned char t) {
    struct Range {
        unsigned char first, last;
    };
    static constexpr Range kRanges[] = {{0xA1, 0xAA}, {0xB1, 0xC4}, {0xC5, 0xD8},
                                        {0xD9, 0xE2}, {0xE5, 0xEE}, {0xF1, 0xFC}};
    for (const Range& r : kRanges)
        if (t >= r.first && t <= r.last) {
            appendNumber(out, t - r.first + 1);
            return;
        }
}

// Row 0xA6: Greek capitals at 0xA1-0xB8, small letters at 0xC1-0xD8, alpha to omega.
void appendGreek(QByteArray& out, unsigned char t) {
    static constexpr const char* kGreek[24] = {"A", "B", "G", "D", "E",  "Z",  "E",  "TH",
                                               "I", "K", "L", "M", "N",  "X",  "O",  "P",
                                               "R", "S", "T", "U", "PH", "KH", "PS", "O"};
    int i = -1;
    if (t >= 0xA1 && t <= 0xB8)
        i = t - 0xA1;
    else if (t >= 0xC1 && t <= 0xD8)
        i = t - 0xC1;
    if (i >= 0)
        out += kGreek[i];
}

void appendFromTable(QByteArray& out, unsigned char b, unsigned char t) {
    // A lead of 0xFF or a trail of 0x7F/0xFF is no GBK code; such pairs must not index past a row.
    if (b > pym::kLeadLast || t > pym::kTrailLast)
        return;
    const std::uint16_t n = pym::kPymTable[(b - pym::kLeadFirst) * pym::kRowSize + (t - pym::kTrailFirst)];
    if (n > 0 && n <= pym::kSyllableCount)
        out += upper(static_cast<unsigned char>(pym::kPymSyllables[n][0]));
}

} // namespace

QByteArray fGetPym(const QByteArray& gbk, int options, int maxLen) {
    (void)options; // initials are the only form
    QByteArray out;
    out.reserve(std::min<qsizetype>(gbk.size(), 64));
    const qsizetype size = gbk.size();
    for (qsizetype i = 0; i < size;) {
        const auto b = static_cast<unsigned char>(gbk[i]);
        const auto t = static_cast<unsigned char>(i + 1 < size ? gbk[i + 1] : 0);
        if (b < 0x81 || t < 0x40) {
            if (isAsciiAlnum(b))
                out += upper(b);
            ++i;
            continue;
        }
        i += 2;
        switch (b) {
        case 0xA2:
            appendNumbered(out, t);
            break;
        case 0xA3:
            if (isAsciiAlnum(static_cast<unsigned char>(t - 0x80)))
                out += static_cast<char>(t - 0x80);
            break;
        case 0xA6:
            appendGreek(out, t);
            break;
        default:
            appendFromTable(out, b, t);
            break;
        }
    }
    out.truncate(std::max(0, maxLen));
    return out;
}

QString pymOfName(const QString& name) {
    return QString::fromLatin1(fGetPym(toGbk(name.trimmed()), 0, 255)).toUpper();
}
