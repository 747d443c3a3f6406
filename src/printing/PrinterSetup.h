#pragma once

#include "labels/PrinterLanguage.h"

#include <QString>

// Where and how the station's labels are printed, from the settings (section SYS):
//   PRINTER_LANG        CUPS (default: the system printer, YBZ_PRINTER_NAME), ZPL, TSPL, ESCPOS
//   PRINTER_TARGET      socket://host:port, a device file (/dev/usb/lp0) or cups:<queue> (raw)
//   PRINTER_DPI         203 (default) or 300
//   PRINTER_CONFIRM_MS  how long the printer has to answer a status query (default 2000)
//   PRINT_JOB_TIMEOUT_S how long a CUPS job may take to complete (default 30)
struct PrinterSetup {
    enum class Target { System, Socket, Device, CupsRaw };

    PrinterLanguage language = PrinterLanguage::Cups;
    QString target;
    int dpi = 203;
    int confirmMs = 2000;
    int jobTimeoutS = 30;
    QString cupsPrinter; // the CUPS queue: the system printer, or the queue of cups:<queue>
    // The label's paper in millimetres: the system printer is told it, so that the spooler does
    // not put the label on its default page.
    double paperWidthMm = 0, paperHeightMm = 0;

    Target kind = Target::System;
    QString host; // socket targets
    quint16 port = 0;

    bool raw() const { return language != PrinterLanguage::Cups; }
};

// The setup from the settings' values; empty texts take the defaults. On a value that cannot be
// used, false with the clerk's message in *error (setup then holds the defaults for the rest).
bool parsePrinterSetup(const QString& lang, const QString& target, const QString& dpi,
                       const QString& confirmMs, const QString& jobTimeoutS, const QString& systemPrinter,
                       PrinterSetup* setup, QString* error);
