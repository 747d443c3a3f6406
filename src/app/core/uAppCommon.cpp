/*
 * Resolves and creates the program's folders, reads and writes settings through IniFile, and
 * offers small text, file, process and HTTP helpers along with the station's screen-switching and
 * toast calls. The program folder lives in uGlobal::AppPath. It is set by pSetAppFolder, or by the
 * first fGetAppPath call when nothing has set it, so it always ends in "/". The HTTP calls block:
 * each builds its own network manager and waits for the reply in a local event loop through
 * runRequest, with a thirty-second guard. Calls that report through a status string set it to
 * kSucess on success and to an error text otherwise.
 */
#include "app/core/uAppCommon.h"

#include "app/core/FrameToast.h"
#include "app/core/Gbk.h"
#include "app/core/IniFile.h"
#include "app/core/SafeFile.h"
#include "app/core/uGlobal.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTime>
#include <QTimer>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace Qt::StringLiterals;

// --- folders and settings ---------------------------------------------------------------------

void pSetAppFolder(const QString& folder) {
    // Backslashes become slashes and a trailing slash is added, so `C:\App` and "C:/App/" both
    // store "C:/App/".
    QString f = folder;
    f.replace(u'\\', u'/');
    if (!f.endsWith(u'/'))
        f += u'/';
    uGlobal::AppPath = f;
}

QString fGetAppPath(const QString& subFolders) {
    // The executable's folder is used only when nothing has set a folder yet; a later
    // pSetAppFolder call still replaces it.
    if (uGlobal::AppPath.isEmpty())
        pSetAppFolder(QCoreApplication::applicationDirPath());
    QString path = uGlobal::AppPath;
    if (subFolders.isEmpty())
        return path;
    // Pieces nest rather than sit side by side: "data, log" gives "<app>/data/log/", with each
    // level created in turn and blank pieces skipped.
    const QStringList pieces = subFolders.split(u',');
    for (const QString& raw : pieces) {
        QString piece = raw.trimmed();
        piece.replace(u'\\', u'/');
        if (piece.isEmpty())
            continue;
        path += piece;
        if (!QFileInfo(path).isDir())
            QDir().mkpath(path); // a folder that cannot be made is not reported
        if (!path.endsWith(u'/'))
            path += u'/';
    }
    return path;
}

QString fReadIni(const QString& file, const QString& section, const QString& key) {
    return IniFile::read(file, section, key);
}

void pWriteIni(const QString& file, const QString& section, const QString& key, QString& status,
               const QString& value) {
    const QString error = IniFile::write(file, section, {{key, value}});
    status = error.isEmpty() ? QString::fromUtf16(kSucess) : error;
}

// --- helpers ----------------------------------------------------------------------------------

namespace {
// Compares bytes without regard to ASCII letter case; the station's program names are ASCII, and
// other bytes must match exactly.
bool sameNoCase(std::string_view a, std::string_view b) {
    // Different lengths never match; only A-Z are lowered, so any other byte must be identical.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}
std::string_view dropExe(std::string_view s) {
    // The suffix matches in any case, so "Scale.EXE" and "scale.exe" both lose it.
    if (s.size() >= 4 && sameNoCase(s.substr(s.size() - 4), ".exe"))
        s.remove_suffix(4);
    return s;
}
std::string_view baseOf(std::string_view s) {
    // Without a slash, the whole string is already the base name.
    const size_t slash = s.rfind('/');
    return slash == std::string_view::npos ? s : s.substr(slash + 1);
}
} // namespace

bool fFindProcess(const QString& name) {
    // Walk /proc and compare each process's program file (its exe link; the kernel's command name
    // when the link may not be read) without regard to letter case, with or without ".exe". This
    // runs up to twenty times a second, so it works on bytes and allocates nothing per process.
    QString normalized = name;
    normalized.replace(u'\\', u'/');
    // Example: `C:\Tools\Scale.EXE` becomes "C:/Tools/Scale.EXE", so wantWhole is "C:/Tools/Scale"
    // and wantBase is "Scale". A process running /opt/bin/scale then matches on its base name.
    const std::string wanted = normalized.toLocal8Bit().toStdString();
    const std::string_view wantWhole = dropExe(wanted);
    const std::string_view wantBase = dropExe(baseOf(wanted));
    // A name that is empty or ends in a slash has no base to look for, so it can match nothing.
    if (wantBase.empty())
        return false;
    DIR* dir = opendir("/proc");
    if (!dir)
        return false;
    const int procFd = dirfd(dir);
    bool found = false;
    char path[300];
    char target[4096];
    while (dirent* e = readdir(dir)) {
        // Only entries starting with a digit are processes; names such as "self" or "sys" are
        // skipped here.
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        // Relative to the open /proc: the kernel resolves only "<pid>/exe".
        snprintf(path, sizeof path, "%s/exe", e->d_name);
        // readlinkat does not add a terminating zero, so the length n is carried in the
        // string_view; one byte of the buffer is kept spare.
        ssize_t n = readlinkat(procFd, path, target, sizeof target - 1);
        std::string_view exe;
        if (n > 0) {
            exe = std::string_view(target, static_cast<size_t>(n));
            constexpr std::string_view deleted = " (deleted)";
            // A program whose file was replaced or removed while running carries this suffix,
            // which would otherwise stop the name from matching.
            if (exe.size() > deleted.size() && exe.substr(exe.size() - deleted.size()) == deleted)
                exe.remove_suffix(deleted.size());
        } else if (errno == EACCES || errno == EPERM) {
            // Another user's process: its command name is all we may read.
            snprintf(path, sizeof path, "%s/comm", e->d_name);
            const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            n = ::read(fd, target, sizeof target - 1);
            ::close(fd);
            // The command name ends in a newline, which is trimmed before comparing.
            while (n > 0 && target[n - 1] == '\n')
                --n;
            if (n <= 0)
                continue;
            exe = std::string_view(target, static_cast<size_t>(n));
        } else {
            continue; // kernel threads and processes gone meanwhile
        }
        const std::string_view exeNoExt = dropExe(exe);
        // The process matches if the base names agree, or if the full paths agree when the caller
        // gave a path.
        if (sameNoCase(dropExe(baseOf(exe)), wantBase) || sameNoCase(exeNoExt, wantWhole)) {
            found = true;
            break;
        }
    }
    // Every path out of the loop reaches this line, so the directory handle is closed whether or
    // not a match was found.
    closedir(dir);
    return found;
}

QString fGetPicType(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + file.toStdString()));
    // Only the first two bytes are needed, because each format below is recognised by a two-byte
    // signature.
    const QByteArray head = f.read(2);
    // An empty file returns "ERRO" instead of throwing, while a one-byte file throws.
    if (head.isEmpty())
        return u"ERRO"_s;
    if (head.size() < 2)
        throw std::runtime_error("read beyond end of file");
    const auto b0 = static_cast<unsigned char>(head[0]);
    const auto b1 = static_cast<unsigned char>(head[1]);
    struct Sig {
        unsigned char a, b;
        const char16_t* name;
    };
    static constexpr Sig sigs[] = {{0x42, 0x4D, u"BMP"}, {0xFF, 0xD8, u"JPG"}, {0x47, 0x49, u"GIF"},
                                   {0x0A, 0x05, u"PCX"}, {0x89, 0x50, u"PNG"}, {0x38, 0x42, u"PSD"},
                                   {0x59, 0xA6, u"RAS"}, {0x01, 0xDA, u"SGI"}, {0x49, 0x49, u"TIFF"}};
    for (const Sig& s : sigs)
        if (s.a == b0 && s.b == b1)
            return QString::fromUtf16(s.name);
    // Unknown signatures give "NONE", so callers can tell an unrecognised file from an empty one.
    return u"NONE"_s;
}

bool fIsUrl(const QString& text) {
    const QString lower = text.toLower();
    return lower.startsWith(u"http://"_s) || lower.startsWith(u"https://"_s);
}

namespace {
constexpr int kHttpTimeoutMs = 30000;

// Runs one request to its end in a local event loop (the calls are synchronous by contract).
QNetworkReply* runRequest(QNetworkAccessManager& nam, QNetworkReply* reply, QIODevice* sink) {
    // The guard aborts the reply after kHttpTimeoutMs. Abort ends the reply with an error and
    // emits finished, which quits the loop, so the wait is bounded.
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, reply, [reply] { reply->abort(); });
    // Each chunk is written as it arrives, so a large download is not held in memory; the final
    // readAll picks up whatever remained unread.
    if (sink)
        QObject::connect(reply, &QIODevice::readyRead, reply,
                         [reply, sink] { sink->write(reply->readAll()); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    guard.start(kHttpTimeoutMs);
    // A reply that has already finished will not emit finished again, so the loop is entered only
    // while the reply is running; user input is held back during the wait.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (sink)
        sink->write(reply->readAll());
    (void)nam;
    return reply;
}
} // namespace

bool fHasControlChar(const QString& text) {
    // Any character in the Unicode control category counts: a tab in "A<tab>B" makes this true,
    // while spaces and printable text do not.
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

void pHttpGetFile(const QString& url, const QString& file, QString& status) {
    QFile out(file);
    // Truncate empties the file before the request, so a failed download leaves it empty or only
    // partly written.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        status = out.errorString();
        return;
    }
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setTransferTimeout(kHttpTimeoutMs);
    QNetworkReply* reply = runRequest(nam, nam.get(req), &out);
    out.close();
    // Like the other platform's client, the status code is not looked at: the body of any
    // answer ends up in the file. Only a transport failure is an error.
    const auto err = reply->error();
    const bool transportError = err != QNetworkReply::NoError &&
                                !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    status = transportError ? reply->errorString() : QString::fromUtf16(kSucess);
    reply->deleteLater();
}

bool fHttpPost(const QString& url, const QString& request, QString& response, bool async) {
    (void)async; // every caller passes false
    response.clear();
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setTransferTimeout(kHttpTimeoutMs);
    QNetworkReply* reply = runRequest(nam, nam.post(req, request.toUtf8()), nullptr);
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    bool ok = false;
    // Only status 200 counts as success. Any other status is returned in response as its number,
    // such as "404", and a transport failure is returned as the error text.
    if (code.isValid() && code.toInt() == 200) {
        const QByteArray body = reply->readAll();
        // Valid UTF-8 is taken as it is. Otherwise the charset named in Content-Type is used; for
        // example, "text/plain; charset=GBK" selects a GBK decoder. UTF-8 is the fallback when no
        // charset is named or the name is unknown.
        if (isValidUtf8(body)) {
            response = QString::fromUtf8(body).trimmed();
        } else {
            const QString ct = reply->header(QNetworkRequest::ContentTypeHeader).toString();
            const qsizetype cs = ct.indexOf(u"charset="_s, 0, Qt::CaseInsensitive);
            QStringDecoder dec(cs >= 0 ? ct.mid(cs + 8).trimmed().toLatin1().constData() : "UTF-8");
            response = (dec.isValid() ? QString(dec.decode(body)) : QString::fromUtf8(body)).trimmed();
        }
        ok = true;
    } else if (code.isValid()) {
        response = QString::number(code.toInt());
    } else {
        response = reply->errorString();
    }
    reply->deleteLater();
    return ok;
}

QString fCopyStr(const QString& text, int position, int count) {
    // Positions are 1-based: fCopyStr("abcdef", 2, 3) gives "bcd". A position below 1 counts as 1,
    // and a count running past the end stops at the end.
    if (position < 1)
        position = 1;
    if (count <= 0 || position > text.size())
        return {};
    return text.mid(position - 1, count);
}

QString fGetMidStr(const QString& text, const QString& startMarker, const QString& endMarker) {
    // Example: for text "x[ab]y" with markers "[" and "]", p is 2 and the copy starts at position
    // 3, giving "ab]y". Then q is 3 and the result is "ab". With no end marker after the start,
    // the result is empty.
    const qsizetype p = text.indexOf(startMarker) + 1; // 1-based, 0 when missing
    const QString rest =
        fCopyStr(text, static_cast<int>(p + startMarker.size()), static_cast<int>(text.size()) + 1);
    const qsizetype q = rest.indexOf(endMarker) + 1;
    if (q <= 0)
        return {};
    return rest.left(q - 1);
}

QString fQwmToStr(int code) {
    // The code is split into hundreds and units, and each is offset by 160 to make one GBK byte:
    // 1601 gives the bytes 176 and 161.
    const auto c = static_cast<quint16>(code);
    QByteArray bytes;
    bytes += static_cast<char>(static_cast<quint8>(c / 100 + 160));
    bytes += static_cast<char>(static_cast<quint8>(c % 100 + 160));
    return fromGbk(bytes);
}

bool fEnablePrivilege(const QString& name, bool enable) {
    (void)name;
    (void)enable;
    return false;
}

void pCreateDesktopLnk(const QString& target, const QString& name, const QString& icon,
                       const QString& description) {
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // With no desktop location there is nowhere to write, so this throws just as a failed write
    // does.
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
    // The backslash is escaped first, so the backslashes later added before quotes, backquotes and
    // dollars are not doubled again.
    quoted.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s).replace(u'`', u"\\`"_s).replace(u'$', u"\\$"_s);
    text += u"Exec=\""_s + quoted + u"\"\n"_s;
    text += u"Path="_s + workDir + u'\n';
    // When no icon is given, the target itself is named as the icon.
    text += u"Icon="_s + (icon.isEmpty() ? target : icon) + u'\n';
    text += u"Terminal=false\n"_s;
    // fReplaceFile returns an error text, which is empty on success; a failure throws before the
    // permissions are set.
    const QString error = fReplaceFile(desktop + u'/' + name + u".desktop"_s, text.toUtf8());
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    // The launcher is made executable by its owner and readable by everyone.
    QFile::setPermissions(desktop + u'/' + name + u".desktop"_s,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

QString fDateText(const QDate& d) {
    return d.toString(u"yyyy-MM-dd"_s);
}
QString fTimeText(const QTime& t) {
    // HH is the 24-hour hour, so five past one in the afternoon prints as "13:05:00".
    return t.toString(u"HH:mm:ss"_s);
}
QString fNowText() {
    return QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

// --- screens and messages ---------------------------------------------------------------------

void pReturnFrame(QWidget* leave, QWidget* show) {
    // Either widget may be null, which allows only hiding or only showing.
    if (leave) {
        leave->setVisible(false);
        leave->lower();
    }
    if (show) {
        show->setVisible(true);
        show->raise();
    }
    // The toast stays in front of whatever screen is shown.
    if (frameToast && frameToast->isVisible())
        frameToast->raise();
}

void fShowMsg(int kind, const QString& text) {
    // Only kind 0 shows anything; every other kind is ignored here.
    if (kind == 0)
        pShowToast(text);
}

void pShowToast(const QString& text) {
    // The bus receives every text first, whether or not a window can show it.
    Q_EMIT ToastBus::instance()->shown(text);
    QWidget* host = nullptr;
    // The main window is found by its tkMainWindow property; if several windows carry it, the last
    // one listed wins.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->property("tkMainWindow").toBool())
            host = w;
    if (!host)
        return; // no window yet (tools, tests of single parts): the bus still carries the text
    SwitchFrame(frameToast, host);
    frameToast->pShowText(text);
}
