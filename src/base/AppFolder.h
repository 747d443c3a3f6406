#pragma once

#include <QString>

// The program folder and the settings file. Status texts follow one convention: "sucess"
// (spelled so) on success, otherwise the message.

inline constexpr char16_t kSucess[] = u"sucess";

// Sets the program folder (start-up uses the executable's folder; tests use a folder of their own).
void setAppFolder(const QString& folder);
// The program folder followed by the given relative folders (comma separated, "\" or "/"), each
// created when missing; always ends with "/".
QString fGetAppPath(const QString& subFolders = {});
QString fReadIni(const QString& file, const QString& section, const QString& key);
void pWriteIni(const QString& file, const QString& section, const QString& key, QString& status,
               const QString& value);
