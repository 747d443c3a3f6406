#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The picture folder KAVRIX/商品图片 and its file names. Product codes and names become file
// names here, so every path is built through these functions: a code or name that is not a
// plain file name never reaches the file system.
namespace ProductPictures {

inline constexpr char16_t kDefaultPicture[] = u"默认图片请勿删除.png";
inline constexpr char16_t kNoPicture[] = u"无图.png";
inline constexpr char16_t kDownloadTemp[] = u"proPicTmp";

QString folder(); // ends with "/", created when missing

// True for a name that stays inside its folder: not empty, no "/" or "\", not "." or "..".
bool isPlainFileName(const QString& name);

// "JPG", "PNG", another type name, or empty when the file cannot be read.
QString typeOf(const QString& path);
bool isJpgOrPng(const QString& type);

// The editor's picture of a product: code.png, else code.jpg, when it is a JPG or PNG file.
// Empty when there is none or the code is not a plain file name.
QString pictureOfCode(const QString& code);
// The lists' picture of a product: code.png, else code.jpg (where the editor stores it), else
// name.png, else name.jpg, else the default picture; empty when the chosen file is not a JPG or
// PNG. A code or name that is not a plain file name is skipped.
QString listPicture(const QString& code, const QString& name);

// A picture as the editor holds it: the bytes of the file it came from (when any), its type and
// the decoded image.
struct Picture {
    QByteArray bytes;
    QString type; // "JPG" or "PNG" when bytes came from a file
    QImage image;
    bool isNull() const { return bytes.isEmpty() && image.isNull(); }
};

// Reads a JPG or PNG file; false (and an empty picture) for anything else, 0-byte files included.
bool load(const QString& path, Picture& out);

// Writes the picture to path in the format its extension names, replacing the file atomically.
// Returns an empty text on success, otherwise the error.
QString writePicture(const Picture& picture, const QString& path);

// True when path names a file directly inside the picture folder with a plain name.
bool isInFolder(const QString& path);

// Removes the file at path when it is a file of the picture folder (never a web address, never
// anything elsewhere); true when a file was removed.
bool remove(const QString& path);

} // namespace ProductPictures
