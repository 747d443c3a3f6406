/*
 * Moves print jobs off the caller's thread. Raw-language jobs run on one worker thread and
 * system-printer PDF jobs on another, and each thread handles its posted calls one at a time in
 * submission order. Every outcome comes back through a reply closure that posts to the queue's own
 * thread, where deliver lowers the pending count and emits finished.
 */
#include "printing/PrintQueue.h"

#include "printing/CupsJobWatcher.h"
#include "printing/CupsJobs.h"
#include "printing/RawPrinter.h"

#include <QPointer>
#include <QThread>

using namespace Qt::StringLiterals;

PrintQueue::PrintQueue(QObject* parent)
    : QObject(parent), m_rawThread(new QThread(this)), m_cupsThread(new QThread(this)),
      m_rawContext(new QObject), m_cupsContext(new QObject) {
    qRegisterMetaType<PrintOutcome>();
    m_rawThread->setObjectName(u"print-raw"_s);
    m_cupsThread->setObjectName(u"print-cups"_s);
    m_rawContext->moveToThread(m_rawThread);
    m_cupsContext->moveToThread(m_cupsThread);
    // The contexts (and the watchers they own) go with their threads.
    connect(m_rawThread, &QThread::finished, m_rawContext, &QObject::deleteLater);
    connect(m_cupsThread, &QThread::finished, m_cupsContext, &QObject::deleteLater);
    m_rawThread->start();
    m_cupsThread->start();
}

// Blocks until both workers stop. A job already running finishes first, and a raw send can take up
// to its connect, confirm and write timeouts.
PrintQueue::~PrintQueue() {
    for (QThread* t : {m_rawThread, m_cupsThread}) {
        t->quit();
        t->wait();
    }
}

void PrintQueue::deliver(qint64 ticket, const PrintOutcome& outcome) {
    --m_pending;
    Q_EMIT finished(ticket, outcome);
}

void PrintQueue::submit(qint64 ticket, const PrinterSetup& setup, const QByteArray& job) {
    // Counted before anything is posted, so pending() already includes the ticket when submit
    // returns.
    ++m_pending;
    QPointer<PrintQueue> self(this);
    auto reply = [self, ticket](const PrintOutcome& outcome) {
        // Runs on a worker thread; the queue's own thread emits. The queue waits for its workers
        // before it goes, so self is still there here.
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, ticket, outcome] {
                if (self)
                    self->deliver(ticket, outcome);
            },
            Qt::QueuedConnection);
    };
    // Only the raw thread calls sendRaw here, so raw labels never go out two at a time.
    if (setup.raw()) {
        QMetaObject::invokeMethod(
            m_rawContext, [setup, job, reply] { reply(sendRaw(setup, job)); }, Qt::QueuedConnection);
        return;
    }
    QObject* context = m_cupsContext;
    QMetaObject::invokeMethod(
        context,
        [context, setup, job, reply] {
            const QString queue = setup.cupsPrinter;
            if (const QString refusal = cupsQueueRefusal(queue); !refusal.isEmpty()) {
                reply(PrintOutcome::failed(refusal));
                return;
            }
            QString error;
            QList<QPair<QByteArray, QByteArray>> options;
            // The page size is set only when both sizes are known. For example, 50 by 30 mm gives
            // media Custom.50.00x30.00mm.
            if (setup.paperWidthMm > 0 && setup.paperHeightMm > 0)
                options.append({"media", QByteArray("Custom.") +
                                             QByteArray::number(setup.paperWidthMm, 'f', 2) + 'x' +
                                             QByteArray::number(setup.paperHeightMm, 'f', 2) + "mm"});
            const int jobId = submitCupsPdf(queue, job, &error, options);
            // A job id of 0 marks a submission that did not go out, and error then holds the
            // clerk's reason.
            if (jobId == 0) {
                reply(PrintOutcome::failed(error));
                return;
            }
            // Parented to the CUPS context so that it lives on that thread; it replies once and is
            // deleted after its finished signal.
            auto* watcher = new CupsJobWatcher(queue, jobId, setup.jobTimeoutS, context);
            QObject::connect(watcher, &CupsJobWatcher::finished, watcher,
                             [watcher, reply](const PrintOutcome& o) {
                                 reply(o);
                                 watcher->deleteLater();
                             });
            watcher->start();
        },
        Qt::QueuedConnection);
}
