#pragma once

#include "printing/PrintOutcome.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Follows one CUPS job until it ends: completed is Printed (with the job id); stopped, cancelled or
// aborted is Failed; still pending or held after timeoutS is Failed with "打印超时，未打印" and the
// job is cancelled, so that no label comes out after the clerk was told it did not. Polls the
// scheduler with a timer on the thread it lives on; each poll is one short local request.
class CupsJobWatcher : public QObject {
    Q_OBJECT
public:
    CupsJobWatcher(const QString& queue, int jobId, int timeoutS, QObject* parent = nullptr);
    void start();
    int jobId() const { return m_jobId; }

Q_SIGNALS:
    void finished(const PrintOutcome& outcome);

private:
    void poll();

    QString m_queue;
    int m_jobId;
    int m_timeoutS;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_done = false;
};
