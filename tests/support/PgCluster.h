#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A PostgreSQL server of the test's own: a cluster made with initdb in a temporary folder, listening
// on 127.0.0.1 at a free port with its socket in that folder, stopped and removed at the end. The
// server refuses to run as root; under root (CI's containers) it runs as the user "nobody".
// Every local connection is trusted, except the user made with addPasswordUser, which must give
// its password (scram-sha-256).
class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // The newest server's programs (/usr/lib/postgresql/<version>/bin); empty when none is installed.
    static QString binDir();

    // Makes the cluster (first time) and starts it; empty or why not.
    QString start();
    // Stops it: "fast" (clients are told), or "immediate" (as a crash would).
    QString stop(const QString& mode = QStringLiteral("fast"));

    int port() const { return m_port; }
    // A libpq connection text for HQ_DB.
    QString link(const QString& database, const QString& user = QStringLiteral("postgres")) const;

    // Runs statements as the superuser in database; empty or the error.
    QString sql(const QString& database, const QString& statements) const;
    // The rows of a select, each row's columns joined with "|"; empty with *error set on failure.
    QStringList rows(const QString& database, const QString& select, QString* error = nullptr) const;

private:
    // Runs one of the server's programs (as "nobody" under root); empty or its output on failure.
    QString run(const QString& program, const QStringList& args, int timeoutMs = 60000) const;

    QTemporaryDir m_dir;
    int m_port = 0;
    bool m_made = false;
    bool m_running = false;
};
