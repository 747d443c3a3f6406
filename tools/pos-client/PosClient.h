#pragma once

#include "PosRecord.h"

#include <QList>
#include <QString>

namespace posclient {

enum class Mode {
    OneByOne,      // each record after the previous acknowledgement, as well-behaved clients do
    Burst,         // everything in one write, then the acknowledgements are read
    BurstAndClose, // everything in one write, its sending side closed at once (FIN); the answers
                   // are drained unchecked until the scale closes too
};

struct Result {
    int sent = 0;  // lines written
    int acked = 0; // correct acknowledgements read
    QString error; // empty when all went well
    qint64 elapsedMs = 0;
    bool ok() const { return error.isEmpty(); }
};

// Downloads the lines (each with its line end) to a scale. Blocking, with a socket of its own, so
// it runs on any thread, the station's event loop being free to answer.
//
// resetAfter >= 0 plays a client that dies: after that many lines (one by one, each answered) it
// resets the connection (RST, as a crash or a pulled cable leaves it) instead of closing it.
Result download(const QString& host, quint16 port, const QList<QByteArray>& lines, Mode mode,
                int timeoutMs = 10000, int resetAfter = -1);

// count records with PLU numbers 1..count (wrapping at 9999), prices and names that vary.
QList<QByteArray> generatedRecords(int count);

// The lines of a file, each with its own line end (a last line without one is kept as it is).
QList<QByteArray> splitLines(const QByteArray& bytes);

} // namespace posclient
