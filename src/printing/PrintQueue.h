#pragma once

#include "printing/PrintOutcome.h"
#include "printing/PrinterSetup.h"

#include <QByteArray>
#include <QObject>

class QThread;

// Labels on their way to the printer, off the UI thread. submit() returns at once; finished comes
// later on the thread that owns the queue (the UI thread), once per ticket.
//  - A raw setup (ZPL, TSPL, ESC/POS): the job is the label in that language; jobs go one after the
//    other through sendRaw on a worker thread of their own, in the order submitted.
//  - The system printer: the job is the label as PDF; it is refused at once when the queue is
//    stopped or does not accept jobs, otherwise submitted and followed by a CupsJobWatcher until it
//    completes, fails or times out (jobTimeoutS).
class PrintQueue : public QObject {
    Q_OBJECT
public:
    explicit PrintQueue(QObject* parent = nullptr);
    ~PrintQueue() override;

    void submit(qint64 ticket, const PrinterSetup& setup, const QByteArray& job);
    // Tickets submitted and not finished yet.
    int pending() const { return m_pending; }

Q_SIGNALS:
    void finished(qint64 ticket, const PrintOutcome& outcome);

private:
    void deliver(qint64 ticket, const PrintOutcome& outcome);

    QThread* m_rawThread;
    QThread* m_cupsThread;
    QObject* m_rawContext;
    QObject* m_cupsContext;
    int m_pending = 0;
};
