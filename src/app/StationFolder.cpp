#include "app/StationFolder.h"

#include "base/AppFolder.h"
#include "base/PackageInstall.h"
#include "catalogue/Install.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace StationFolder {

namespace {

QString withSlash(QString f) {
    return f.endsWith(u'/') ? f : f + u'/';
}

// Copies when the target is missing or differs in size or age from the source.
QString copyIfChanged(const QString& from, const QString& to) {
    const QFileInfo src(from);
    const QFileInfo dst(to);
    if (!src.exists())
        return {};
    if (dst.exists() && dst.size() == src.size() && dst.lastModified() >= src.lastModified())
        return {};
    QDir().mkpath(dst.absolutePath());
    const QString part = to + u".part"_s;
    QFile::remove(part);
    if (!QFile::copy(from, part) || !QFile::setPermissions(part, src.permissions()))
        return u"无法复制 "_s + from;
    QFile::remove(to);
    if (!QFile::rename(part, to))
        return u"无法写入 "_s + to;
    return {};
}

} // namespace

QString folderFor(const QString& exeFolder) {
    if (!isPackageInstall(exeFolder))
        return withSlash(exeFolder);
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::homePath() + u"/.local/share"_s;
    return withSlash(data) + u"lumora/"_s;
}

QString prepare(const QString& exeFolder) {
    const QString folder = folderFor(exeFolder);
    setAppFolder(folder);
    if (!isPackageInstall(exeFolder))
        return {};
    if (!QDir().mkpath(folder))
        return u"无法创建目录 "_s + folder;
    if (const QString error = installStation(folder); !error.isEmpty())
        return error;
    // Default templates: only those the shop does not have yet (its own edits stay).
    const QString templates = QDir(withSlash(exeFolder) + u"../../share/lumora/打印格式"_s).absolutePath();
    for (const QFileInfo& t : QDir(templates).entryInfoList({u"*.fr3"_s}, QDir::Files)) {
        const QString target = folder + u"KAVRIX/打印格式/"_s + t.fileName();
        if (!QFileInfo::exists(target) && !QFile::copy(t.absoluteFilePath(), target))
            return u"无法复制 "_s + t.absoluteFilePath();
    }
    // The recognition service runs from KAVRIX/oculon/, where it keeps what it learns.
    return copyIfChanged(withSlash(exeFolder) + u"oculon"_s, folder + u"KAVRIX/oculon/oculon"_s);
}

} // namespace StationFolder
