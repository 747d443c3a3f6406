#pragma once

#include "printing/PrintOutcome.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// Jobs through the CUPS scheduler by its API (no lp, no shell): whether a queue takes jobs, a job
// submitted as a whole document, and what became of it. Each call is one short request to the
// local scheduler; any thread may make it.

// Why the queue cannot take a label now ("打印机已停止，未打印" when it is stopped or does not accept
// jobs, not found, scheduler not running); empty when it can.
QString cupsQueueRefusal(const QString& queue);

// Submits data as one job (format "application/pdf" or "application/vnd.cups-raw"); the job id, or
// 0 with the clerk's message in *error. options are IPP job attributes such as job-hold-until.
int submitCupsJob(const QString& queue, const QByteArray& data, const char* format, const QString& title,
                  QString* error, const QList<QPair<QByteArray, QByteArray>>& options = {});
inline int submitCupsPdf(const QString& queue, const QByteArray& pdf, QString* error,
                         const QList<QPair<QByteArray, QByteArray>>& options = {}) {
    return submitCupsJob(queue, pdf, "application/pdf", QStringLiteral("预包装"), error, options);
}

enum class CupsJobState { Unknown, Pending, Held, Processing, Stopped, Canceled, Aborted, Completed };
CupsJobState cupsJobState(int jobId);
// The outcome once the job has ended (completed, stopped, cancelled, aborted); nothing while it is
// still pending, held or printing.
std::optional<PrintOutcome> outcomeOfCupsJob(CupsJobState state, int jobId);
bool cancelCupsJob(const QString& queue, int jobId);

// Submits and follows the job until it ends or timeoutS pass (then it is cancelled, so that no
// label comes out after the clerk was told it did not). Blocking: for worker threads.
PrintOutcome printThroughCups(const QString& queue, const QByteArray& data, const char* format, int timeoutS);
