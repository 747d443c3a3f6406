/*
 * Runs the service inside the test process for the tests in ServiceRig.h. A temporary folder holds
 * the replay picture and the api data. The client socket speaks the station's line protocol.
 * `start()` builds the service on an OS-chosen port with a replay camera, connects and sends the
 * hello. `sendRaw` gathers incoming bytes in `m_in` and hands back one reply line per call.
 */
#include "ServiceRig.h"

#include "DemoPictures.h"
#include "recognition/AiProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QThread>
#include <opencv2/imgcodecs.hpp>

using namespace Qt::StringLiterals;

const panscenes::SceneGenerator& scenes() {
    // Half a camera's size: the service works at that size anyway, and the tests stay quick.
    static const panscenes::SceneGenerator generator(demoPictures(), 7, 320, 240);
    // Built once, on first use, and shared by every test in the binary.
    return generator;
}

ServiceRig::ServiceRig() {
    QDir(m_dir.path()).mkpath(u"replay"_s);
    // A picture must exist before `start()`, or the camera would have no first frame to take as
    // the empty pan.
    show(scenes().emptyPan());
}

ServiceRig::~ServiceRig() {
    stop();
}

void ServiceRig::show(const cv::Mat& view) {
    std::vector<uchar> png;
    // QSaveFile commits through a rename, so the replay camera never reads a half-written PNG.
    // Light compression keeps encoding quick.
    cv::imencode(".png", view, png, {cv::IMWRITE_PNG_COMPRESSION, 1});
    QSaveFile out(QDir(replayFolder()).filePath(u"pan.png"_s));
    out.open(QIODevice::WriteOnly);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<qint64>(png.size()));
    out.commit();
}

void ServiceRig::start(Recognizer::Options options) {
    // Stopping first lets a second `start()` put a new service on the same folder.
    stop();
    OculonService::Options o;
    o.port = 0;
    o.apiFolder = apiFolder();
    o.frameWaitMs = 1500;
    o.token = m_token;
    o.ranksLogBytes = m_ranksLogBytes;
    o.recognizer = options;
    m_service = std::make_unique<OculonService>(o, std::make_unique<ReplayCamera>(replayFolder(), 50.0));
    QString error;
    // A service that cannot start ends the whole test program.
    if (!m_service->start(&error))
        qFatal("service did not start: %s", qPrintable(error));
    m_client.connectToHost(u"127.0.0.1"_s, m_service->port());
    m_client.waitForConnected(3000);
    m_client.write(AiProtocol::helloLine(m_token));
    // The first frame is taken as the empty pan.
    testsupport::waitUntil([this] { return m_service->grabber().newest().seq > 1; }, 5000);
}

// Clearing `m_in` keeps bytes from the old connection from being taken as replies of the next
// service.
void ServiceRig::stop() {
    m_client.abort();
    m_in.clear();
    m_service.reset();
}

QByteArray ServiceRig::command(const QString& oper, const QString& data1, const QString& data2,
                               const QString& data3) {
    // An operation `commandLine` refuses becomes empty bytes; `sendRaw` then writes nothing and
    // only waits.
    return AiProtocol::commandLine(oper, data1, data2, data3).value_or(QByteArray());
}

QJsonObject ServiceRig::sendRaw(const QByteArray& bytes, int msecs) {
    if (!bytes.isEmpty()) {
        m_client.write(bytes);
        m_client.flush();
    }
    qsizetype lf = -1;
    testsupport::waitUntil(
        [&] {
            m_in += m_client.readAll();
            lf = m_in.indexOf('\n');
            return lf >= 0;
        },
        msecs);
    // No newline within the wait: the partial bytes stay in `m_in` for a later call.
    if (lf < 0)
        return {};
    const QByteArray line = m_in.left(lf);
    // The line and its newline are removed; any further lines stay buffered. For example,
    // `{a}\n{b}` returns `{a}` and keeps `{b}`.
    m_in.remove(0, lf + 1);
    return QJsonDocument::fromJson(line).object();
}

QJsonObject ServiceRig::send(const QString& oper, const QString& data1, const QString& data2,
                             const QString& data3) {
    return sendRaw(command(oper, data1, data2, data3));
}

QStringList ServiceRig::recognise(const cv::Mat& view) {
    show(view);
    return codesOf(send(u"识别"_s));
}

// Codes come in the reply's `data3` order. A reply without an array `data3`, such as an error,
// gives an empty list.
QStringList codesOf(const QJsonObject& reply) {
    QStringList codes;
    for (const QJsonValue& v : reply.value(u"data3"_s).toArray())
        codes << v.toObject().value(u"code"_s).toString();
    return codes;
}
