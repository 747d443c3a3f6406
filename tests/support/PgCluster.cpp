/*
 * Runs a throwaway PostgreSQL server for a test inside a QTemporaryDir. Under root the constructor
 * hands the folder to "nobody". The first start runs initdb, rewrites pg_hba.conf and picks a
 * port; every start then launches the server with pg_ctl, and stop or the destructor shuts it
 * down. Every server program goes through run, which takes the newest installed version from
 * binDir. rows opens a fresh named QPSQL connection per call as postgres over TCP, and sql reuses
 * it to keep only the error text. m_made, m_port and m_running carry state between calls, so a
 * restart reuses the same cluster and port.
 */
#include "support/PgCluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QVersionNumber>

#include <atomic>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Effective user id 0 is what sends every server program through runuser as "nobody".
bool asRoot() {
    return ::geteuid() == 0;
}

// Counter that gives each rows call its own connection name, since QSqlDatabase keeps connections
// in one process-wide table keyed by name.
std::atomic<int> g_connections{0};

} // namespace

// QTemporaryDir swaps XXXXXX for random characters and deletes the folder when the object is
// destroyed.
PgCluster::PgCluster() : m_dir(QDir::tempPath() + u"/lumora-pg-XXXXXX"_s) {
    if (asRoot()) {
        // The folder (and the way to it) for the server's own user.
        if (const passwd* pw = ::getpwnam("nobody")) {
            // Only the folder itself changes owner, and chown's result is ignored; a failure shows
            // up later as an error from run.
            const QByteArray path = QFile::encodeName(m_dir.path());
            (void)::chown(path.constData(), pw->pw_uid, pw->pw_gid);
        }
    }
}

// Uses "immediate" so teardown does not wait for clients still connected.
PgCluster::~PgCluster() {
    if (m_running)
        stop(u"immediate"_s);
}

// Keeps the highest version folder that has bin/initdb: with "14" and "16" both present it returns
// ".../16/bin/". A name that does not parse never beats the null starting version. The trailing
// slash lets callers append the program name.
QString PgCluster::binDir() {
    QVersionNumber best;
    QString found;
    for (const QString& v : QDir(u"/usr/lib/postgresql"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QVersionNumber n = QVersionNumber::fromString(v);
        if (QFile::exists(u"/usr/lib/postgresql/"_s + v + u"/bin/initdb"_s) && n > best) {
            best = n;
            found = u"/usr/lib/postgresql/"_s + v + u"/bin/"_s;
        }
    }
    return found;
}

// Output is merged with errors so a failure message carries the program's stderr.
QString PgCluster::run(const QString& program, const QStringList& args, int timeoutMs) const {
    const QString bin = binDir();
    if (bin.isEmpty())
        return u"no PostgreSQL server installed (scripts/deps installs postgresql)"_s;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(m_dir.path());
    if (asRoot())
        p.start(u"runuser"_s, QStringList{u"-u"_s, u"nobody"_s, u"--"_s, bin + program} + args);
    else
        p.start(bin + program, args);
    // Also false when the program could not start, which is then reported as "did not finish".
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return program + u" did not finish"_s;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + u": "_s + QString::fromLocal8Bit(p.readAll());
    return {};
}

QString PgCluster::start() {
    if (m_running)
        return {};
    if (!m_dir.isValid())
        return u"no temporary folder"_s;
    const QString data = m_dir.filePath(u"data"_s);
    // initdb, pg_hba.conf and the port happen only once; a start after stop reuses the data folder
    // and port, so earlier link texts stay valid.
    if (!m_made) {
        if (QString why = run(u"initdb"_s, {u"-D"_s, data, u"-A"_s, u"trust"_s, u"-U"_s, u"postgres"_s,
                                            u"-E"_s, u"UTF8"_s, u"--locale=C"_s, u"--no-sync"_s});
            !why.isEmpty())
            return why;
        // Passwords for the one user made to need one; everything else on this machine is trusted.
        QFile hba(data + u"/pg_hba.conf"_s);
        if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return u"pg_hba.conf: "_s + hba.errorString();
        // The first matching line wins, so the scram-sha-256 line for hq_password must come before
        // the catch-all trust line or that user would never be asked for a password.
        hba.write("local all all trust\n"
                  "host all hq_password 127.0.0.1/32 scram-sha-256\n"
                  "host all all 127.0.0.1/32 trust\n");
        hba.close();
        // Binding port 0 lets the system pick a free port, which is read and released for the
        // server.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return u"no free port"_s;
        m_port = probe.serverPort();
        probe.close();
        m_made = true;
    }
    // -k puts the Unix socket in the temporary folder, and the three settings turn off flushing to
    // disk to make the server faster.
    const QString options =
        u"-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off "
        "-c full_page_writes=off"_s.arg(m_port)
            .arg(m_dir.path());
    // pg_ctl waits up to 60 s for the server to accept connections; run's 90 s limit is longer, so
    // pg_ctl's own timeout message is the one reported.
    if (QString why = run(u"pg_ctl"_s,
                          {u"-D"_s, data, u"-l"_s, m_dir.filePath(u"server.log"_s), u"-o"_s, options, u"-w"_s,
                           u"-t"_s, u"60"_s, u"start"_s},
                          90000);
        !why.isEmpty())
        return why;
    m_running = true;
    return {};
}

QString PgCluster::stop(const QString& mode) {
    if (!m_running)
        return {};
    const QString why =
        run(u"pg_ctl"_s, {u"-D"_s, m_dir.filePath(u"data"_s), u"-m"_s, mode, u"-w"_s, u"stop"_s});
    // m_running stays true on failure, so a later stop or the destructor tries again.
    if (why.isEmpty())
        m_running = false;
    return why;
}

QString PgCluster::link(const QString& database, const QString& user) const {
    return u"host=127.0.0.1 port=%1 dbname=%2 user=%3"_s.arg(m_port).arg(database, user);
}

QStringList PgCluster::rows(const QString& database, const QString& select, QString* error) const {
    QStringList out;
    QString why;
    const QString name = u"pgcluster_%1"_s.arg(++g_connections);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        db.setHostName(u"127.0.0.1"_s);
        db.setPort(m_port);
        db.setDatabaseName(database);
        db.setUserName(u"postgres"_s);
        if (!db.open()) {
            why = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(select)) {
                why = q.lastError().text();
            } else {
                while (q.next()) {
                    QStringList cols;
                    // Each column becomes text and the row is joined with "|", so (1, 'a') gives
                    // "1|a".
                    for (int c = 0; c < q.record().count(); ++c)
                        cols << q.value(c).toString();
                    out << cols.join(u'|');
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // On success *error is set to an empty text.
    if (error)
        *error = why;
    return out;
}

QString PgCluster::sql(const QString& database, const QString& statements) const {
    QString why;
    // The rows are thrown away; only the error text matters here.
    rows(database, statements, &why);
    return why;
}
