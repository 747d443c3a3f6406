#pragma once

#include "printing/PrintOutcome.h"
#include "printing/PrinterSetup.h"

#include <QByteArray>

#include <functional>

class QObject;

// Sends a job in the printer's own language to the setup's target and finds out whether it printed.
// A socket or a readable device is asked for its status first: a printer that reports a fault gets
// nothing (Failed with the fault). After the job the printer is asked again: an answer without a
// fault within confirmMs is Printed, a fault is Failed, silence is Unconfirmed. A printer that did
// not answer the first question is not asked twice: the job goes and the outcome is Unconfirmed.
// cups:<queue> goes through the scheduler as a raw job and is Printed when the job completes.
// Blocking, up to a few times confirmMs (jobTimeoutS for CUPS): never on the UI thread.
PrintOutcome sendRaw(const PrinterSetup& setup, const QByteArray& job);

// sendRaw on Qt's global thread pool; done is called on receiver's thread (not at all when the
// receiver is gone by then).
void sendRawAsync(const PrinterSetup& setup, const QByteArray& job, QObject* receiver,
                  std::function<void(const PrintOutcome&)> done);
