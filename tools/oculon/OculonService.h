#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextStream>

class QTcpServer;
class QTcpSocket;

// A recognition service good enough for the demo and the tests: every recognition command is
// answered with products from the catalogue, the ones the clerk has chosen before ranked first;
// every learning command is recorded. Like the real service, it acts on a connection only after
// its hello line (see src/oculon/ServiceAccess.h) and closes one that begins with anything else.
class OculonService : public QObject {
    Q_OBJECT

public:
    struct Options {
        quint16 port = 9999;
        QString dbPath;      // the catalogue
        QString logPath;     // learning record, one line per command
        QString journalPath; // when set: every command line received, as it came
        int maxProposals = 8;
        QByteArray token; // required in the hello when not empty
    };

    explicit OculonService(Options options, QObject* parent = nullptr);
    // Binds 127.0.0.1:port and reads the learning record; false with a message when it cannot.
    bool start(QString* error);

    // The reply line (with its LF) for one command line after the hello; empty when nothing is
    // answered.
    QByteArray answer(const QByteArray& commandLine);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    QByteArray recognise();
    void learn(const QString& code, const QString& name);

    Options m_options;
    QTcpServer* m_server;
    // Learned products, the most recent tap first.
    QStringList m_learned;
    QTextStream m_out;
};
