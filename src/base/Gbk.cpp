/*
 * Converts text to and from GBK through Qt's codecs, using Latin-1 when no GBK codec exists, and
 * tests bytes for valid UTF-8.
 */
#include "base/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

QByteArray toGbk(const QString& text) {
    QStringEncoder enc("GBK", QStringConverter::Flag::Stateless);
    if (!enc.isValid())
        return text.toLatin1();
    QByteArray whole = enc.encode(text);
    // The one-pass encoding is kept only without an error and without a zero byte; otherwise each
    // character is encoded alone.
    if (!enc.hasError() && !whole.contains('\0'))
        return whole;
    QByteArray out;
    out.reserve(text.size() * 2);
    // Encode character by character so that an unmappable one becomes a single "?" whatever the
    // converter's own replacement would be.
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is encoded as one piece.
        const qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QStringView piece = QStringView(text).mid(i, len);
        QStringEncoder one("GBK",
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInvalidToNull);
        QByteArray b = one.encode(piece);
        // An unmappable character comes back as one zero byte and becomes "?", as do errors and
        // empty output; a real NUL keeps its zero byte.
        if (one.hasError() || b.isEmpty() || (b.size() == 1 && b[0] == '\0' && piece[0] != QChar(0)))
            out += '?';
        else
            out += b;
        i += len;
    }
    return out;
}

QString fromGbk(const QByteArray& bytes) {
    QStringDecoder dec("GBK", QStringConverter::Flag::Stateless);
    if (!dec.isValid())
        return QString::fromLatin1(bytes);
    return dec.decode(bytes);
}

bool isValidUtf8(const QByteArray& bytes) {
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    (void)QString(dec.decode(bytes));
    return !dec.hasError();
}
