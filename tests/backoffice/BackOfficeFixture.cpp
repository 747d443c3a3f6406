/*
 * Implements the back office fixture. SetUp builds a temporary station, a toast recorder and a
 * recording host window, shows the famOption frame on that window and makes it active. TearDown
 * deletes the frames and releases these in reverse order. The other helpers drive widgets found by
 * object name, seed pro_info rows through the station's SQL and write picture files.
 */
#include "BackOfficeFixture.h"

#include "backoffice/ProductPictures.h"
#include "ui/FileDialog.h"
#include "ui/Frames.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

void BackOfficeTest::SetUp() {
    m_station = std::make_unique<testsupport::TempStation>();
    m_toasts = std::make_unique<testsupport::ToastRecorder>();
    m_host = std::make_unique<RecordingStation>();
    m_host->window.resize(1024, 768);
    m_host->window.show();
    // The recording host is made the station before the frame is shown, so the frame starts with
    // it already in place.
    setStation(m_host.get());
    // A no-op opener keeps FileDialog from opening folders during tests; TearDown clears it again.
    FileDialog::setFolderOpener([](const QString&) {});
    fShowFrame(famOption, &m_host->window);
    famOption->famOptionInt();
    QApplication::setActiveWindow(&m_host->window);
    // Toasts raised while the frame was set up are dropped, so each test sees only its own.
    m_toasts->clear();
}

void BackOfficeTest::TearDown() {
    delete famImgSel;
    delete famOption;
    // The frame globals are expected to clear themselves when deleted; a pointer left dangling
    // here would break the next test's SetUp.
    EXPECT_EQ(famOption, nullptr);
    EXPECT_EQ(famImgSel, nullptr);
    setStation(nullptr);
    FileDialog::setFolderOpener({});
    // Host first and station last, the reverse of the order SetUp built them in.
    m_host.reset();
    m_toasts.reset();
    m_station.reset();
}

void BackOfficeTest::click(const char16_t* buttonName) {
    auto* b = find<QAbstractButton>(buttonName);
    ASSERT_NE(b, nullptr);
    // A hidden button would not take the simulated click, so visibility is asserted with the
    // button's name in the message.
    ASSERT_TRUE(b->isVisible()) << QString::fromUtf16(buttonName).toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
}

void BackOfficeTest::setText(const char16_t* editName, const QString& text) {
    auto* e = find<QLineEdit>(editName);
    ASSERT_NE(e, nullptr);
    e->setText(text);
}

QString BackOfficeTest::focusName() const {
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
}

// Walks every item, nested ones included, and matches column 1, where the class code is shown; the
// first match wins and null means no item has that code.
QTreeWidgetItem* BackOfficeTest::itemOf(QTreeWidget* tree, const QString& code) const {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(1) == code)
            return *it;
    return nullptr;
}

void BackOfficeTest::clickClass(const QString& code) {
    auto* tree = find<QTreeWidget>(u"tvCls");
    QTreeWidgetItem* item = itemOf(tree, code);
    ASSERT_NE(item, nullptr) << code.toStdString();
    // Scrolling first brings the item into the viewport, so the centre of its visual rect is a
    // point the click can reach.
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

void BackOfficeTest::addProduct(const QString& code, const QString& name, const QString& cls,
                                const QString& price, const QString& unit) {
    // Values follow pro_info's column order; the seventh column is always '99' and the timestamp
    // is fixed.
    m_station->sql(u"insert into pro_info values ('"_s + code + u"','"_s + name + u"','','"_s + cls +
                   u"','"_s + price + u"','"_s + unit + u"','99','2020-01-01 00:00:00')"_s);
}

QString BackOfficeTest::picFolder() const {
    return ProductPictures::folder();
}

void BackOfficeTest::writePng(const QString& path, QColor color, QSize size) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    ASSERT_TRUE(img.save(path, "PNG")) << path.toStdString();
}

void BackOfficeTest::writeJpg(const QString& path, QColor color) {
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(color);
    ASSERT_TRUE(img.save(path, "JPEG")) << path.toStdString();
}

void BackOfficeTest::writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
