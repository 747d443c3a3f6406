// Renders every screen of the station to PNG at 1024 x 768 and 1920 x 1080, so that the screens
// can be looked at without a display:
//   tk-screenshots <station folder> <output folder>
// The station folder is one laid out by tk-demo-station (catalogue, pictures).

#include "app/core/StationHost.h"
#include "app/core/uAppCommon.h"
#include "app/core/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueSql.h"
#include "catalogue/backoffice/TfamImgSel.h"
#include "catalogue/backoffice/TfamOption.h"
#include "sales/KeyGrid.h"
#include "sales/Look.h"
#include "sales/ProductList.h"
#include "sales/ufamAI.h"
#include "sales/ufamProEdit.h"
#include "scalelink/TfamTmcServer.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QSqlRecord>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The main window as far as the screens need one; nothing is printed or sent.
class ShotHost : public StationHost {
public:
    QWidget* window = nullptr;
    QWidget* hostWindow() override { return window; }
    QString fSendAi(const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool pStartAiServer(bool) override { return true; }
    void pReceiveAiData(bool) override {}
    void pFrPrintForYbz(const QString&, const QString&, const QString&, const QString&) override {}
    void pSensorTare() override {}
    void pShowBackOffice() override {
        fShowFrame(famOption, window);
        famOption->famOptionInt();
    }
    void pReturnToSales(QWidget* from) override { pReturnFrame(from, famAI); }
    void pOpenLabelDesigner() override {}
    void pShowScaleLink() override {}
    void pCloseStation() override {}
};

void settle(int ms = 60) {
    PictureCache::instance()->waitIdle(3000);
    QTest::qWait(ms);
    PictureCache::instance()->waitIdle(3000);
    QApplication::processEvents();
}

template <class T> T* find(QWidget* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}

void clickButton(QWidget* root, const char* name) {
    if (auto* b = find<QPushButton>(root, name))
        QTest::mouseClick(b, Qt::LeftButton);
}

void tapProduct(QWidget* root, const char* list, int row) {
    if (auto* v = find<ProductListView>(root, list))
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->entryRect(row).center());
}

void pressKey(QWidget* root, const char* grid, const QString& caption) {
    if (auto* g = find<KeyGrid>(root, grid))
        if (QPushButton* b = g->key(caption))
            QTest::mouseClick(b, Qt::LeftButton);
}

QStringList someProductCodes(int n) {
    QStringList codes;
    for (const QSqlRecord& r : Catalogue::select(CatalogueSql::productsByClass(u"00"_s))) {
        codes << Catalogue::text(r, "pro_id");
        if (codes.size() == n)
            break;
    }
    Catalogue::close();
    return codes;
}

// One picture: a name and what to do on a fresh window to reach the state it shows.
struct Shot {
    QString name;
    std::function<void(QWidget* window)> arrange;
};

QList<Shot> shots() {
    QList<Shot> list;
    list.append({u"sales-idle"_s, [](QWidget*) {}});
    list.append({u"sales-proposals"_s, [](QWidget*) {
                     famAI->setWeightText(u"0.856"_s);
                     QStringList items;
                     for (const QString& c : someProductCodes(6))
                         items << u"{\"code\":\""_s + c + u"\"}"_s;
                     famAI->pFrmAiSelProShowPro(u'[' + items.join(u',') + u']');
                 }});
    list.append({u"sales-search-keyboard"_s, [](QWidget*) {
                     clickButton(famAI, "btnSearch");
                     pressKey(famAI, "lvKey", u"P"_s);
                 }});
    list.append({u"sales-class-products"_s, [](QWidget*) {
                     famAI->setWeightTitle(u"不稳"_s);
                     famAI->setWeightText(u"1.205"_s);
                     famAI->pFrmAiSelProShowPro(u"[]"_s);
                     // The first real class after the root that holds products.
                     auto* strip = find<QListWidget>(famAI, "lsbBigCls");
                     auto* products = find<ProductListView>(famAI, "lvClsPro");
                     for (int row = 2; strip && products && row < strip->count(); ++row) {
                         strip->scrollToItem(strip->item(row));
                         QTest::mouseClick(strip->viewport(), Qt::LeftButton, {},
                                           strip->visualItemRect(strip->item(row)).center());
                         if (products->products()->rowCount() > 0)
                             break;
                     }
                 }});
    list.append({u"sales-price-editor"_s, [](QWidget*) {
                     famAI->setWeightText(u"0.375"_s);
                     clickButton(famAI, "btnGj");
                     tapProduct(famAI, "lvClsPro", 1);
                 }});
    list.append({u"sales-toast"_s, [](QWidget* w) {
                     w->setProperty("tkMainWindow", true); // the toast finds the window by it
                     fShowMsg(0, u"未开启AI识别功能"_s);
                 }});
    // Further screens: add a line per screen here (create it with fShowFrame, then its Int).
    list.append({u"backoffice"_s, [](QWidget* w) {
                     fShowFrame(famOption, w);
                     famOption->famOptionInt();
                 }});
    list.append({u"scale-link"_s, [](QWidget* w) {
                     fShowFrame(famTmcServer, w);
                     famTmcServer->pSetPort(0); // never take the station's real port for a picture
                     famTmcServer->famTmcServerInt();
                 }});
    list.append({u"cloud-pictures"_s, [](QWidget* w) {
                     fShowFrame(famOption, w);
                     famOption->famOptionInt();
                     fShowFrame(famImgSel, w);
                     famImgSel->famImgSel_Int(u"famOption_ProImg"_s);
                 }});
    return list;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: tk-screenshots <station folder> <output folder>\n");
        return 2;
    }
    const QString station = QDir(QString(args[1]).replace(u'\\', u'/')).absolutePath() + u'/';
    const QString db = station + u"KAVRIX/Data/tarkelin.db"_s;
    if (!QFileInfo::exists(db)) {
        std::fprintf(stderr, "tk-screenshots: %s has no catalogue; lay one out with tk-demo-station first\n",
                     qPrintable(station));
        return 1;
    }
    const QString out = QDir(args[2]).absolutePath() + u'/';
    QDir().mkpath(out);

    pApplyLook(app);
    pSetAppFolder(station);
    Catalogue::setDatabasePath(db);
    uGlobal::AI_YN = u"Y"_s;

    ShotHost host;
    pSetStation(&host);
    int failures = 0;
    for (const QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
        for (const Shot& shot : shots()) {
            // A fresh window per picture: every frame starts as the station starts it.
            auto window = std::make_unique<QWidget>();
            window->setObjectName(u"frmMain"_s);
            window->setWindowTitle(u"Lumora"_s);
            window->resize(size);
            window->show();
            host.window = window.get();
            fShowFrame(famAI, window.get());
            famAI->famAIInt();
            settle();
            shot.arrange(window.get());
            settle(150);
            const QString file =
                out + QStringLiteral("%1x%2-%3.png").arg(size.width()).arg(size.height()).arg(shot.name);
            if (!window->grab().save(file)) {
                std::fprintf(stderr, "tk-screenshots: cannot write %s\n", qPrintable(file));
                ++failures;
            } else {
                std::printf("%s\n", qPrintable(file));
            }
            window.reset();
        }
    }
    pSetStation(nullptr);
    return failures ? 1 : 0;
}
