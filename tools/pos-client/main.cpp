// tk-pos-client: downloads a product list to a barcode scale the way point-of-sale software does.

#include "PosClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(u"Downloads a product list to a barcode scale on TCP."_s);
    cli.addHelpOption();
    // Host and port have defaults, so only the source of the lines must be given.
    const QCommandLineOption host(u"host"_s, u"Scale address (default 127.0.0.1)."_s, u"address"_s,
                                  u"127.0.0.1"_s);
    const QCommandLineOption port(u"port"_s, u"Scale port (default 4001)."_s, u"port"_s, u"4001"_s);
    const QCommandLineOption file(u"file"_s, u"Send the lines of this file as they stand."_s, u"path"_s);
    const QCommandLineOption count(u"count"_s, u"Send this many generated records."_s, u"n"_s);
    const QCommandLineOption burst(u"burst"_s, u"Send all lines in one write, then read the answers."_s);
    const QCommandLineOption burstClose(u"burst-close"_s,
                                        u"Send all lines in one write and close at once."_s);
    const QCommandLineOption resetAfter(
        u"reset-after"_s, u"Send this many lines one by one, then reset the connection."_s, u"n"_s);
    cli.addOptions({host, port, file, count, burst, burstClose, resetAfter});
    cli.process(app);

    QList<QByteArray> lines;
    // --file wins when --count is also given; its lines go out byte for byte, line ends included.
    if (cli.isSet(file)) {
        QFile f(cli.value(file));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(f.fileName()),
                         qPrintable(f.errorString()));
            return 2;
        }
        lines = posclient::splitLines(f.readAll());
    } else if (cli.isSet(count)) {
        bool ok = false;
        const int n = cli.value(count).toInt(&ok);
        // Zero is accepted and sends an empty list.
        if (!ok || n < 0) {
            std::fprintf(stderr, "--count needs a whole number\n");
            return 2;
        }
        lines = posclient::generatedRecords(n);
    } else {
        std::fprintf(stderr, "give --file or --count\n");
        return 2;
    }
    bool portOk = false;
    const uint p = cli.value(port).toUInt(&portOk);
    // Checked as an unsigned number in 1..65535 before the cast below, so a larger value cannot
    // wrap into a valid port.
    if (!portOk || p == 0 || p > 65535) {
        std::fprintf(stderr, "bad port\n");
        return 2;
    }

    int reset = -1;
    if (cli.isSet(resetAfter)) {
        bool ok = false;
        // Zero resets the connection without sending any line.
        reset = cli.value(resetAfter).toInt(&ok);
        if (!ok || reset < 0) {
            std::fprintf(stderr, "--reset-after needs a whole number\n");
            return 2;
        }
    }
    // --burst-close wins over --burst; a given --reset-after overrides both, since download checks
    // it first.
    const posclient::Mode mode = cli.isSet(burstClose) ? posclient::Mode::BurstAndClose
                                 : cli.isSet(burst)    ? posclient::Mode::Burst
                                                       : posclient::Mode::OneByOne;
    const posclient::Result r =
        posclient::download(cli.value(host), static_cast<quint16>(p), lines, mode, 10000, reset);
    // The counts are printed even when the download failed; the exit code is 1 then, and 2 for bad
    // arguments.
    std::printf("sent %d lines, %d acknowledgements, %lld ms\n", r.sent, r.acked,
                static_cast<long long>(r.elapsedMs));
    if (!r.ok()) {
        std::fprintf(stderr, "error: %s\n", qPrintable(r.error));
        return 1;
    }
    return 0;
}
