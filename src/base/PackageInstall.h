#pragma once

#include <QFileInfo>
#include <QString>

// A station installed by the package has a file of this name beside its executable (under
// /usr/lib/lumora/); a checkout or a copied station folder has none.
inline constexpr auto kPackageMarker = u"package-install";

// True when the program in exeFolder was installed by the package.
inline bool isPackageInstall(const QString& exeFolder) {
    QString folder = exeFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return QFileInfo::exists(folder + QString::fromUtf16(kPackageMarker));
}
