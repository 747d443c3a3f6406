#pragma once

#include <QString>

#include <functional>

class QWidget;

// The back office's only ways out to the desktop: the file-open dialog and the file browser.
// Both are modal or leave the program, so tests give their answers here instead.
namespace FileDialog {

// Asks for one file to open; empty when cancelled.
QString getOpenFileName(QWidget* parent, const QString& caption, const QString& filter);
// Asks for a folder (the backup's destination); empty when cancelled.
QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& start);
// The next getOpenFileName or getExistingDirectory returns this text without showing a dialog
// (empty = cancelled).
void setNextAnswer(const QString& fileName);

// Opens a folder in the desktop's file browser.
void openFolder(const QString& folder);
// Replaces the file browser (tests); an empty function restores it.
void setFolderOpener(std::function<void(const QString&)> opener);

} // namespace FileDialog
