#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Labels printed through the CUPS queue that writes PDF, read back the way a scanner would.
namespace testsupport {

// Runs a program to its end and returns its standard output (zbarimg talks on standard error).
QString runProgram(const QString& program, const QStringList& args, int* exitCode = nullptr);

// Sets up the queue "TarkelinPDF" (scripts/cups-pdf-queue). Returns the folder its PDFs land in,
// or an empty text with the script's output in *log.
QString setUpPdfQueue(QString* log);

QSet<QString> pdfsIn(const QString& dir);

// Waits (events keep running) for a PDF in dir that is not in before and has stopped growing.
QString waitForNewPdf(const QString& dir, const QSet<QString>& before, int timeoutMs = 60000);

// The digits a barcode reader finds on the first page of a PDF rastered at 300 dpi.
QString scanBarcode(const QString& pdf);

} // namespace testsupport
