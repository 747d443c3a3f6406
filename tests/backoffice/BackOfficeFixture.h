/*
 * Declares the fixture shared by the back office tests. It owns a temporary station, a toast
 * recorder and a recording host window, and offers helpers that find widgets inside famOption by
 * object name and seed products and picture files.
 */
#pragma once

#include "backoffice/ClassesPage.h"
#include "backoffice/ProductsPage.h"
#include "backoffice/TfamImgSel.h"
#include "backoffice/TfamOption.h"
#include "support/RecordingStation.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

class QTreeWidget;
class QTreeWidgetItem;

// A temporary station with the back office shown on a 1024 x 768 window.
class BackOfficeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Searches only below famOption; a miss is a non-fatal failure that returns null, which click
    // and setText then assert on.
    template <class T> T* find(const char16_t* name) const {
        T* w = famOption->findChild<T*>(QString::fromUtf16(name));
        EXPECT_NE(w, nullptr) << QString::fromUtf16(name).toStdString();
        return w;
    }
    void click(const char16_t* buttonName);
    void setText(const char16_t* editName, const QString& text);
    QString focusName() const;

    // Tree helpers: the item of a class code in the tree.
    QTreeWidgetItem* itemOf(QTreeWidget* tree, const QString& code) const;
    void clickClass(const QString& code); // in tvCls

    // Products and pictures.
    void addProduct(const QString& code, const QString& name, const QString& cls,
                    const QString& price = QStringLiteral("1"), const QString& unit = QStringLiteral("kg"));
    QString picFolder() const;
    // Static because they touch only the given path and need no fixture state.
    static void writePng(const QString& path, QColor color = Qt::red, QSize size = {16, 16});
    static void writeJpg(const QString& path, QColor color = Qt::blue);
    static void writeBytes(const QString& path, const QByteArray& bytes);

    // Held by unique_ptr so TearDown can destroy them in a chosen order.
    std::unique_ptr<testsupport::TempStation> m_station;
    std::unique_ptr<testsupport::ToastRecorder> m_toasts;
    std::unique_ptr<RecordingStation> m_host;
};
