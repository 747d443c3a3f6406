#pragma once

#include "ui/StationHost.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

// The main window as the screens see it. Every call is recorded in calls, one line each, its
// arguments after "|":
//   sell|source|rank|code|weight|price   weight "scale" or the typed kilograms (0.000), price
//                                        "catalogue" or the given price (0.00)
//   reprint|id  void|id                  the last labels strip
//   print|way|code|number|price          a label without a sale (show, design, print)
//   fSendAi|oper|d1|d2|d3  pStartAiServer|1  pReceiveAiData|0
//   sensorTare  takeTare  showBackOffice  returnToSales|from  openLabelDesigner  showScaleLink
//   designLabel|template|code|price
//   closeStation  restartStation
// The answers are set by the test; a screen change that must really happen (the sales screen
// back, the back office shown) is done by the hook the test gives.
class RecordingStation : public StationHost {
public:
    // The window the frames live on: shownOn when set, else window.
    QWidget window;
    QWidget* shownOn = nullptr;

    QStringList calls;
    QList<QWidget*> returnedFrom; // every returnToSales, in order

    // Answers.
    bool cutShort = false;
    QString aiAnswer;
    bool aiServerStarts = true;
    SaleResult sellResult{true, QStringLiteral("已打印"), {}, {}};
    SaleResult reprintResult;
    SaleResult voidResult;
    QString tareAnswer;

    // Hooks run after the call is recorded.
    std::function<void()> onShowBackOffice;
    std::function<void(QWidget* from)> onReturnToSales;

    QWidget* hostWindow() override { return shownOn ? shownOn : &window; }
    bool startupCutShort() const override { return cutShort; }
    QString fSendAi(const QString& oper, const QString& d1, const QString& d2, const QString& d3) override;
    bool pStartAiServer(bool startYn) override;
    void pReceiveAiData(bool startYn) override;
    SaleResult sellProduct(const SaleRequest& request) override;
    SaleResult reprintLabel(qint64 journalId) override;
    SaleResult voidLabel(qint64 journalId) override;
    void pFrPrintForYbz(const QString& pWay, const QString& proId, const QString& proNum,
                        const QString& proPrice) override;
    void sensorTare() override;
    QString takeTare() override;
    void showBackOffice() override;
    void returnToSales(QWidget* from) override;
    void openLabelDesigner() override;
    void designLabel(const QString& templateName, const QString& proId, const QString& proPrice) override;
    void showScaleLink() override;
    void closeStation() override;
    void restartStation() override;

    // The calls whose line starts with prefix ("sell|", "print|show").
    QStringList callsStartingWith(const QString& prefix) const;
};
