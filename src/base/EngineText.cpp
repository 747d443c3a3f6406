/*
 * Turns an English error text from SQLite, Qt or the system into a Chinese sentence for the clerk.
 * It matches lower-case fragments against a fixed table, first match winning, and appends the
 * trimmed original in full-width brackets.
 */
#include "base/EngineText.h"

#include <QStringList>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Lower-case parts of the engines' texts, the most particular first.
const std::array<std::pair<const char16_t*, const char16_t*>, 29> kKnown = {{
    {u"database is locked", u"数据库正被其他程序使用"},
    {u"database table is locked", u"数据库正被其他程序使用"},
    {u"busy", u"数据库正被其他程序使用"},
    {u"database or disk is full", u"磁盘已满"},
    {u"no space left on device", u"磁盘已满"},
    {u"disk quota exceeded", u"磁盘已满"},
    {u"disk i/o error", u"磁盘读写错误"},
    {u"input/output error", u"磁盘读写错误"},
    {u"attempt to write a readonly database", u"数据库是只读的"},
    {u"read-only file system", u"磁盘是只读的"},
    {u"readonly", u"数据库是只读的"},
    {u"permission denied", u"没有权限"},
    {u"access denied", u"没有权限"},
    {u"unable to open database file", u"无法打开数据库文件"},
    {u"file is not a database", u"文件不是数据库"},
    {u"database disk image is malformed", u"数据库文件已损坏"},
    {u"no such file or directory", u"文件或文件夹不存在"},
    {u"not a directory", u"路径不是文件夹"},
    {u"is a directory", u"路径是文件夹"},
    {u"file name too long", u"文件名太长"},
    {u"too many open files", u"打开的文件太多"},
    {u"address already in use", u"端口已被占用"},
    {u"address is already in use", u"端口已被占用"},
    {u"connection refused", u"连接被拒绝"},
    {u"remote host closed", u"对方关闭了连接"},
    {u"host not found", u"找不到主机"},
    {u"timed out", u"连接超时"},
    {u"network is unreachable", u"网络不可达"},
    {u"unknown error", u"未知错误"},
}};

// Any code unit at or above U+3000 counts, so a text with any such character is returned
// unchanged, whatever its script.
bool hasChinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x3000)
            return true;
    return false;
}

} // namespace

QString engineErrorText(const QString& english) {
    const QString text = english.trimmed();
    if (text.isEmpty())
        return u"未知错误"_s;
    if (hasChinese(text))
        return text;
    // The match runs on a lower-cased copy, but the bracketed part keeps the original case. The
    // match is by substring: "Device or resource busy" contains "busy" and so reads as the
    // database-in-use sentence.
    const QString lower = text.toLower();
    for (const auto& [part, chinese] : kKnown)
        if (lower.contains(QString::fromUtf16(part)))
            return QString::fromUtf16(chinese) + u'（' + text + u'）';
    // An unmatched text, e.g. "Bad file descriptor", becomes 系统错误（Bad file descriptor）.
    return u"系统错误（"_s + text + u'）';
}
