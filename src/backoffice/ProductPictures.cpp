#include "backoffice/ProductPictures.h"

#include "base/AppFolder.h"
#include "base/PictureType.h"
#include "base/SafeFile.h"
#include "base/TextHelpers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <exception>

using namespace Qt::StringLiterals;

namespace ProductPictures {

QString fFolder() {
    return fGetAppPath(u"KAVRIX/商品图片"_s);
}

bool fIsPlainFileName(const QString& name) {
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        return false;
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}

QString fTypeOf(const QString& path) {
    try {
        return fGetPicType(path);
    } catch (const std::exception&) {
        return {};
    }
}

bool fIsJpgOrPng(const QString& type) {
    return type == u"JPG"_s || type == u"PNG"_s;
}

namespace {
QString firstExisting(const QString& base) {
    for (const char16_t* ext : {u".png", u".jpg"}) {
        const QString path = base + QString::fromUtf16(ext);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}
} // namespace

QString fPictureOfCode(const QString& code) {
    if (!fIsPlainFileName(code))
        return {};
    const QString path = firstExisting(fFolder() + code);
    return !path.isEmpty() && fIsJpgOrPng(fTypeOf(path)) ? path : QString();
}

QString fListPicture(const QString& code, const QString& name) {
    const QString folder = fFolder();
    QString path = fIsPlainFileName(code) ? firstExisting(folder + code) : QString();
    if (path.isEmpty() && fIsPlainFileName(name))
        path = firstExisting(folder + name);
    if (path.isEmpty())
        path = folder + QString::fromUtf16(kDefaultPicture);
    return QFileInfo::exists(path) && fIsJpgOrPng(fTypeOf(path)) ? path : QString();
}

bool fLoad(const QString& path, Picture& out) {
    out = {};
    const QString type = fTypeOf(path);
    if (!fIsJpgOrPng(type))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    Picture p;
    p.bytes = f.readAll();
    p.type = type;
    QBuffer buffer(&p.bytes);
    QImageReader reader(&buffer, type == u"PNG"_s ? "png" : "jpeg");
    p.image = reader.read();
    if (p.image.isNull())
        return false; // right signature, broken contents
    out = std::move(p);
    return true;
}

QString fWrite(const Picture& picture, const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    const QString wanted = ext == u"png"_s                         ? u"PNG"_s
                           : (ext == u"jpg"_s || ext == u"jpeg"_s) ? u"JPG"_s
                                                                   : QString();
    QByteArray bytes;
    if (!picture.bytes.isEmpty() && picture.type == wanted) {
        bytes = picture.bytes;
    } else {
        if (picture.image.isNull())
            return u"没有可保存的图片"_s;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, wanted == u"PNG"_s   ? "png"
                                     : wanted == u"JPG"_s ? "jpeg"
                                                          : ext.toLatin1());
        if (!writer.write(picture.image))
            return writer.errorString();
    }
    return fReplaceFile(path, bytes);
}

bool fIsInFolder(const QString& path) {
    const QFileInfo info(path);
    if (!fIsPlainFileName(info.fileName()))
        return false;
    return QDir::cleanPath(info.absolutePath()) + u'/' == QDir::cleanPath(fFolder()) + u'/';
}

bool fRemove(const QString& path) {
    if (path.isEmpty() || fIsUrl(path) || !fIsInFolder(path) || !QFileInfo::exists(path))
        return false;
    return QFile::remove(path);
}

} // namespace ProductPictures
