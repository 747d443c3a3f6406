#pragma once

#include <QList>
#include <QPair>
#include <QString>

// A settings file in the Windows profile form: "[section]" lines and "key=value" lines, GBK text,
// CRLF written, LF or CRLF read, keys and sections compared without regard to letter case, blanks
// around values dropped. Every change rewrites the whole file atomically (temporary file in the
// same folder, flushed, renamed over the old one), so a power cut leaves the old or the new file.
// The file written is the owner's only (0600): settings files hold the owner's PIN.
class IniFile {
public:
    using Entries = QList<QPair<QString, QString>>;

    // Reads the value of one key; empty when the file, the section or the key is missing.
    static QString read(const QString& path, const QString& section, const QString& key);
    // Writes the given keys of one section in one atomic rewrite. Returns an empty text on success,
    // otherwise the error's message. Other keys and sections stay as they are.
    static QString write(const QString& path, const QString& section, const Entries& entries);
};
