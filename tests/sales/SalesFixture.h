#pragma once

#include "sales/PictureCache.h"
#include "sales/ProductListView.h"
#include "sales/SaleProductDelegate.h"
#include "sales/SaleProductModel.h"
#include "sales/TfamAI.h"
#include "sales/TfamProEdit.h"
#include "support/TestSupport.h"
#include "ui/StationHost.h"

#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

// The main window as the sales screens see it: records every call.
class RecordingHost : public StationHost {
public:
    QWidget window;
    QStringList calls;

    QWidget* hostWindow() override { return &window; }
    QString fSendAi(const QString& oper, const QString& d1, const QString& d2, const QString& d3) override;
    bool pStartAiServer(bool startYn) override;
    void pReceiveAiData(bool startYn) override;
    void pFrPrintForYbz(const QString& pWay, const QString& proId, const QString& proNum,
                        const QString& proPrice) override;
    // Records "sell|source|rank|code|weight|price": weight "scale" or the typed kilograms, price
    // "catalogue" or the given price per kilogram. Answers with sellResult.
    SaleResult fSellProduct(const SaleRequest& request) override;
    SaleResult sellResult{true, QStringLiteral("已打印"), {}, {}};
    SaleResult fReprintLabel(qint64 id) override {
        calls << QStringLiteral("reprint|%1").arg(id);
        return {};
    }
    SaleResult fVoidLabel(qint64 id) override {
        calls << QStringLiteral("void|%1").arg(id);
        return {};
    }
    void pSensorTare() override { calls << QStringLiteral("pSensorTare"); }
    void pShowBackOffice() override { calls << QStringLiteral("pShowBackOffice"); }
    void pReturnToSales(QWidget* from) override;
    void pOpenLabelDesigner() override { calls << QStringLiteral("pOpenLabelDesigner"); }
    void pShowScaleLink() override { calls << QStringLiteral("pShowScaleLink"); }
    void pCloseStation() override { calls << QStringLiteral("pCloseStation"); }

    QStringList callsStartingWith(const QString& prefix) const;
};

// A station with a small catalogue, the sales screen shown in a 1024 x 768 window.
class SalesScreen : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the screen the way the main window does (AI_YN as given).
    void open(const QString& aiYn = QStringLiteral("Y"), QSize windowSize = {1024, 768});

    template <class T> T* child(const char* name) const {
        T* w = famAI->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    ProductListView* list(const char* name) const { return child<ProductListView>(name); }
    QStringList codes(const char* listName) const;
    QString pageOf(const char* stackName) const;
    QString text(const char* name) const; // QLineEdit or QLabel
    // A reading as the scale's rule gives it, caption untouched: w is the text shown (市斤 with
    // KG_TO_G), the mass the kilograms it stands for.
    void setWeight(const QString& w);
    void tap(const char* listName, int row);
    void click(const char* buttonName);
    void key(const char* gridName, const QString& caption);

    testsupport::TempStation st;
    testsupport::ToastRecorder toasts;
    RecordingHost host;
};

// The catalogue every sales test starts from.
void seedCatalogue(const testsupport::TempStation& st);
