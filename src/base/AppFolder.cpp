/*
 * Keeps the program folder in uGlobal::AppPath, with forward slashes and a trailing slash, and
 * builds subfolder paths under it. It also wraps the INI reader and writer; the writer reports
 * through the sucess/message status.
 */
#include "base/AppFolder.h"

#include "base/IniFile.h"
#include "base/uGlobal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

void setAppFolder(const QString& folder) {
    QString f = folder;
    f.replace(u'\\', u'/');
    if (!f.endsWith(u'/'))
        f += u'/';
    uGlobal::AppPath = f;
}

QString fGetAppPath(const QString& subFolders) {
    // Falls back to the executable's folder when setAppFolder has not been called.
    if (uGlobal::AppPath.isEmpty())
        setAppFolder(QCoreApplication::applicationDirPath());
    QString path = uGlobal::AppPath;
    if (subFolders.isEmpty())
        return path;
    // For example, "KAVRIX, sys" yields AppPath + "KAVRIX/sys/": each piece is trimmed, blank
    // pieces are skipped and each level is created in turn.
    const QStringList pieces = subFolders.split(u',');
    for (const QString& raw : pieces) {
        QString piece = raw.trimmed();
        piece.replace(u'\\', u'/');
        if (piece.isEmpty())
            continue;
        path += piece;
        if (!QFileInfo(path).isDir())
            QDir().mkpath(path); // a folder that cannot be made is not reported
        if (!path.endsWith(u'/'))
            path += u'/';
    }
    return path;
}

QString fReadIni(const QString& file, const QString& section, const QString& key) {
    return IniFile::read(file, section, key);
}

void pWriteIni(const QString& file, const QString& section, const QString& key, QString& status,
               const QString& value) {
    // Writes a single key; status is filled whether the write succeeds or fails.
    const QString error = IniFile::write(file, section, {{key, value}});
    status = error.isEmpty() ? QString::fromUtf16(kSucess) : error;
}
