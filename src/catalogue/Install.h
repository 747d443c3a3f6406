#pragma once

#include <QString>

// Creates a new catalogue file with both tables (the schema of a new installation). Returns an
// empty text on success, otherwise the error's message. An existing file is left untouched.
QString createCatalogue(const QString& dbPath);

// Lays out a fresh KAVRIX tree below the program folder: the folders, the empty catalogue, the
// default label template and the two fallback pictures. Existing files are kept.
QString installStation(const QString& programFolder);
