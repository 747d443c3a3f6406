#pragma once

#include <QString>

// The picture type named by a file's first two bytes: "PNG", "JPG", "BMP", …, "NONE" for anything
// else and "ERRO" for an empty file. Throws std::runtime_error when the file is missing,
// unreadable or one byte long.
QString fGetPicType(const QString& file);
