/*
 * Watches one CUPS job without blocking. start begins the clock, a repeating 100 ms poll and one
 * immediate poll, and each poll emits finished once the job has ended or the timeout has passed.
 */
#include "printing/CupsJobWatcher.h"

#include "printing/CupsJobs.h"

CupsJobWatcher::CupsJobWatcher(const QString& queue, int jobId, int timeoutS, QObject* parent)
    : QObject(parent), m_queue(queue), m_jobId(jobId), m_timeoutS(timeoutS) {
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &CupsJobWatcher::poll);
}

void CupsJobWatcher::start() {
    m_clock.start();
    m_timer.start();
    QTimer::singleShot(0, this, &CupsJobWatcher::poll);
}

void CupsJobWatcher::poll() {
    // m_done keeps finished to a single emission if poll runs again.
    if (m_done)
        return;
    std::optional<PrintOutcome> outcome = outcomeOfCupsJob(cupsJobState(m_jobId), m_jobId);
    if (!outcome && m_clock.elapsed() >= qint64(m_timeoutS) * 1000) {
        cancelCupsJob(m_queue, m_jobId);
        outcome = PrintOutcome::failed(kTimeoutText, QString::number(m_jobId));
    }
    if (!outcome)
        return;
    m_done = true;
    m_timer.stop();
    Q_EMIT finished(*outcome);
}
