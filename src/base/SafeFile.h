#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file with new contents in one step: the bytes go to a temporary file in the same
// folder, which is renamed over the old file only when every byte was written. Any failure keeps
// the old file and gives the reason: "磁盘已满" when the disk is full, otherwise the system's text.
// Empty on success.
QString replaceFile(const QString& path, const QByteArray& bytes);

// The reason shown for a failed write: "磁盘已满" for a full disk or quota, otherwise fallback.
QString writeFailureText(int error, const QString& fallback);
