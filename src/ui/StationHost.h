#pragma once

#include "base/SaleRequest.h"

#include <QString>

class QWidget;

// What the screens ask of the main window. The main window implements it; tests put a recording
// double in its place, so that a screen can be tested without the whole station.
class StationHost {
public:
    virtual ~StationHost() = default;

    // The window every frame lives on.
    virtual QWidget* hostWindow() = 0;
    // True when the start-up stopped early (no catalogue): screens then read nothing from it.
    virtual bool startupCutShort() const { return false; }

    // Recognition service (command protocol, service process, reply poller).
    virtual QString fSendAi(const QString& oper, const QString& data1, const QString& data2,
                            const QString& data3) = 0;
    virtual bool pStartAiServer(bool startYn) = 0;
    virtual void pReceiveAiData(bool startYn) = 0;

    // Sells one product: checks the scale's reading, the catalogue and the price, prints the label
    // and says so. Nothing is printed when any of them is not right; the result says why.
    virtual SaleResult sellProduct(const SaleRequest& request) {
        (void)request;
        return {};
    }
    // The last labels strip: the same label again (same barcode), or a sale made void. The id is
    // the journal's row of the label.
    virtual SaleResult reprintLabel(qint64 journalId) {
        (void)journalId;
        return {};
    }
    virtual SaleResult voidLabel(qint64 journalId) {
        (void)journalId;
        return {};
    }
    // The label of the current data without a sale: pWay "show" or "design" (and "print", which
    // the screens no longer use for sales).
    virtual void pFrPrintForYbz(const QString& pWay, const QString& proId, const QString& proNum,
                                const QString& proPrice) = 0;

    // The zero key: the weighing-sensor library's tare, whatever the scale model.
    virtual void sensorTare() = 0;
    // The tare key 去皮: the container on the pan is taken off every reading after (an empty pan
    // clears it). Empty when done, else why not ("重量不稳定，不能去皮", ...).
    virtual QString takeTare() { return {}; }

    // Screen changes that cross subsystems.
    virtual void showBackOffice() = 0;             // sales screen "more" key: show it, then famOptionInt
    virtual void returnToSales(QWidget* from) = 0; // back buttons: hide from, bring the sales screen back
    virtual void openLabelDesigner() = 0; // "打印格式": design the label of the first search result
    // "设计标签" on the product page: the designer on the template file KAVRIX/打印格式/<name>.fr3,
    // with the product's label as its sample (price: the price the clerk sees, may be empty).
    virtual void designLabel(const QString& templateName, const QString& proId, const QString& proPrice) {
        (void)templateName;
        (void)proId;
        (void)proPrice;
    }
    virtual void showScaleLink() = 0; // "商品传称"
    virtual void closeStation() = 0;  // "关闭系统"
    // After "恢复数据": the program starts again on the restored data (a host that cannot start
    // a program only closes).
    virtual void restartStation() { closeStation(); }
};

// The station's host; set by the main window when it is created (or by a test).
StationHost* station();
void setStation(StationHost* host);
