// hq_station_child <journal> <HQ_DB> <station id> <batch rows> <none|inserted|committed>
// Sends the journal to the head office and ends when all of it is there (exit 0). Told a step, it
// says "stopping" on the first batch that reaches it and waits there to be killed.
#include "headoffice/HeadOfficeSender.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fputs("usage: hq_station_child journal link station batch none|inserted|committed\n", stderr);
        return 2;
    }
    HeadOfficeSender::Config config;
    config.journalPath = args[1];
    config.link = HeadOfficeLink::parse(args[2]);
    config.passwordFile = args[1] + u".no-password"_s;
    config.stationId = args[3];
    config.batchRows = args[4].toInt();
    config.idleMs = 100;
    config.retryMaxMs = 500;
    HeadOfficeSender sender(config);
    const QString stopAt = args[5];
    sender.setStepHook([stopAt](HeadOfficeSender::Step step, int rows) {
        const bool here = (stopAt == u"inserted"_s && step == HeadOfficeSender::Step::Inserted) ||
                          (stopAt == u"committed"_s && step == HeadOfficeSender::Step::Committed);
        if (!here || rows == 0)
            return;
        std::printf("stopping %d\n", rows);
        std::fflush(stdout);
        QThread::sleep(60);
    });
    QObject::connect(&sender, &HeadOfficeSender::stateChanged, &app, [&app](const HeadOfficeState& s) {
        if (s.phase == HeadOfficeState::Phase::Synced)
            app.exit(0);
        else if (s.phase == HeadOfficeState::Phase::Failing)
            std::fprintf(stderr, "%s\n", s.text().toLocal8Bit().constData());
    });
    sender.start();
    return app.exec();
}
