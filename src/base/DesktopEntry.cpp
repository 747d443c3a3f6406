/*
 * Manages the XDG autostart entry and creates desktop launchers. AutoStart::apply writes or
 * removes the entry file. It then records the choice both through setSetting and in the INI file's
 * SYS section, and returns the result of that INI write. pCreateDesktopLnk writes a .desktop file
 * on the user's desktop; it reports failure by throwing std::runtime_error rather than returning a
 * message.
 */
#include "base/DesktopEntry.h"
#include "base/StationSettings.h"

#include "base/AppFolder.h"
#include "base/IniFile.h"
#include "base/PackageInstall.h"
#include "base/SafeFile.h"
#include "base/uGlobal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace AutoStart {

QString entryPath() {
    // An unset or relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + u"/.config"_s;
    return config + u"/autostart/lumora.desktop"_s;
}

bool isOn() {
    return QFileInfo::exists(entryPath());
}

namespace {

// A quoted argument of an Exec line: backslash, quote, backquote and dollar are escaped.
QString quoted(const QString& arg) {
    // For example, a$b comes out as "a\$b", including the surrounding quotes.
    QString out = u"\""_s;
    for (QChar c : arg) {
        if (c == u'\\' || c == u'"' || c == u'`' || c == u'$')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

// An installed station starts through its launcher (/usr/bin/lumora beside /usr/lib/lumora/),
// which sets up Chinese input before the program runs; a checkout starts the program itself.
QString launcherOf(const QString& program) {
    const QFileInfo info(program);
    if (!isPackageInstall(info.absolutePath()))
        return program;
    // canonicalFilePath returns an empty string when the launcher does not exist, and the program
    // itself is then used.
    const QString launcher = QFileInfo(info.absolutePath() + u"/../../bin/lumora"_s).canonicalFilePath();
    return launcher.isEmpty() ? program : launcher;
}

} // namespace

QString apply(bool on, const QString& program) {
    const QString path = entryPath();
    if (on) {
        // Every failure in the file step returns before the settings are updated, so the setting
        // changes only when that step succeeded.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return u"无法创建目录 "_s + QFileInfo(path).absolutePath();
        const QString text = u"[Desktop Entry]\n"
                             u"Type=Application\n"
                             u"Name=Lumora\n"
                             u"Comment=称重收银\n"
                             u"Exec="_s +
                             quoted(launcherOf(program)) +
                             u"\n"
                             u"Icon=lumora\n"
                             u"Terminal=false\n"
                             u"X-GNOME-Autostart-enabled=true\n"_s;
        if (const QString error = replaceFile(path, text.toUtf8()); !error.isEmpty())
            return error;
    } else if (QFileInfo::exists(path) && !QFile::remove(path)) {
        return u"无法删除 "_s + path;
    }
    setSetting(u"AUTO_START"_s, on ? u"Y"_s : u"N"_s);
    // When no INI file is configured, falls back to tarkelin.ini in KAVRIX/sys under the program
    // folder.
    const QString ini =
        uGlobal::IniFile.isEmpty() ? fGetAppPath(u"KAVRIX/sys"_s) + u"tarkelin.ini"_s : uGlobal::IniFile;
    // Writes the value back from settings() after setSetting, so the INI file holds the setting as
    // stored.
    return IniFile::write(ini, u"SYS"_s, {{u"AUTO_START"_s, settings().autoStart ? u"Y"_s : u"N"_s}});
}

} // namespace AutoStart

void pCreateDesktopLnk(const QString& target, const QString& name, const QString& icon,
                       const QString& description) {
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty())
        throw std::runtime_error("no desktop folder");
    QDir().mkpath(desktop);
    const QString workDir = QFileInfo(target).absolutePath();
    QString text;
    text += u"[Desktop Entry]\n"_s;
    text += u"Type=Application\n"_s;
    text += u"Name="_s + name + u'\n';
    text += u"Comment="_s + description + u'\n';
    // Exec needs its argument quoted; the path may hold blanks or Chinese folder names.
    QString quoted = target;
    // Escapes the same four characters as AutoStart's quoted(); Path gives the target's folder as
    // the working directory.
    quoted.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s).replace(u'`', u"\\`"_s).replace(u'$', u"\\$"_s);
    text += u"Exec=\""_s + quoted + u"\"\n"_s;
    text += u"Path="_s + workDir + u'\n';
    // Without an icon, the target path itself is used as the icon.
    text += u"Icon="_s + (icon.isEmpty() ? target : icon) + u'\n';
    text += u"Terminal=false\n"_s;
    const QString error = replaceFile(desktop + u'/' + name + u".desktop"_s, text.toUtf8());
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    // Adds the owner-execute bit on the written file.
    QFile::setPermissions(desktop + u'/' + name + u".desktop"_s,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadGroup | QFileDevice::ReadOther);
}
