/*
 * Runs the printer simulator as a child process for a test and collects each line it writes to
 * standard output. start passes the language, the state, an output folder and an optional state to
 * switch to after a job. It then waits for the first line, which must announce listening and end
 * with the port. Tests print to target and call waitLine to wait for the simulator's report lines.
 */
#pragma once

#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

// tk-printer-sim on a free loopback port, its lines read as they come.
struct PrinterSim {
    // The folder the simulator writes received jobs into; it is removed when the object is
    // destroyed.
    QTemporaryDir out;
    QProcess process;
    quint16 port = 0;
    QStringList lines;

    // lang: zpl, tspl, escpos; state as the tool takes it. fixedPort 0: any free port.
    bool start(const QString& lang, const QString& state, const QString& afterJob = {},
               quint16 fixedPort = 0) {
        QStringList args = {QStringLiteral("--port"),  QString::number(fixedPort),
                            QStringLiteral("--lang"),  lang,
                            QStringLiteral("--state"), state,
                            QStringLiteral("--out"),   out.path()};
        if (!afterJob.isEmpty())
            args << QStringLiteral("--after-job") << afterJob;
        process.setProgram(testsupport::binaryDir() + QStringLiteral("/tools/printer-sim/tk-printer-sim"));
        process.setArguments(args);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Only complete lines are taken; a partial line stays in the process buffer until its line
        // feed arrives.
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            while (process.canReadLine())
                lines << QString::fromUtf8(process.readLine()).trimmed();
        });
        process.start();
        if (!testsupport::waitUntil([&] { return !lines.isEmpty(); }, 10000))
            return false;
        // The port is the number after the last colon of the first line. A line without a number
        // gives 0, and start then fails.
        port = quint16(lines.first().section(u':', -1).toUInt());
        return lines.first().startsWith(QStringLiteral("listening")) && port != 0;
    }
    // Kills the simulator and waits up to three seconds so that no process outlives the test.
    ~PrinterSim() {
        process.kill();
        process.waitForFinished(3000);
    }
    QString target() const { return QStringLiteral("socket://127.0.0.1:%1").arg(port); }
    // The n-th line starting with prefix (waits for it); empty on time-out.
    QString waitLine(const QString& prefix, int n = 1, int ms = 10000) {
        QString found;
        testsupport::waitUntil(
            [&] {
                // Matches are counted from the start on each poll, so the n-th match stays the
                // same while more lines arrive.
                int seen = 0;
                for (const QString& l : lines)
                    if (l.startsWith(prefix) && ++seen == n) {
                        found = l;
                        return true;
                    }
                return false;
            },
            ms);
        return found;
    }
};
