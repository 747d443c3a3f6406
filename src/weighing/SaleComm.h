#pragma once

#include "weighing/TComm.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The sale-scale serial port: the one TComm of the station, which only listens.

using TSaleDataReceiver = std::function<void(const QByteArray& aBuf)>;

extern TComm* SaleComm;                    // absent until pCreateSaleComm
extern TSaleDataReceiver SaleDataReceiver; // gets a copy of every received chunk (saleReceivedata)

// Creates SaleComm (once) with the scale's line defaults; it is stopped and freed at program end.
void pCreateSaleComm();
void pSetSaleComm(const QString& port, quint32 baudRate, TParity parity, quint32 readInterval);
// StartComm; any failure gives false.
bool fOpenSaleComm();
// SaleComm's OnReceiveData.
void pSaleCommData(TComm* Sender, const char* Buffer, quint16 BufferLength);
// Stops and frees SaleComm if it exists; also run automatically when the application ends.
void freeSaleComm();

// --- from the port to the sales screen ---------------------------------------------------------

// The scale's receive handler, which openConfiguredScale puts on the port: drops the chunk while
// the sales screen does not exist, otherwise runs the configured model's rule and writes the
// whole reading to weightDisplay(). Runs the rule on the UI thread whichever thread calls it.
void saleReceivedata(const QByteArray& aBuf);
// The two frame rules applied to the sales screen (UI thread; nothing happens without it).
void pShowDahuaWeight(const QString& DataStr);
void pShowStatusWeight(const QString& DataStr);

// The last start-up step: opens the scale named by SALE_NAME on SALE_PORT (serial port or the
// weighing-sensor library) and watches it, whether it opened or not. The serial chunks go to
// saleReceivedata. Returns an empty text, or what the clerk is to be told when the port would not
// open (the main window shows it).
QString openConfiguredScale();
// The close handler's step (the sensor library's __Close when that model is configured) and the
// release of the sale port. Safe to call more than once.
void closeConfiguredScale();
