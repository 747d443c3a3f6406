/*
 * Builds and checks every path in the picture folder. Codes and names are screened by
 * isPlainFileName before being joined to folder(), and file types are judged by typeOf rather than
 * by extension. Lookups try .png before .jpg, and listPicture falls back from code to name to the
 * default picture. load reads bytes and decodes them. writePicture keeps the original bytes when
 * their format already matches the target and re-encodes otherwise. remove deletes only inside the
 * folder.
 */
#include "backoffice/ProductPictures.h"
#include "base/EngineText.h"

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

QString folder() {
    return fGetAppPath(u"KAVRIX/商品图片"_s);
}

bool isPlainFileName(const QString& name) {
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        return false;
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}

QString typeOf(const QString& path) {
    // Any std::exception from the type check becomes an empty type, which isJpgOrPng rejects, so
    // an unreadable file is treated like an unsupported one.
    try {
        return fGetPicType(path);
    } catch (const std::exception&) {
        return {};
    }
}

bool isJpgOrPng(const QString& type) {
    return type == u"JPG"_s || type == u"PNG"_s;
}

namespace {
QString firstExisting(const QString& base) {
    // .png wins when both code.png and code.jpg exist.
    for (const char16_t* ext : {u".png", u".jpg"}) {
        const QString path = base + QString::fromUtf16(ext);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}
} // namespace

QString pictureOfCode(const QString& code) {
    if (!isPlainFileName(code))
        return {};
    const QString path = firstExisting(folder() + code);
    // Only the first existing file is type-checked: if code.png is not a real JPG or PNG, code.jpg
    // is not tried and the result is empty.
    return !path.isEmpty() && isJpgOrPng(typeOf(path)) ? path : QString();
}

QString listPicture(const QString& code, const QString& name) {
    const QString pictures = folder();
    QString path = isPlainFileName(code) ? firstExisting(pictures + code) : QString();
    if (path.isEmpty() && isPlainFileName(name))
        path = firstExisting(pictures + name);
    if (path.isEmpty())
        path = pictures + QString::fromUtf16(kDefaultPicture);
    // The chosen file is checked once. The default picture is taken only when no code or name file
    // exists at all, not when one exists but fails the check.
    return QFileInfo::exists(path) && isJpgOrPng(typeOf(path)) ? path : QString();
}

bool load(const QString& path, Picture& out) {
    out = {};
    const QString type = typeOf(path);
    if (!isJpgOrPng(type))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    Picture p;
    p.bytes = f.readAll();
    p.type = type;
    QBuffer buffer(&p.bytes);
    // The decoder is picked from the detected type rather than left for the reader to guess.
    QImageReader reader(&buffer, type == u"PNG"_s ? "png" : "jpeg");
    p.image = reader.read();
    if (p.image.isNull())
        return false; // right signature, broken contents
    out = std::move(p);
    return true;
}

QString writePicture(const Picture& picture, const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    const QString wanted = ext == u"png"_s                         ? u"PNG"_s
                           : (ext == u"jpg"_s || ext == u"jpeg"_s) ? u"JPG"_s
                                                                   : QString();
    QByteArray bytes;
    // The original bytes are reused only when they exist and already match the extension's format;
    // a JPG saved as .png is re-encoded from the decoded image.
    if (!picture.bytes.isEmpty() && picture.type == wanted) {
        bytes = picture.bytes;
    } else {
        if (picture.image.isNull())
            return u"没有可保存的图片"_s;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // An extension other than png, jpg or jpeg is handed to the writer as a format name, and
        // the writer's error is returned if it cannot produce that format.
        QImageWriter writer(&buffer, wanted == u"PNG"_s   ? "png"
                                     : wanted == u"JPG"_s ? "jpeg"
                                                          : ext.toLatin1());
        if (!writer.write(picture.image))
            return engineErrorText(writer.errorString());
    }
    return replaceFile(path, bytes);
}

bool isInFolder(const QString& path) {
    const QFileInfo info(path);
    if (!isPlainFileName(info.fileName()))
        return false;
    // Both sides are cleaned and given one trailing slash before comparing, so folder()'s own
    // slash and any . or .. segments do not matter; a file in a subfolder does not match.
    return QDir::cleanPath(info.absolutePath()) + u'/' == QDir::cleanPath(folder()) + u'/';
}

bool remove(const QString& path) {
    if (path.isEmpty() || fIsUrl(path) || !isInFolder(path) || !QFileInfo::exists(path))
        return false;
    return QFile::remove(path);
}

} // namespace ProductPictures
