// The recognition service. The station starts it with no arguments in KAVRIX/oculon; its
// settings are in oculon.ini beside the program (written with defaults at the first start), its
// data in api/ beside it. The options are for tests, benchmarks and trying things out.
#include "oculon/OculonService.h"
#include "oculon/ServiceAccess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <opencv2/core.hpp>

#include <csignal>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// quit makes app.exec return, so main ends normally on SIGTERM or SIGINT.
void onTerminate(int) {
    QCoreApplication::quit();
}

// A TCP port: a whole number from 1 to 65535, nothing else (no wrapping into range).
std::optional<quint16> portNumber(const QString& text) {
    bool ok = false;
    const uint n = text.trimmed().toUInt(&ok);
    // toUInt refuses signs and letters. "70000" parses but exceeds 65535 and is refused here,
    // instead of becoming 4464 in the cast to quint16.
    if (!ok || n < 1 || n > 65535)
        return std::nullopt;
    return static_cast<quint16>(n);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"oculon"_s);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Recognition service of the weighing station"_s);
    parser.addHelpOption();
    const QCommandLineOption folderOpt(
        u"folder"_s, u"Service folder (settings, api/). Default: the program's folder."_s, u"folder"_s);
    const QCommandLineOption portOpt(u"port"_s, u"TCP port on 127.0.0.1 instead of the settings'."_s,
                                     u"port"_s);
    const QCommandLineOption cameraOpt(
        u"camera"_s, u"Camera instead of the settings': v4l2:<device> or replay:<path>."_s, u"source"_s);
    parser.addOptions({folderOpt, portOpt, cameraOpt});
    parser.process(app);

    // A relative --folder is made absolute against the current directory.
    const QString folder = parser.isSet(folderOpt) ? QDir(parser.value(folderOpt)).absolutePath()
                                                   : QCoreApplication::applicationDirPath();
    const QString iniPath = QDir(folder).filePath(u"oculon.ini"_s);
    // Checked before QSettings is created, since only this tells whether defaults must be written
    // at once.
    const bool fresh = !QFileInfo::exists(iniPath);
    QSettings ini(iniPath, QSettings::IniFormat);
    // Writes the default of any missing key into the ini, so the file ends up listing every
    // setting. The caller converts the returned QVariant.
    const auto setting = [&](const QString& key, const QVariant& fallback) {
        if (!ini.contains(key))
            ini.setValue(key, fallback); // a shop sees every setting there is
        return ini.value(key);
    };
    const QString source = setting(u"camera/source"_s, u"v4l2:/dev/video0"_s).toString();
    V4l2Camera::Options v4l2;
    v4l2.width = setting(u"camera/width"_s, 640).toInt();
    v4l2.height = setting(u"camera/height"_s, 480).toInt();
    v4l2.exposure = setting(u"camera/exposure"_s, -1).toInt();
    v4l2.whiteBalance = setting(u"camera/white_balance"_s, -1).toInt();
    const double fps = setting(u"camera/replay_fps"_s, 10).toDouble();
    OculonService::Options options;
    const QString portText = setting(u"service/port"_s, 9999).toString();
    // Out-of-range values are pulled in rather than refused: 25 proposals become 10, and 0 becomes
    // 1.
    options.recognizer.proposals = std::clamp(setting(u"service/proposals"_s, 10).toInt(), 1, 10);
    options.recognizer.store.perProduct =
        std::max(1, setting(u"learning/examples_per_product"_s, 20).toInt());
    options.recognizer.store.compactEvery = std::max(1, setting(u"learning/compact_every"_s, 256).toInt());
    options.recognizer.store.perLook = std::max(1, setting(u"learning/examples_per_look"_s, 12).toInt());
    // 1 << 20 is 1048576 bytes, and anything below 4096 is raised to 4096.
    options.recognizer.store.recency = std::clamp(setting(u"learning/recency"_s, 0.03).toDouble(), 0.0, 1.0);
    options.ranksLogBytes =
        std::max<qint64>(4096, setting(u"learning/ranks_log_bytes"_s, 1 << 20).toLongLong());
    options.recognizer.keepPictures = setting(u"learning/keep_pictures"_s, true).toBool();
    options.frameWaitMs = std::max(100, setting(u"camera/frame_wait_ms"_s, 2000).toInt());
    // A new file is written at once, so the defaults are on disk from the first start.
    if (fresh)
        ini.sync();
    // Names the source of the value for the error message; --port takes precedence over the ini.
    const QString portFrom = parser.isSet(portOpt) ? u"--port"_s : iniPath + u" service/port"_s;
    const std::optional<quint16> port = portNumber(parser.isSet(portOpt) ? parser.value(portOpt) : portText);
    if (!port) {
        std::fprintf(stderr, "oculon: %s: \"%s\" is not a port number (1 to 65535)\n", qPrintable(portFrom),
                     qPrintable(parser.isSet(portOpt) ? parser.value(portOpt) : portText));
        // Exit code 2 marks a bad setting, token file or camera; 1 marks a service that failed to
        // start.
        return 2;
    }
    options.port = *port;
    options.apiFolder = QDir(folder).filePath(u"api"_s);

    // The station runs on the same few cores: one thread for OpenCV's own work.
    cv::setNumThreads(1);

    QString error;
    // The token file is checked before the camera is opened, so a bad file stops the start with
    // nothing opened.
    if (!ServiceAccess::loadToken(folder, &options.token, &error)) {
        std::fprintf(stderr, "oculon: %s\n", qPrintable(error));
        return 2;
    }
    // --camera takes precedence over camera/source.
    std::unique_ptr<Camera> camera =
        makeCamera(parser.isSet(cameraOpt) ? parser.value(cameraOpt) : source, folder, v4l2, fps, &error);
    if (!camera) {
        std::fprintf(stderr, "oculon: %s\n", qPrintable(error));
        return 2;
    }
    // Taken before the camera is moved into the service.
    const QString describe = camera->describe();
    OculonService service(options, std::move(camera));
    if (!service.start(&error)) {
        std::fprintf(stderr, "oculon: %s\n", qPrintable(error));
        return 1;
    }
    // Handlers are set only once the service has started.
    std::signal(SIGTERM, onTerminate);
    std::signal(SIGINT, onTerminate);
    // A problem reported by the store is printed, but the service keeps running.
    const QString refused = service.recognizer().store().snapshotProblem();
    if (!refused.isEmpty())
        std::fprintf(stderr, "oculon: %s\n", qPrintable(refused));
    std::printf("oculon: listening on 127.0.0.1:%u, camera %s, %d examples%s\n",
                static_cast<unsigned>(service.port()), qPrintable(describe),
                service.recognizer().store().count(), options.token.isEmpty() ? "" : ", token required");
    std::fflush(stdout);
    return app.exec();
}
