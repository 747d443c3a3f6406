/*
 * Turns the head-office setting into a HeadOfficeLink, reads the separate password file, and opens
 * a PostgreSQL connection with them; it also turns server errors into Chinese texts. parse stops
 * at the first bad item and leaves its reason in error. openHeadOffice checks that error, then the
 * link, then the password file, before touching the database. It returns an empty text on success,
 * or the reason it failed, which for a refused open comes from headOfficeErrorText.
 */
#include "headoffice/HeadOfficeLink.h"

#include "base/AppFolder.h"
#include "base/EngineText.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QStringList>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

HeadOfficeLink HeadOfficeLink::parse(const QString& setting) {
    HeadOfficeLink link;
    const QString text = setting.trimmed();
    if (text.isEmpty())
        return link;
    // Items are split at spaces, so a value cannot contain one; a repeated key keeps its last
    // value.
    for (const QString& part : text.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        const QString key = part.left(eq).trimmed().toLower(), value = part.mid(eq + 1).trimmed();
        // eq is -1 without '=' and 0 for a leading one. Both are rejected, along with an empty
        // value, so "dbname" or "port=" stops parsing with an error.
        if (eq <= 0 || value.isEmpty()) {
            link.error = u"总部连接设置无法识别：“%1”（应为 host=… port=… dbname=… user=…）"_s.arg(part);
            return link;
        }
        if (key == u"host" || key == u"hostaddr") {
            link.host = value;
        } else if (key == u"port") {
            bool ok = false;
            link.port = value.toInt(&ok);
            // The port must be a whole number from 1 to 65535; "port=0" or "port=abc" is an error.
            if (!ok || link.port <= 0 || link.port > 65535) {
                link.error = u"总部端口不对：%1"_s.arg(value);
                return link;
            }
        } else if (key == u"dbname" || key == u"database") {
            link.database = value;
        } else if (key == u"user") {
            link.user = value;
        } else if (key == u"password") {
            link.error = u"总部密码不能写在设置里，请放在密码文件 KAVRIX/sys/hq.pass 中"_s;
            return link;
        } else {
            link.error = u"总部连接设置有不认识的项：%1"_s.arg(key);
            return link;
        }
    }
    // Checked only after all items, so their order does not matter; port may be left at 5432.
    if (link.host.isEmpty() || link.database.isEmpty() || link.user.isEmpty())
        link.error = u"总部连接设置不完整：需要 host、dbname 和 user"_s;
    return link;
}

QString headOfficePasswordFile() {
    return fGetAppPath(u"KAVRIX/sys"_s) + u"hq.pass"_s;
}

QString readHeadOfficePassword(const QString& file, QString* error) {
    error->clear();
    QFile f(file);
    // A missing file is not an error: the password stays empty and the error clear.
    if (!f.exists())
        return {};
    // Any group or other read or write bit refuses the file; a mode of 600 passes, 640 does not.
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    if (f.permissions() & others) {
        *error =
            u"总部密码文件 %1 其他用户也能读取，已拒绝使用；请改为只有本站用户可读（chmod 600）"_s.arg(file);
        return {};
    }
    if (!f.open(QIODevice::ReadOnly)) {
        *error = u"总部密码文件无法读取："_s + engineErrorText(f.errorString());
        return {};
    }
    // Only the first line counts, trimmed of spaces and the line end.
    return QString::fromUtf8(f.readLine()).trimmed();
}

QString openHeadOffice(const QString& connection, const HeadOfficeLink& link, const QString& passwordFile,
                       const QString& applicationName) {
    if (!link.error.isEmpty())
        return link.error;
    if (!link.isSet())
        return u"没有设置总部"_s;
    QString why;
    const QString password = readHeadOfficePassword(passwordFile, &why);
    if (!why.isEmpty())
        return why;
    // A connection of this name is reused without opening it. Otherwise a QPSQL one is added,
    // which is invalid when the driver cannot be loaded.
    QSqlDatabase db = QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection, false)
                                                         : QSqlDatabase::addDatabase(u"QPSQL"_s, connection);
    if (!db.isValid())
        return u"缺少 PostgreSQL 数据库驱动（libqt6sql6-psql）"_s;
    // Closed first, so the new host, user and password take effect on the next open.
    db.close();
    db.setHostName(link.host);
    db.setPort(link.port);
    db.setDatabaseName(link.database);
    db.setUserName(link.user);
    db.setPassword(password);
    // A server that does not answer, or a network that went away under a running statement, is
    // given up after seconds instead of the system's minutes.
    QString options = u"connect_timeout=5;keepalives_idle=5;keepalives_interval=2;keepalives_count=3;"
                      "tcp_user_timeout=10000"_s;
    if (!applicationName.isEmpty())
        options += u";application_name="_s + applicationName;
    db.setConnectOptions(options);
    if (!db.open())
        return headOfficeErrorText(db.lastError());
    return {};
}

QString headOfficeErrorText(const QSqlError& error) {
    const QString t = error.databaseText().trimmed();
    // The server's own message is preferred; Qt's combined text is the fallback.
    return headOfficeErrorText(t.isEmpty() ? error.text() : t);
}

QString headOfficeErrorText(const QString& english) {
    // The server's own texts first, the most particular first; what is left is the system's.
    static const std::array<std::pair<const char16_t*, const char16_t*>, 14> known = {{
        {u"is held by another station", u"站号已被总部的另一台秤使用，请在参数设置中换一个站号"},
        {u"password authentication failed", u"总部密码不对"},
        {u"no password supplied", u"总部需要密码，但没有密码文件 KAVRIX/sys/hq.pass"},
        {u"role", u"总部没有这个用户"},
        {u"database", u"总部没有这个数据库"},
        {u"could not translate host name", u"找不到总部服务器"},
        {u"the database system is starting up", u"总部服务器正在启动"},
        {u"the database system is shutting down", u"总部服务器正在关闭"},
        {u"terminating connection", u"总部服务器断开了连接"},
        {u"server closed the connection", u"总部服务器断开了连接"},
        {u"no connection to the server", u"与总部的连接已断开"},
        {u"connection to server", u"连不上总部服务器"},
        {u"timeout expired", u"连接总部超时"},
        {u"permission denied", u"总部不允许这个用户这样做（没有权限）"},
    }};
    const QString text = english.trimmed();
    const QString lower = text.toLower();
    // The first matching entry wins, so order matters. Without the check below, "database" would
    // match "the database system is starting up" before that text's own entry.
    for (const auto& [part, chinese] : known) {
        const QString p = QString::fromUtf16(part);
        // "role …" and "database …" are the server's words only where it says the thing is missing.
        const bool missing = p == u"role" || p == u"database";
        // For example, 'role "clerk" does not exist' contains 'role "' and 'does not exist', so it
        // gives the missing-user text with the original in brackets.
        if (missing ? lower.contains(p + u" \""_s) && lower.contains(u"does not exist"_s)
                    : lower.contains(p)) {
            // A refused or unreachable server: the system's own reason reads better when known.
            if (p == u"connection to server") {
                const QString system = engineErrorText(text);
                if (!system.startsWith(u"系统错误"_s))
                    return u"连不上总部服务器："_s + system;
            }
            return QString::fromUtf16(chinese) + u'（' + text + u'）';
        }
    }
    // Anything not in the table goes to engineErrorText unchanged.
    return engineErrorText(text);
}
