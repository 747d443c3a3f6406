#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

// Shared operations of the station: folders, settings, small helpers, screens and messages.
// Status texts follow one convention: "sucess" (spelled so) on success, otherwise the message.

inline constexpr char16_t kSucess[] = u"sucess";

// --- folders and settings ---------------------------------------------------------------------

// Sets the program folder (start-up uses the executable's folder; tests use a folder of their own).
void pSetAppFolder(const QString& folder);
// The program folder followed by the given relative folders (comma separated, "\" or "/"), each
// created when missing; always ends with "/".
QString fGetAppPath(const QString& subFolders = {});
QString fReadIni(const QString& file, const QString& section, const QString& key);
void pWriteIni(const QString& file, const QString& section, const QString& key, QString& status,
               const QString& value);

// --- helpers ----------------------------------------------------------------------------------

bool fFindProcess(const QString& name);
// Throws std::runtime_error when the file is missing, unreadable or one byte long.
QString fGetPicType(const QString& file);
bool fIsUrl(const QString& text);
// True when the text holds a control character (NUL, tab, line ends and the like), which no
// product field may carry: it would cut a statement, break a label line or a record.
bool fHasControlChar(const QString& text);
void pHttpGetFile(const QString& url, const QString& file, QString& status);
bool fHttpPost(const QString& url, const QString& request, QString& response, bool async = false);
QString fCopyStr(const QString& text, int position, int count);
QString fGetMidStr(const QString& text, const QString& startMarker, const QString& endMarker);
QString fQwmToStr(int code);
// No process privileges here; kept so that the start-up reads as it does on the other platform.
bool fEnablePrivilege(const QString& name, bool enable);
// Writes a freedesktop launcher "<name>.desktop" into the desktop folder, replacing an old one.
void pCreateDesktopLnk(const QString& target, const QString& name, const QString& icon,
                       const QString& description);

// The program's own date and time forms ("yyyy-MM-dd", "hh:mm:ss").
QString fDateText(const QDate& d);
QString fTimeText(const QTime& t);
QString fNowText(); // "yyyy-MM-dd hh:mm:ss", local time

// --- screens and messages ---------------------------------------------------------------------

// Shows the frame in var over the whole parent, creating it from T the first time.
template <class T> bool fShowFrame(T*& var, QWidget* parent) {
    if (!var) {
        var = new T(parent);
    }
    var->setParent(parent);
    var->setVisible(false);
    var->setGeometry(parent->rect());
    var->setProperty("tkFillParent", true);
    var->setVisible(true);
    var->raise();
    return true;
}
void pReturnFrame(QWidget* leave, QWidget* show);
void fShowMsg(int kind, const QString& text);
void pShowToast(const QString& text);
