/*
 * Names a picture file's type by comparing its first two bytes with a signature table, first match
 * winning.
 */
#include "base/PictureType.h"

#include <QFile>

#include <stdexcept>

using namespace Qt::StringLiterals;

QString fGetPicType(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + file.toStdString()));
    // Reading two bytes tells an empty file, which gives "ERRO", from a one-byte file, which
    // throws.
    const QByteArray head = f.read(2);
    if (head.isEmpty())
        return u"ERRO"_s;
    if (head.size() < 2)
        throw std::runtime_error("read beyond end of file");
    const auto b0 = static_cast<unsigned char>(head[0]);
    const auto b1 = static_cast<unsigned char>(head[1]);
    struct Sig {
        unsigned char a, b;
        const char16_t* name;
    };
    static constexpr Sig sigs[] = {{0x42, 0x4D, u"BMP"}, {0xFF, 0xD8, u"JPG"}, {0x47, 0x49, u"GIF"},
                                   {0x0A, 0x05, u"PCX"}, {0x89, 0x50, u"PNG"}, {0x38, 0x42, u"PSD"},
                                   {0x59, 0xA6, u"RAS"}, {0x01, 0xDA, u"SGI"}, {0x49, 0x49, u"TIFF"}};
    // A file shorter than any table entry's match simply reads "NONE".
    for (const Sig& s : sigs)
        if (s.a == b0 && s.b == b1)
            return QString::fromUtf16(s.name);
    return u"NONE"_s;
}
