// The recognition service's side of a connection, without a socket or a camera: the hello comes
// first or nothing is done, and every command line after it gets one JSON reply at most.
#include "FuzzInput.h"

#include "oculon/Camera.h"
#include "oculon/OculonService.h"
#include "oculon/ServiceAccess.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A camera that is never there: commands that need a picture fail or wait, none is answered
// with one.
class NoCamera : public Camera {
public:
    bool open(QString* error) override {
        *error = u"no camera"_s;
        return false;
    }
    bool read(cv::Mat&, QString* error) override {
        *error = u"no camera"_s;
        return false;
    }
    void close() override {}
    QString describe() const override { return u"none"_s; }
};

struct Rig {
    Rig() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "fuzz_oculon_command";
            static char* argv[] = {name, nullptr};
            app = std::make_unique<QCoreApplication>(argc, argv);
        }
        OculonService::Options o;
        o.port = 0;
        o.apiFolder = dir.filePath(u"api"_s);
        service = std::make_unique<OculonService>(o, std::make_unique<NoCamera>());
        QString error;
        if (!service->start(&error))
            fuzz::fail("the service starts in an empty folder");
        service->setReplySink([this](const QByteArray& line) { replies << line; });
    }
    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir dir;
    std::unique_ptr<OculonService> service;
    QByteArrayList replies;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once and kept to the end: the service outlives every input.
    static Rig& rig = *new Rig;
    const QByteArray in = fuzz::bytes(data, size);
    // Half the inputs are greeted first, so that the commands behind the hello are reached; the
    // other half must get past the hello on their own.
    const bool greeted = size > 0 && data[0] % 2 == 0;
    const QByteArray stream = greeted ? R"({"HELLO":"oculon","VERSION":1})"
                                        "\n" +
                                            in.mid(1)
                                      : in;
    const qsizetype firstLf = stream.indexOf('\n');
    const bool hello = firstLf >= 0 && ServiceAccess::isHello(QByteArrayView(stream).first(firstLf), {});

    rig.replies.clear();
    rig.service->beginConversation();
    const qsizetype step = size > 1 ? 1 + data[1] % 97 : 1;
    bool open = true;
    for (qsizetype at = 0; at < stream.size(); at += step) {
        const bool stillOpen =
            rig.service->receive(QByteArrayView(stream).sliced(at, qMin(step, stream.size() - at)));
        if (!open && stillOpen)
            fuzz::fail("a closed conversation stays closed");
        open = stillOpen;
    }
    if (!hello && !rig.replies.isEmpty())
        fuzz::fail("nothing is answered before the hello");
    const qsizetype lines = stream.count('\n');
    if (rig.replies.size() > lines)
        fuzz::fail("at most one reply per line");
    for (const QByteArray& reply : std::as_const(rig.replies)) {
        if (!reply.endsWith('\n') || reply.count('\n') != 1)
            fuzz::fail("a reply is one line");
        if (!QJsonDocument::fromJson(reply).isObject())
            fuzz::fail("a reply is a JSON object");
    }
    return 0;
}
