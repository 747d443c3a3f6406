/*
 * String helpers with 1-based positions, plus the conversion of a GB2312 area-position code into
 * its character.
 */
#include "base/TextHelpers.h"

#include "base/Gbk.h"

#include <QByteArray>

using namespace Qt::StringLiterals;

bool fIsUrl(const QString& text) {
    const QString lower = text.toLower();
    return lower.startsWith(u"http://"_s) || lower.startsWith(u"https://"_s);
}

bool hasControlChar(const QString& text) {
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// A position below 1 is taken as 1, so ("abcd", 0, 2) gives "ab"; a count past the end stops at
// the end.
QString fCopyStr(const QString& text, int position, int count) {
    if (position < 1)
        position = 1;
    if (count <= 0 || position > text.size())
        return {};
    return text.mid(position - 1, count);
}

// Worked example with "a[b]c", "[" and "]": p is 2, rest starts at position 3 and is "b]c", q is
// 2, and the result is "b".
QString fGetMidStr(const QString& text, const QString& startMarker, const QString& endMarker) {
    const qsizetype p = text.indexOf(startMarker) + 1; // 1-based, 0 when missing
    const QString rest =
        fCopyStr(text, static_cast<int>(p + startMarker.size()), static_cast<int>(text.size()) + 1);
    const qsizetype q = rest.indexOf(endMarker) + 1;
    if (q <= 0)
        return {};
    return rest.left(q - 1);
}

QString fQwmToStr(int code) {
    const auto c = static_cast<quint16>(code);
    QByteArray bytes;
    // Area and position each get 160 added to form the two GB2312 bytes, so 1601 gives 0xB0 and
    // 0xA1.
    bytes += static_cast<char>(static_cast<quint8>(c / 100 + 160));
    bytes += static_cast<char>(static_cast<quint8>(c % 100 + 160));
    return fromGbk(bytes);
}
