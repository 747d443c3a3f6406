#include "base/JsonText.h"

using namespace Qt::StringLiterals;

QString jsonEscaped(const QString& text, bool asciiOnly) {
    QString out;
    out.reserve(text.size() + 2);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'"':
            out += u"\\\""_s;
            break;
        case u'\\':
            out += u"\\\\"_s;
            break;
        case u'\b':
            out += u"\\b"_s;
            break;
        case u'\f':
            out += u"\\f"_s;
            break;
        case u'\n':
            out += u"\\n"_s;
            break;
        case u'\r':
            out += u"\\r"_s;
            break;
        case u'\t':
            out += u"\\t"_s;
            break;
        case u'/':
            out += asciiOnly ? u"\\/"_s : u"/"_s;
            break;
        default:
            if (c < 32 || (asciiOnly && c > 127))
                out += u"\\u"_s + QString::number(static_cast<uint>(c), 16).rightJustified(4, u'0').toUpper();
            else
                out += ch;
        }
    }
    return out;
}
