/*
 * Talks to the local CUPS scheduler over IPP: it checks a queue, creates and feeds a job as one
 * document, reads a job's state and maps the ended states to a PrintOutcome. printThroughCups
 * chains these in order: it refuses early, submits, then polls with a growing pause until there is
 * an outcome or the timeout, which cancels the job.
 */
#include "printing/CupsJobs.h"

#include <QElapsedTimer>
#include <QThread>

#include <cups/cups.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray printerUri(const QString& queue) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.toUtf8().constData());
    return QByteArray(uri);
}

QString lastError() {
    return QString::fromUtf8(cupsLastErrorString());
}

} // namespace

QString cupsQueueRefusal(const QString& queue) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri(queue).constData());
    // Asks only for the two attributes read below; the count 2 passed next must match this array.
    static const char* const wanted[] = {"printer-state", "printer-is-accepting-jobs"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    // cupsDoRequest consumes the request, and the status is read straight after, before another
    // call can replace it.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    const ipp_status_t status = cupsLastError();
    // Statuses above IPP_STATUS_OK_CONFLICTING are errors. A missing queue gets its own message,
    // and any other error quotes the library's text.
    if (!response || status > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(response);
        if (status == IPP_STATUS_ERROR_NOT_FOUND)
            return u"未找到打印机：%1，未打印"_s.arg(queue);
        return u"打印服务不可用（%1），未打印"_s.arg(lastError());
    }
    ipp_attribute_t* state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
    ipp_attribute_t* accepting = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    // A missing attribute counts as neither stopped nor refusing, so the queue is refused only on
    // what the scheduler reports.
    const bool stopped = state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
    const bool refuses = accepting && !ippGetBoolean(accepting, 0);
    ippDelete(response);
    if (stopped || refuses)
        return printerFaultText(PrinterFault::Stopped);
    return {};
}

int submitCupsJob(const QString& queue, const QByteArray& data, const char* format, const QString& title,
                  QString* error, const QList<QPair<QByteArray, QByteArray>>& options) {
    const QByteArray name = queue.toUtf8();
    int numOptions = 0;
    cups_option_t* cupsOptions = nullptr;
    // cupsAddOption returns the new count and grows the array. The options only feed the create
    // request, so they are freed right after it.
    for (const auto& o : options)
        numOptions = cupsAddOption(o.first.constData(), o.second.constData(), numOptions, &cupsOptions);
    const int jobId = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), title.toUtf8().constData(),
                                    numOptions, cupsOptions);
    cupsFreeOptions(numOptions, cupsOptions);
    if (jobId <= 0) {
        *error = u"打印任务无法提交（%1），未打印"_s.arg(lastError());
        return 0;
    }
    // last_document is 1, so the job closes after this document. Each step must return
    // HTTP_STATUS_CONTINUE, and && skips the write once the start has failed.
    bool ok = cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), jobId, title.toUtf8().constData(),
                                format, 1) == HTTP_STATUS_CONTINUE;
    ok = ok && cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), size_t(data.size())) ==
                   HTTP_STATUS_CONTINUE;
    // Always finished: a started document left open would keep the connection busy.
    const ipp_status_t finish = cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData());
    if (!ok || finish > IPP_STATUS_OK_CONFLICTING) {
        *error = u"打印任务无法提交（%1），未打印"_s.arg(lastError());
        // The error text is read before the cancel, which would replace cupsLastError. The created
        // job is cancelled so that a partly sent document is not left behind.
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), jobId, 0);
        return 0;
    }
    return jobId;
}

CupsJobState cupsJobState(int jobId) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(),
                     "/jobs/%d", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    // Stays Unknown when there is no response, no job-state enum, or a value outside the seven
    // states listed.
    CupsJobState result = CupsJobState::Unknown;
    if (ipp_attribute_t* state = response ? ippFindAttribute(response, "job-state", IPP_TAG_ENUM) : nullptr) {
        switch (ippGetInteger(state, 0)) {
        case IPP_JSTATE_PENDING:
            result = CupsJobState::Pending;
            break;
        case IPP_JSTATE_HELD:
            result = CupsJobState::Held;
            break;
        case IPP_JSTATE_PROCESSING:
            result = CupsJobState::Processing;
            break;
        case IPP_JSTATE_STOPPED:
            result = CupsJobState::Stopped;
            break;
        case IPP_JSTATE_CANCELED:
            result = CupsJobState::Canceled;
            break;
        case IPP_JSTATE_ABORTED:
            result = CupsJobState::Aborted;
            break;
        case IPP_JSTATE_COMPLETED:
            result = CupsJobState::Completed;
            break;
        default:
            break;
        }
    }
    ippDelete(response);
    return result;
}

// Unknown is treated like a running job, so a failed state query only means polling goes on until
// the caller's timeout.
std::optional<PrintOutcome> outcomeOfCupsJob(CupsJobState state, int jobId) {
    const QString id = QString::number(jobId);
    switch (state) {
    case CupsJobState::Completed:
        return PrintOutcome::done(id);
    case CupsJobState::Stopped:
        return PrintOutcome::failed(u"打印任务已停止，未打印"_s, id);
    case CupsJobState::Canceled:
        return PrintOutcome::failed(u"打印任务已取消，未打印"_s, id);
    case CupsJobState::Aborted:
        return PrintOutcome::failed(u"打印任务出错，未打印"_s, id);
    case CupsJobState::Unknown:
    case CupsJobState::Pending:
    case CupsJobState::Held:
    case CupsJobState::Processing:
        break;
    }
    return std::nullopt;
}

bool cancelCupsJob(const QString& queue, int jobId) {
    return cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), jobId, 0) <=
           IPP_STATUS_OK_CONFLICTING;
}

PrintOutcome printThroughCups(const QString& queue, const QByteArray& data, const char* format,
                              int timeoutS) {
    if (const QString refusal = cupsQueueRefusal(queue); !refusal.isEmpty())
        return PrintOutcome::failed(refusal);
    QString error;
    const int jobId = submitCupsJob(queue, data, format, u"预包装"_s, &error);
    if (jobId == 0)
        return PrintOutcome::failed(error);
    QElapsedTimer clock;
    clock.start();
    // The pause doubles from 20 ms to a cap of 200 ms: 20, 40, 80, 160, 200, 200. A quick job is
    // seen soon, and a slow one does not flood the scheduler.
    int pauseMs = 20;
    // With timeoutS 0 no query is made and the job is cancelled at once.
    while (clock.elapsed() < qint64(timeoutS) * 1000) {
        if (auto outcome = outcomeOfCupsJob(cupsJobState(jobId), jobId))
            return *outcome;
        QThread::msleep(pauseMs);
        pauseMs = qMin(pauseMs * 2, 200);
    }
    cancelCupsJob(queue, jobId);
    return PrintOutcome::failed(kTimeoutText, QString::number(jobId));
}
