#pragma once

#include <QSqlError>
#include <QString>

// Where the chain's head office is: a PostgreSQL server, as HQ_DB names it in libpq's words
// ("host=10.0.0.5 port=5432 dbname=chain user=station12"; host, dbname and user are needed). The
// password never stands in the settings file: it is in a file of its own (KAVRIX/sys/hq.pass,
// one line), which only the station's user may read; without that file libpq's own ways apply
// (~/.pgpass, a server that trusts the station).
struct HeadOfficeLink {
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString error; // why the setting cannot be used; empty when it can

    // HQ_DB's text; an empty text is no head office (isSet() false, no error).
    static HeadOfficeLink parse(const QString& setting);
    bool isSet() const { return !host.isEmpty() && error.isEmpty(); }
};

// The station's password file for the head office (KAVRIX/sys/hq.pass).
QString headOfficePasswordFile();

// The password in file (its first line); empty without the file. A file that others than its
// owner may read (or write) is refused with *error set: a password the whole machine can read
// protects nothing.
QString readHeadOfficePassword(const QString& file, QString* error);

// Opens a connection to the head office named connection (QSqlDatabase's name), with the
// password file's password and short timeouts so that a cut network is noticed in seconds. Empty
// when it is open, otherwise why not, in Chinese.
QString openHeadOffice(const QString& connection, const HeadOfficeLink& link, const QString& passwordFile,
                       const QString& applicationName);

// The text the owner reads for a PostgreSQL error: Chinese, with the server's words in brackets.
QString headOfficeErrorText(const QSqlError& error);
QString headOfficeErrorText(const QString& english);
