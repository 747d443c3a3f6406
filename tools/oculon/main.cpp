/*
 * Reads the options, builds OculonService::Options from them and runs the service until the event
 * loop ends. Relative file options resolve against the current directory, and the port must be 1
 * to 65535. The token is read from the program's own folder before the service starts. Bad options
 * or a token that fails to load exit with 2, and a failed start exits with 1.
 */
#include "OculonService.h"
#include "oculon/ServiceAccess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace Qt::StringLiterals;

// Started by the station with no arguments in KAVRIX/oculon; the options are for tests and demos.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Stand-in recognition service"_s);
    parser.addHelpOption();
    const QCommandLineOption port(u"port"_s, u"TCP port on 127.0.0.1."_s, u"port"_s, u"9999"_s);
    const QCommandLineOption db(u"db"_s, u"Catalogue data base."_s, u"file"_s, u"../Data/tarkelin.db"_s);
    const QCommandLineOption log(u"log"_s, u"Record of learning commands."_s, u"file"_s, u"api/learn.log"_s);
    const QCommandLineOption max(u"max"_s, u"Most products in one answer."_s, u"count"_s, u"8"_s);
    const QCommandLineOption journal(u"journal"_s, u"Record of every command received."_s, u"file"_s);
    parser.addOptions({port, db, log, max, journal});
    parser.process(app);

    OculonService::Options options;
    bool ok = false;
    const uint portNumber = parser.value(port).toUInt(&ok);
    // toUInt fails on anything that is not a plain number, and 0 is refused too, so "--port 0"
    // exits with 2.
    if (!ok || portNumber == 0 || portNumber > 65535) {
        std::fprintf(stderr, "oculon: bad port %s\n", qPrintable(parser.value(port)));
        return 2;
    }
    options.port = static_cast<quint16>(portNumber);
    options.dbPath = QDir::current().absoluteFilePath(parser.value(db));
    options.logPath = QDir::current().absoluteFilePath(parser.value(log));
    if (parser.isSet(journal))
        options.journalPath = QDir::current().absoluteFilePath(parser.value(journal));
    // A count below 1, or text that is not a number (toInt gives 0), becomes 1, so each answer can
    // hold at least one product.
    options.maxProposals = qMax(1, parser.value(max).toInt());

    QString error;
    // A token file beside the program, as with the real service.
    if (!ServiceAccess::loadToken(QCoreApplication::applicationDirPath(), &options.token, &error)) {
        std::fprintf(stderr, "oculon: %s\n", qPrintable(error));
        return 2;
    }
    OculonService service(options);
    if (!service.start(&error)) {
        std::fprintf(stderr, "oculon: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("oculon: listening on 127.0.0.1:%u\n", static_cast<unsigned>(options.port));
    // Flushed so that a process reading stdout sees the listening line at once.
    std::fflush(stdout);
    return app.exec();
}
