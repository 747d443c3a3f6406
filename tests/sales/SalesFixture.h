#pragma once

#include "sales/PictureCache.h"
#include "sales/ProductListView.h"
#include "sales/SaleProductDelegate.h"
#include "sales/SaleProductModel.h"
#include "sales/TfamAI.h"
#include "sales/TfamProEdit.h"
#include "support/RecordingStation.h"
#include "support/TestSupport.h"

#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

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
    RecordingStation host;
};

// The catalogue every sales test starts from.
void seedCatalogue(const testsupport::TempStation& st);
