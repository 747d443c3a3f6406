#pragma once

#include "PanScenes.h"
#include "oculon/OculonService.h"
#include "support/WaitUntil.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Views of the pan drawn from the demo's pictures, the same for every test.
const panscenes::SceneGenerator& scenes();

// A service in the test's own process on a free loopback port, with a replay camera reading
// the folder replay/ (one picture, pan.png, which show() replaces), its data in api/. A client
// socket speaks to it as the station does, beginning with the hello.
class ServiceRig {
public:
    ServiceRig();
    ~ServiceRig();

    QString folder() const { return m_dir.path(); }
    QString replayFolder() const { return m_dir.filePath(QStringLiteral("replay")); }
    QString apiFolder() const { return m_dir.filePath(QStringLiteral("api")); }

    void show(const cv::Mat& view);
    // The token the next start() gives the service and its client's hello.
    void setToken(const QByteArray& token) { m_token = token; }
    // The size beyond which the next start()'s service rotates api/ranks.log.
    void setRanksLogBytes(qint64 bytes) { m_ranksLogBytes = bytes; }
    // Starts (or starts again) the service and connects the client.
    void start(Recognizer::Options options = {});
    void stop();
    OculonService& service() { return *m_service; }

    // The station's command line for an operation word.
    static QByteArray command(const QString& oper, const QString& data1 = {}, const QString& data2 = {},
                              const QString& data3 = {});
    // Writes raw bytes and waits for the next reply line; an empty object when none came.
    // Generous: training and recognising are slow in the sanitizer builds, and a reply that comes
    // after the wait would be taken as the reply to the next command.
    QJsonObject sendRaw(const QByteArray& bytes, int msecs = 30000);
    QJsonObject send(const QString& oper, const QString& data1 = {}, const QString& data2 = {},
                     const QString& data3 = {});
    // Shows the view, then asks 识别: the codes proposed, best first.
    QStringList recognise(const cv::Mat& view);
    QTcpSocket& client() { return m_client; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<OculonService> m_service;
    QTcpSocket m_client;
    QByteArray m_in;
    QByteArray m_token;
    qint64 m_ranksLogBytes = OculonService::Options{}.ranksLogBytes;
};

QStringList codesOf(const QJsonObject& reply);
