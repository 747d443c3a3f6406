#pragma once

#include "labels/PrinterLanguage.h"
#include "printing/PrintOutcome.h"

#include <QByteArray>

#include <optional>

// The status query of each printer language and the reading of its answer:
//   ZPL     ~HS: three strings, each STX ... ETX CR LF. The first has the paper-out flag (2nd field)
//           and the pause flag (3rd); the second the head-up flag (3rd) and the ribbon-out flag (4th).
//   TSPL    ESC ! ?: one byte; 0x01 head open, 0x02 paper jam, 0x04 paper empty, 0x08 ribbon empty,
//           0x10 pause, 0x20 printing (no fault), 0x40 cover open, 0x80 other error.
//   ESC/POS DLE EOT 4: one byte of the paper roll sensor; bits 1 and 4 always set, 0 and 7 clear;
//           0x60 paper end (0x0C near end, not a fault).
QByteArray statusQuery(PrinterLanguage language);

// Takes one whole answer off the front of buffer: the fault it reports, or nothing while the answer
// is not complete yet. Bytes that cannot start an answer (an echo) are dropped.
std::optional<PrinterFault> takeStatusReply(PrinterLanguage language, QByteArray& buffer);
