#pragma once

#include <QString>

// Starting with the machine: a freedesktop autostart entry (autostart/lumora.desktop in the
// user's configuration folder) that the desktop session runs after the log-in. Together with an
// automatic log-in it brings the station up at power-on.
namespace AutoStart {

// $XDG_CONFIG_HOME/autostart/lumora.desktop (~/.config when the variable is not set).
QString entryPath();
bool isOn();
// Writes the entry (starting program) or removes it, and keeps AUTO_START ("Y"/"N") of section
// SYS in step. Returns an empty text on success, otherwise what failed.
QString apply(bool on, const QString& program);

} // namespace AutoStart

// Writes a freedesktop launcher "<name>.desktop" into the desktop folder, replacing an old one.
// Throws std::runtime_error when there is no desktop folder or the file cannot be written.
void pCreateDesktopLnk(const QString& target, const QString& name, const QString& icon,
                       const QString& description);
