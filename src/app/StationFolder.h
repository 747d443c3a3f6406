#pragma once

#include <QString>

// Where the station keeps its KAVRIX tree. Run from a checkout or a copied station folder, the
// program folder is the executable's own folder. Installed by the package (a file named
// "package-install" beside the executable), the executable lives under /usr, which the station
// may not write: its folder is then a data folder in the user's home, ~/.local/share/lumora/
// ($XDG_DATA_HOME/lumora/), laid out at the first start from the package's defaults.
namespace StationFolder {

// The folder for a program in exeFolder (ends with "/").
QString folderFor(const QString& exeFolder);

// Sets the program folder for a program in exeFolder and, for a package install, lays out what
// is missing there: the KAVRIX folders and an empty catalogue, the default label templates from
// the package's share folder (exeFolder/../../share/lumora), and the recognition service copied
// from exeFolder (again whenever the package brings a different one). Files a shop already has
// are kept. Returns an empty text on success, otherwise what failed.
QString prepare(const QString& exeFolder);

} // namespace StationFolder
