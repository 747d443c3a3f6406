// Renders every screen of the station to PNG at 1024 x 768 and 1920 x 1080, so that the screens
// can be looked at without a display:
//   tk-screenshots <station folder> <output folder>
// The station folder is one laid out by tk-demo-station (catalogue, pictures).

#include "backoffice/ProductsPage.h"
#include "backoffice/TfamImgSel.h"
#include "backoffice/TfamOption.h"
#include "backoffice/TfamTmcServer.h"
#include "base/AppFolder.h"
#include "base/Messages.h"
#include "base/PinGate.h"
#include "base/StationSettings.h"
#include "base/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"
#include "customer/TfrmCustomer.h"
#include "designer/LabelDesigner.h"
#include "journal/SaleJournal.h"
#include "labels/LabelExpr.h"
#include "sales/PictureCache.h"
#include "sales/ProductListView.h"
#include "sales/SaleProductDelegate.h"
#include "sales/SaleProductModel.h"
#include "sales/TfamAI.h"
#include "sales/TfamProEdit.h"
#include "support/RecordingStation.h"
#include "ui/Frames.h"
#include "ui/KeyGrid.h"
#include "ui/Look.h"
#include "ui/PinPad.h"
#include "ui/StationHost.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Waits up to 3000 ms for the picture cache to finish, runs the event loop for ms, then waits for
// the cache again. The second wait catches picture loads queued by events that ran during the
// pause. A final processEvents lets those pictures reach the widgets before anything is grabbed.
void settle(int ms = 60) {
    PictureCache::instance()->waitIdle(3000);
    QTest::qWait(ms);
    PictureCache::instance()->waitIdle(3000);
    QApplication::processEvents();
}

// Searches every descendant of root by object name. It returns null when nothing matches, and the
// helpers below then quietly do nothing, so a renamed widget yields an unchanged picture rather
// than a failure.
template <class T> T* find(QWidget* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}

void clickButton(QWidget* root, const char* name) {
    if (auto* b = find<QPushButton>(root, name))
        QTest::mouseClick(b, Qt::LeftButton);
}

// Clicks the viewport, not the view itself, at the centre of the entry's rectangle. That rectangle
// is given in viewport coordinates.
void tapProduct(QWidget* root, const char* list, int row) {
    if (auto* v = find<ProductListView>(root, list))
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->entryRect(row).center());
}

// The key is looked up by its caption, so a grid that has no key labelled caption receives no
// click.
void pressKey(QWidget* root, const char* grid, const QString& caption) {
    if (auto* g = find<KeyGrid>(root, grid))
        if (QPushButton* b = g->key(caption))
            QTest::mouseClick(b, Qt::LeftButton);
}

// Takes the first n codes of class "00" in catalogue order, trimmed, and may return fewer if the
// class is smaller. The catalogue is closed after the read, as the products shot does after
// writing to it.
QStringList someProductCodes(int n) {
    QStringList codes;
    for (const ProductRow& r : Catalogue::productsByClass(u"00"_s)) {
        codes << r.code.trimmed();
        if (codes.size() == n)
            break;
    }
    Catalogue::close();
    return codes;
}

// One picture: a name and what to do on a fresh window to reach the state it shows.
struct Shot {
    // Becomes the tail of the file name, e.g. "sales-idle" in "1024x768-sales-idle.png".
    QString name;
    // Runs after famAI has been shown and initialised on the fresh window, and after the first
    // settle.
    std::function<void(QWidget* window)> arrange;
};

// A window of its own (the label designer) that a shot pictures instead of the main window.
QPointer<QWidget> shotWindow;

// The label designer on the station's template, with a sample product, over the main window.
struct DesignerShot {
    // Owns the loaded template; designer holds it by reference, so label must outlive designer.
    std::unique_ptr<LabelTemplate> label;
    LabelDataSet data;
    // ctx.data points into this struct's own data member, so the context is only valid while the
    // struct lives.
    LabelContext ctx;
    std::unique_ptr<LabelDesigner> designer;

    // Loads 预包装.fr3 from the station's print-format folder. On failure it prints the error and
    // returns with designer null and shotWindow unset. The designer shots then skip their work,
    // and the main window is pictured instead.
    void open(QWidget* window) {
        const QString path = fGetAppPath(u"KAVRIX/打印格式"_s) + u"预包装.fr3"_s;
        QString error;
        label = LabelTemplate::load(path, &error);
        if (!label) {
            std::fprintf(stderr, "tk-screenshots: %s: %s\n", qPrintable(path), qPrintable(error));
            return;
        }
        data.fields = {u"pro_id"_s, u"pro_name"_s, u"sale_price"_s, u"pro_unit"_s};
        data.rows = {{u"123"_s, u"苹果"_s, 12.8, u"kg"_s}};
        ctx.data = &data;
        // Each value goes through LabelExpr::quote before insertion. The variables therefore hold
        // quoted expressions rather than bare text.
        const QList<std::pair<QString, QString>> values = {{u"单位"_s, u"kg"_s},
                                                           {u"重量"_s, u"0.375"_s},
                                                           {u"单价"_s, u"12.8"_s},
                                                           {u"金额"_s, u"4.8"_s},
                                                           {u"金额码"_s, u"200012300480"_s}};
        for (const auto& [name, value] : values)
            ctx.variables.insert(name, LabelExpr::quote(value));
        designer = std::make_unique<LabelDesigner>(*label, ctx, path, window);
        designer->show();
        // Makes main picture the designer rather than the main window.
        shotWindow = designer.get();
    }
    void close() {
        designer.reset(); // before the template it edits
        label.reset();
    }
};
// A single instance shared by both designer shots. It is opened inside a shot and closed by main
// after each grab.
DesignerShot designerShot;

// List order is the order of the pictures within each size. main calls this once per size, so the
// lambdas run twice each.
QList<Shot> shots() {
    QList<Shot> list;
    list.append({u"sales-idle"_s, [](QWidget*) {}});
    list.append({u"sales-proposals"_s, [](QWidget*) {
                     famAI->showReading({{}, u"0.856"_s, Fixed::fromText(u"0.856"), true});
                     QStringList items;
                     for (const QString& c : someProductCodes(6))
                         items << u"{\"code\":\""_s + c + u"\"}"_s;
                     // With codes "101" and "102" this builds [{"code":"101"},{"code":"102"}], the
                     // JSON array the proposals view reads.
                     famAI->pFrmAiSelProShowPro(u'[' + items.join(u',') + u']');
                 }});
    list.append({u"sales-search-keyboard"_s, [](QWidget*) {
                     clickButton(famAI, "btnSearch");
                     pressKey(famAI, "lvKey", u"P"_s);
                 }});
    list.append({u"sales-class-products"_s, [](QWidget*) {
                     famAI->showReading({u"不稳"_s, u"1.205"_s, Fixed::fromText(u"1.205")});
                     famAI->pFrmAiSelProShowPro(u"[]"_s);
                     // The first real class after the root that holds products.
                     auto* strip = find<QListWidget>(famAI, "lsbBigCls");
                     auto* products = find<ProductListView>(famAI, "lvClsPro");
                     // Starts at row 2 of the class strip and clicks one class after another,
                     // stopping at the first that fills lvClsPro. If none does, the last class
                     // tried stays selected.
                     for (int row = 2; strip && products && row < strip->count(); ++row) {
                         strip->scrollToItem(strip->item(row));
                         QTest::mouseClick(strip->viewport(), Qt::LeftButton, {},
                                           strip->visualItemRect(strip->item(row)).center());
                         // products() is the view's model; a row count of zero means the clicked
                         // class shows no products.
                         if (products->products()->rowCount() > 0)
                             break;
                     }
                 }});
    list.append({u"sales-price-editor"_s, [](QWidget*) {
                     famAI->showReading({{}, u"0.375"_s, Fixed::fromText(u"0.375"), true});
                     // Presses the price-editor button before tapping the second product, so the
                     // tap opens the editor rather than selling.
                     clickButton(famAI, "btnGj");
                     tapProduct(famAI, "lvClsPro", 1);
                 }});
    // The scale's cable pulled: the weight is dashes under "未连接", and taps print nothing.
    list.append({u"sales-scale-lost"_s, [](QWidget*) {
                     famAI->showReading({u"未连接"_s, u"----"_s, {}, false, false});
                 }});
    // Goods past the scale's range: "超载" where the weight stands, and taps refused.
    list.append({u"sales-overload"_s, [](QWidget*) {
                     famAI->showReading({u"超载"_s, u"超载"_s, Fixed::fromInt(35), false, false});
                 }});
    // A bowl tared: the net weight under "净重" and the tare beneath it.
    list.append({u"sales-tare"_s, [](QWidget*) {
                     // tareKg has no place among the braced values, so it is set after
                     // construction.
                     WeightReading r{u"净重"_s, u"0.375"_s, Fixed::fromText(u"0.375"), true};
                     r.tareKg = Fixed::fromText(u"0.2");
                     famAI->showReading(r);
                 }});
    // Pre-packing: the run's product and how far the run got.
    list.append({u"sales-prepack"_s, [](QWidget*) {
                     clickButton(famAI, "btnYbz");
                     tapProduct(famAI, "lvClsPro", 0);
                 }});
    // A service that has learned nothing yet: the first class stands in for the proposals.
    list.append({u"sales-first-day"_s, [](QWidget*) {
                     famAI->showReading({{}, u"0.642"_s, Fixed::fromText(u"0.642"), true});
                     famAI->pFrmAiSelProShowPro(u"[]"_s);
                 }});
    // 公斤转市斤: weight and unit price per 斤, the amount per kilogram.
    list.append({u"sales-jin"_s, [](QWidget*) {
                     // The setting is changed before backToFront and showReading so both run with
                     // it in effect. main sets it back to "N" before the next shot.
                     setSetting(u"KG_TO_G"_s, u"Y"_s);
                     famAI->backToFront();
                     // The text shows 斤 while the Fixed value stays in kilograms: 0.856 kg × 2 =
                     // 1.712 斤.
                     famAI->showReading({{}, u"1.712"_s, Fixed::fromText(u"0.856"), true}); // 斤
                     QStringList items;
                     for (const QString& c : someProductCodes(3))
                         items << u"{\"code\":\""_s + c + u"\"}"_s;
                     famAI->pFrmAiSelProShowPro(u'[' + items.join(u',') + u']');
                 }});
    // The last labels beside the title, one of them tapped: reprint or void. The rows go into the
    // pictured station's own journal.
    list.append({u"sales-last-labels"_s, [](QWidget*) {
                     SaleJournal& journal = SaleJournal::station();
                     const QStringList names = {u"红富士苹果"_s, u"香蕉"_s, u"砂糖橘"_s};
                     // Adds rows only while the journal lists fewer than three last labels, and at
                     // most three. On the second screen size, or a rerun on the same station
                     // folder, nothing more is written.
                     for (int i = 0; i < 3 && journal.lastLabels(3).size() < 3; ++i) {
                         JournalRow r;
                         r.proId = QString::number(i + 1);
                         r.proName = names[i];
                         r.unit = u"kg"_s;
                         r.weight = u"0.856"_s;
                         r.unitPrice = u"12.8"_s;
                         // 0.856 kg × 12.8 = 10.9568, shown rounded to 10.96.
                         r.amount = u"10.96"_s;
                         r.source = u"list"_s;
                         r.status = u"printed"_s;
                         QString error;
                         // A failed begin is ignored; the strip then simply shows fewer labels.
                         journal.begin(r, &error);
                     }
                     // Refills the strip from the journal just written, then clicks the first
                     // entry to open its reprint-or-void choice.
                     famAI->fillLastLabels();
                     auto* strip = find<QListWidget>(famAI, "lvLastLabels");
                     if (strip && strip->count() > 0)
                         QTest::mouseClick(strip->viewport(), Qt::LeftButton, {},
                                           strip->visualItemRect(strip->item(0)).center());
                 }});
    list.append({u"sales-toast"_s, [](QWidget* w) {
                     setMainWindow(w); // toasts show on it
                     fShowMsg(0, u"未开启AI识别功能"_s);
                 }});
    // Further screens: add a line per screen here (create it with fShowFrame, then its Int).
    list.append({u"backoffice"_s, [](QWidget* w) {
                     fShowFrame(famOption, w);
                     famOption->famOptionInt();
                 }});
    // The products page with a product in the editor, then its label-scale fields.
    for (const bool scaleTab : {false, true}) {
        list.append(
            {scaleTab ? u"backoffice-products-scale"_s : u"backoffice-products"_s, [scaleTab](QWidget* w) {
                 // Writes the sample PLU fields into the catalogue database of the station folder
                 // itself, on the first product of class "00". If that class is empty, the editor
                 // shows whatever product comes first.
                 const QStringList codes = someProductCodes(1);
                 if (!codes.isEmpty()) {
                     PluFields plu;
                     plu.itemCode = u"0001234"_s;
                     plu.weighMode = PluFields::FixedWeight;
                     plu.shelfDays = 3;
                     plu.department = u"05"_s;
                     plu.ean13 = u"6901234567892"_s;
                     plu.tareGrams = 15;
                     plu.labelNo = 2;
                     plu.markdown = PluFields::TimedChangeable;
                     plu.periods[0] = {17, 20, 30};
                     plu.periods[1] = {20, 24, 50};
                     plu.name2 = u"产地：山东烟台"_s;
                     Catalogue::setPluFields(codes.first(), plu);
                     Catalogue::close();
                 }
                 fShowFrame(famOption, w);
                 famOption->famOptionInt();
                 clickButton(famOption, "btnSpGl");
                 // Selects the first product in the page's list, which loads it into the editor.
                 famOption->productsPage()->lsbProClickItem(0);
                 if (scaleTab)
                     if (auto* tabs = find<QTabWidget>(famOption, "pgProEdit"))
                         tabs->setCurrentIndex(1);
             }});
    }
    list.append({u"backoffice-sales-stat"_s, [](QWidget* w) {
                     fShowFrame(famOption, w);
                     famOption->famOptionInt();
                     clickButton(famOption, "btnXsTj");
                 }});
    list.append({u"backoffice-functions"_s, [](QWidget* w) {
                     fShowFrame(famOption, w);
                     famOption->famOptionInt();
                     famOption->btnGdGnClick();
                 }});
    list.append({u"backoffice-parameters"_s, [](QWidget* w) {
                     fShowFrame(famOption, w);
                     famOption->famOptionInt();
                     famOption->btnCsSzClick();
                 }});
    // The owner's keypad after one wrong PIN.
    list.append({u"pin-pad"_s, [](QWidget* w) {
                     // Sets the stored hash of PIN 2468 and resets the gate so no earlier attempts
                     // count. Entering 1357 and confirming makes one wrong try. The digit 2
                     // afterwards leaves one digit typed on the pad.
                     setSetting(u"ADMIN_PIN"_s, AdminPin::hash(u"2468"_s));
                     PinGate::instance().reset();
                     PinPad::askPin(w, u"请输入店主密码"_s, {});
                     if (auto* pad = w->findChild<PinPad*>(u"famPinPad"_s)) {
                         for (QChar d : u"1357"_s)
                             pad->digit(d);
                         pad->confirm();
                         pad->digit(u'2');
                     }
                     // Clears the PIN and gate after the pad is up, so later shots, and the second
                     // size, start without an owner PIN.
                     setSetting(u"ADMIN_PIN"_s, QString());
                     PinGate::instance().reset();
                 }});
    list.append({u"scale-link"_s, [](QWidget* w) {
                     fShowFrame(famTmcServer, w);
                     // setPort must come before the initialisation, which is where the server
                     // would otherwise bind its port.
                     famTmcServer->setPort(0); // never take the station's real port for a picture
                     famTmcServer->famTmcServerInt();
                 }});
    list.append({u"label-designer"_s, [](QWidget* w) {
                     designerShot.open(w);
                     if (LabelDesigner* d = designerShot.designer.get())
                         d->select(designerShot.label->findObject(u"proName"_s));
                 }});
    // An object dragged past the edge, then 关闭 with the change unsaved.
    list.append({u"label-designer-unsaved"_s, [](QWidget* w) {
                     designerShot.open(w);
                     LabelDesigner* d = designerShot.designer.get();
                     if (!d)
                         return;
                     // Moves proAmount 20 mm to the right as an undoable step named 移动. checkEdge
                     // then flags it past the edge, and actClose is triggered with the change
                     // unsaved.
                     if (FrNode* amount = designerShot.label->findObject(u"proAmount"_s)) {
                         d->select(amount);
                         QRectF g = d->geometryOf(amount);
                         g.translate(Length::mm(20).toUnits(), 0);
                         d->setGeometry(amount, g, -1, u"移动"_s);
                         d->checkEdge(amount);
                     }
                     if (QAction* close = d->findChild<QAction*>(u"actClose"_s))
                         close->trigger();
                 }});
    list.append({u"cloud-pictures"_s, [](QWidget* w) {
                     fShowFrame(famOption, w);
                     famOption->famOptionInt();
                     // famOption is shown and initialised first. The picture selector is then
                     // opened with the caller tag of the back office's product picture.
                     fShowFrame(famImgSel, w);
                     famImgSel->famImgSel_Int(u"famOption_ProImg"_s);
                 }});
    return list;
}

} // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform unless one is already chosen. This must happen before
    // QApplication is constructed, because the platform is picked then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: tk-screenshots <station folder> <output folder>\n");
        return 2;
    }
    // Backslashes become slashes, so a Windows-style folder is accepted. The trailing slash lets
    // sub-paths be appended directly.
    const QString station = QDir(QString(args[1]).replace(u'\\', u'/')).absolutePath() + u'/';
    const QString db = station + u"KAVRIX/Data/tarkelin.db"_s;
    if (!QFileInfo::exists(db)) {
        std::fprintf(stderr, "tk-screenshots: %s has no catalogue; lay one out with tk-demo-station first\n",
                     qPrintable(station));
        return 1;
    }
    // mkpath's result is not checked. If the folder cannot be made, every save below fails and is
    // counted.
    const QString out = QDir(args[2]).absolutePath() + u'/';
    QDir().mkpath(out);

    // The look, the app folder, the database and the AI setting all take effect before the first
    // frame is created.
    applyLook(app);
    setAppFolder(station);
    Catalogue::setDatabasePath(db);
    setSetting(u"AI_YN"_s, u"Y"_s);

    // The main window as far as the screens need one: nothing is printed or sent, the back office
    // and the sales screen are shown when asked for.
    RecordingStation host;
    // host stands in for the main window: an empty sell result, the back office on request, and a
    // return to famAI on leaving it.
    host.sellResult = {};
    host.onShowBackOffice = [&host] {
        fShowFrame(famOption, host.hostWindow());
        famOption->famOptionInt();
    };
    host.onReturnToSales = [](QWidget* from) { pReturnFrame(from, famAI); };
    // host is a local; setStation(nullptr) at the end clears the pointer before host goes out of
    // scope.
    setStation(&host);
    int failures = 0;
    // Every shot is taken at both sizes, giving two pictures per shot.
    for (const QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
        for (const Shot& shot : shots()) {
            // A fresh window per picture: every frame starts as the station starts it.
            setSetting(u"KG_TO_G"_s, u"N"_s); // each picture starts from the shop's usual settings
            auto window = std::make_unique<QWidget>();
            window->setObjectName(u"frmMain"_s);
            window->setWindowTitle(u"Lumora"_s);
            window->resize(size);
            window->show();
            // Tells host which window to report as its own for this picture.
            host.shownOn = window.get();
            fShowFrame(famAI, window.get());
            famAI->famAIInt();
            // Lets the sales screen finish its first load before the shot changes it. The longer
            // settle afterwards covers the shot's own reloads.
            settle();
            shot.arrange(window.get());
            settle(150);
            // E.g. out + "1920x1080-sales-tare.png".
            const QString file =
                out + QStringLiteral("%1x%2-%3.png").arg(size.width()).arg(size.height()).arg(shot.name);
            QWidget* pictured = shotWindow ? shotWindow.data() : window.get();
            // A failed save is reported and counted, and the loop goes on to the next shot.
            if (!pictured->grab().save(file)) {
                std::fprintf(stderr, "tk-screenshots: cannot write %s\n", qPrintable(file));
                ++failures;
            } else {
                std::printf("%s\n", qPrintable(file));
            }
            // The designer is destroyed first, while the window it was given still exists.
            // shotWindow is then cleared so the next shot pictures the main window.
            designerShot.close();
            shotWindow.clear();
            window.reset();
        }
    }
    // The customer's display, from a small panel to a large monitor: its three pages.
    for (const QSize size : {QSize(800, 480), QSize(1920, 1080)}) {
        // Loaded once per size and used by the "sale" page.
        const QImage picture(station + u"KAVRIX/商品图片/10001.png"_s);
        // The "sale" lambda captures picture by reference, which stays valid because the lambda
        // runs within this iteration.
        const std::pair<const char*, std::function<void(TfrmCustomer&)>> pages[] = {
            {"figures",
             [](TfrmCustomer& c) {
                 c.showFigures({u"重量"_s, u"1.256"_s, u"kg"_s, u"12.80"_s, u"元/kg"_s, u"16.08"_s,
                                Fixed::fromText(u"1.256"_s)});
             }},
            {"sale", [&picture](TfrmCustomer& c) { c.showSale(u"红富士苹果"_s, u"16.08"_s, picture); }},
            {"idle", [](TfrmCustomer&) {}},
        };
        for (const auto& [name, arrange] : pages) {
            // A fresh display per page, destroyed at the end of each iteration, so no page
            // inherits another's state.
            TfrmCustomer customer;
            customer.resize(size);
            customer.show();
            arrange(customer);
            settle();
            // E.g. "800x480-customer-figures.png".
            const QString file = out + QStringLiteral("%1x%2-customer-%3.png")
                                           .arg(size.width())
                                           .arg(size.height())
                                           .arg(QLatin1StringView(name));
            if (!customer.grab().save(file)) {
                std::fprintf(stderr, "tk-screenshots: cannot write %s\n", qPrintable(file));
                ++failures;
            } else {
                std::printf("%s\n", qPrintable(file));
            }
        }
    }
    setStation(nullptr);
    // Exits with 1 if any picture could not be written, 0 otherwise.
    return failures ? 1 : 0;
}
