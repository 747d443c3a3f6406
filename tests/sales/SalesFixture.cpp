/*
 * Implements the SalesScreen fixture that the sales screen tests build on. SetUp seeds the
 * temporary station's catalogue and installs host as the station. open creates and initialises
 * famAI inside host's window. TearDown deletes the editor and the screen before removing the
 * station. The helpers look up named children of famAI and press them with real mouse clicks, so
 * open must run before any of them.
 */
#include "SalesFixture.h"
#include "base/StationSettings.h"

#include "base/SaleMath.h"
#include "base/uGlobal.h"
#include "ui/Frames.h"
#include "ui/KeyGrid.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

using namespace Qt::StringLiterals;

// Builds a class tree with root 00, three child classes and sub-class 000101 under 0001, plus six
// products; the name of 3002 holds a quote (doubled in the SQL literal) and the characters _ and
// %, which the search tests type.
void seedCatalogue(const testsupport::TempStation& st) {
    st.sql(u"insert into pro_cls_info values ('00','全部商品','00','0','');"
           "insert into pro_cls_info values ('0001','水果','00','0','');"
           "insert into pro_cls_info values ('0002','特价分类','00','0','');"
           "insert into pro_cls_info values ('0003','蔬菜','00','0','');"
           "insert into pro_cls_info values ('000101','苹果类','0001','0','');"
           "insert into pro_info values ('1001','苹果','PG','0001',5,'kg','99','');"
           "insert into pro_info values ('1002','葡萄','PT','0001',12.5,'kg','99','');"
           "insert into pro_info values ('1003','红富士','HFS','000101',8.8,'kg','99','');"
           "insert into pro_info values ('2001','特价香蕉','TJXJ','0002',3.456,'kg','99','');"
           "insert into pro_info values ('3001','青菜','QC','0003',2,'kg','99','');"
           "insert into pro_info values ('3002','老王''s 瓜_%','LWSG','0003',6,'kg','99','')"_s);
}

void SalesScreen::SetUp() {
    seedCatalogue(st);
    // The lambda reads famAI when it runs, not when SetUp runs, so it targets whichever screen
    // open created.
    host.onReturnToSales = [](QWidget* from) { pReturnFrame(from, famAI); };
    setStation(&host);
}

void SalesScreen::setWeight(const QString& w) {
    const Fixed shown = Fixed::fromText(w);
    // The text is what the screen shows and the mass is in kilograms: with jin on, a shown "1.000"
    // stands for kgOfJin(1.000), the 0.5 kg that the jin test expects.
    famAI->showReading({QString(), w, settings().jin ? kgOfJin(shown) : shown, true});
}

void SalesScreen::TearDown() {
    // A test that deletes famAI itself leaves it null, as one test checks, so this delete then
    // does nothing.
    delete famProEdit;
    delete famAI;
    setStation(nullptr);
}

void SalesScreen::open(const QString& aiYn, QSize windowSize) {
    // AI_YN is set before the screen is created because creation decides whether recognition is
    // started.
    setSetting(u"AI_YN"_s, aiYn);
    host.window.resize(windowSize);
    host.window.show();
    fShowFrame(famAI, &host.window);
    famAI->famAIInt();
    QApplication::setActiveWindow(&host.window);
    // Focus checks such as hasFocus on the search box need an active window; on timeout
    // ASSERT_TRUE returns from open early.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
    QApplication::processEvents();
}

QStringList SalesScreen::codes(const char* listName) const {
    QStringList out;
    for (const ProductEntry& e : list(listName)->products()->entries())
        out << e.detail;
    return out;
}

QString SalesScreen::pageOf(const char* stackName) const {
    return child<QStackedWidget>(stackName)->currentWidget()->objectName();
}

QString SalesScreen::text(const char* name) const {
    QWidget* w = famAI->findChild<QWidget*>(QString::fromLatin1(name));
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    ADD_FAILURE() << "no text widget " << name;
    return {};
}

void SalesScreen::tap(const char* listName, int row) {
    ProductListView* v = list(listName);
    ASSERT_TRUE(v->isVisible()) << listName;
    const QRect r = v->entryRect(row);
    // A row scrolled out of the viewport fails here instead of clicking some other spot.
    ASSERT_TRUE(r.isValid() && v->viewport()->rect().contains(r.center())) << listName << " row " << row;
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, r.center());
}

void SalesScreen::click(const char* buttonName) {
    auto* b = child<QPushButton>(buttonName);
    ASSERT_TRUE(b && b->isVisible()) << buttonName;
    QTest::mouseClick(b, Qt::LeftButton);
}

void SalesScreen::key(const char* gridName, const QString& caption) {
    auto* grid = child<KeyGrid>(gridName);
    QPushButton* b = grid ? grid->key(caption) : nullptr;
    ASSERT_TRUE(b && b->isVisible()) << gridName << " " << caption.toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
}
