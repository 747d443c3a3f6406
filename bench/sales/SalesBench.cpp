// Figures of the sales screen with a large catalogue (10,000 products, 10,000 pictures):
//   bench_sales [station folder]
// - search: from a key press on the letter keyboard to the result list drawn with the pictures
//   of its visible rows (median and 95th percentile, picture cache warm and cold);
// - a recognition reply of 10 proposals shown (price set, both lists filled, drawn);
// - resident memory after 500 and after 1,000 searches.
// Without a folder a temporary station is laid out (takes a while: 10,000 pictures are drawn).

#include "base/AppFolder.h"
#include "base/DateText.h"
#include "base/StationSettings.h"
#include "base/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/Install.h"
#include "catalogue/Pym.h"
#include "sales/PictureCache.h"
#include "sales/ProductListView.h"
#include "sales/SaleProductDelegate.h"
#include "sales/SaleProductModel.h"
#include "sales/SaleRows.h"
#include "sales/TfamAI.h"
#include "support/RecordingStation.h"
#include "ui/Frames.h"
#include "ui/KeyGrid.h"
#include "ui/Look.h"
#include "ui/StationHost.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Sets the catalogue size, the number of pictures drawn and the range the recognition reply draws
// its codes from (100000 to 109999).
constexpr int kProducts = 10000;

// Deterministic for each index: the generator is seeded from i, so layOut gets the same name for
// the catalogue row and for the picture file, which must match. The name has 2 to 4 characters,
// because bounded(3) yields 0 to 2, and the index is appended to keep names unique; for example, i
// = 5 gives two to four characters followed by "5".
QString productName(int i) {
    static const QString chars =
        u"苹果香蕉橙梨桃李杏葡萄西瓜菠萝芒莓樱柚柿枣榴莲白菜青椒土豆茄子黄瓜番茄鸡鸭鱼牛羊猪排骨卤熟"_s;
    // The multiplication wraps in quint32, so every index still gives a valid seed.
    QRandomGenerator rng(quint32(i) * 2654435761u);
    QString name;
    const int len = 2 + int(rng.bounded(3));
    for (int k = 0; k < len; ++k)
        name += chars.at(int(rng.bounded(chars.size())));
    return name + QString::number(i);
}

// Lays out a station with kProducts products and a picture for each.
bool layOut(const QString& folder) {
    setAppFolder(folder);
    const QString db = fGetAppPath(u"KAVRIX/Data"_s) + u"tarkelin.db"_s;
    const QString pictures = fGetAppPath(u"KAVRIX/商品图片"_s);
    // An existing database is taken as a station already laid out, so a folder passed on the
    // command line is reused without drawing the pictures again.
    if (QFileInfo::exists(db))
        return true;
    // createCatalogue reports failure as non-empty text.
    if (!createCatalogue(db).isEmpty())
        return false;
    Catalogue::setDatabasePath(db);
    std::printf("laying out %d products and pictures in %s ...\n", kProducts, qPrintable(folder));
    std::fflush(stdout);
    Catalogue::Operation op;
    // Everything is added in one transaction. Class "00" holds every product and classes "0001" to
    // "0008" take the products in turn. For example, i = 57 gets code 100057, class "0002" and
    // price "8.5", because 1 + 57 % 8 = 2 and 1 + 57 % 50 = 8.
    Catalogue::inTransaction([&] {
        Catalogue::addClass({u"00"_s, u"全部商品"_s, u"00"_s, u"0"_s, nowText()});
        for (int c = 1; c <= 8; ++c)
            Catalogue::addClass(
                {u"000"_s + QString::number(c), u"分类"_s + QString::number(c), u"00"_s, u"99"_s, nowText()});
        for (int i = 0; i < kProducts; ++i) {
            const QString name = productName(i);
            Catalogue::addProduct({QString::number(100000 + i), name, pymOfName(name),
                                   u"000"_s + QString::number(1 + i % 8),
                                   QString::number(1 + i % 50) + u".5"_s, u"kg"_s, u"99"_s, nowText()});
        }
    });
    // The pictures are drawn after the transaction has ended. The hue (i * 37) % 360 varies from
    // one picture to the next (i = 10 gives 10), and a failed save abandons the layout.
    for (int i = 0; i < kProducts; ++i) {
        QImage img(240, 240, QImage::Format_RGB32);
        img.fill(QColor::fromHsv((i * 37) % 360, 90, 235));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor::fromHsv((i * 37) % 360, 160, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(40, 40, 160, 160);
        p.end();
        if (!img.save(pictures + productName(i) + u".png"_s))
            return false;
    }
    return true;
}

// Returns the VmRSS value in kB: "VmRSS:   12345 kB" gives 12345. It returns -1 if the file cannot
// be read or has no such line.
qint64 residentKb() {
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The list drawn with every visible row's picture in place.
void drawnWithPictures(QWidget* view) {
    // The first repaint may leave picture loads pending in the cache. In that case it waits up to
    // 5 s and repaints again, so a timed press includes drawing the pictures.
    view->repaint();
    if (PictureCache::instance()->pendingCount() > 0) {
        PictureCache::instance()->waitIdle(5000);
        view->repaint();
    }
}

struct Stats {
    double median;
    double p95;
    double max;
};
// Takes the vector by value so the caller's order is left alone. It uses the nearest rank on index
// q*(n-1) rounded: with n = 250 and q = 0.95, 236.55 + 0.5 truncates to 237.
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.95), v.back()};
}

} // namespace

int main(int argc, char** argv) {
    // A platform already asked for in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    // The temporary directory is created either way but used only when no folder is given.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    if (!layOut(folder)) {
        std::fprintf(stderr, "cannot lay out the station in %s\n", qPrintable(folder));
        return 1;
    }
    applyLook(app);
    setAppFolder(folder);
    Catalogue::setDatabasePath(fGetAppPath(u"KAVRIX/Data"_s) + u"tarkelin.db"_s);
    setSetting(u"AI_YN"_s, u"Y"_s);

    {
        // Where the time of a full list goes: the statement, the rows, the entries.
        std::vector<double> sel;
        // Each sample includes closing the catalogue, so every round starts without an open
        // connection.
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer t;
            t.start();
            const auto rows = Catalogue::productsByClass(u"00"_s);
            Catalogue::close();
            sel.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::vector<double> streamed;
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer t;
            t.start();
            const auto rows = productEntries(SaleCatalogue().productsOfClass(u"00"_s));
            Catalogue::close();
            streamed.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("every product (%d rows): Catalogue::productsByClass %.2f ms, read into list entries "
                    "%.2f ms (medians)\n",
                    kProducts, stats(sel).median, stats(streamed).median);
    }

    RecordingStation host; // nothing is printed or sent
    host.sellResult = {};
    QWidget window;
    window.resize(1024, 768);
    window.show();
    host.shownOn = &window;
    setStation(&host);
    fShowFrame(famAI, &window);
    famAI->famAIInt();
    QApplication::processEvents();

    auto* search = famAI->findChild<QPushButton*>(u"btnSearch"_s);
    auto* keys = famAI->findChild<KeyGrid*>(u"lvKey"_s);
    auto* results = famAI->findChild<ProductListView*>(u"lvSearchPro"_s);
    // Enters search mode and draws the list once, so the first timed press does not also pay for
    // the initial draw.
    QTest::mouseClick(search, Qt::LeftButton);
    drawnWithPictures(results->viewport());

    // Typing sessions as a clerk types them: two or three letters, then "清空".
    const QStringList letters{u"Q"_s, u"W"_s, u"E"_s, u"R"_s, u"T"_s, u"Y"_s, u"U"_s, u"I"_s, u"O"_s,
                              u"A"_s, u"S"_s, u"D"_s, u"F"_s, u"G"_s, u"H"_s, u"J"_s, u"K"_s, u"L"_s,
                              u"Z"_s, u"X"_s, u"C"_s, u"V"_s, u"B"_s, u"N"_s, u"M"_s, u"P"_s};
    QRandomGenerator rng(42);
    // typed counts the letters since the last clear. The threshold of 2 or 3 is drawn again on
    // every call: with typed = 2, drawing 0 gives "清空" and drawing 1 gives one more letter.
    auto nextKey = [&, typed = 0]() mutable {
        if (typed >= 2 + int(rng.bounded(2))) {
            typed = 0;
            return u"清空"_s;
        }
        ++typed;
        return letters.at(int(rng.bounded(letters.size())));
    };
    auto press = [&](const QString& k) {
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(keys->key(k), Qt::LeftButton);
        drawnWithPictures(results->viewport());
        return double(t.nsecsElapsed()) / 1e6;
    };

    std::vector<double> warm;
    std::vector<double> cold;
    std::vector<double> clearKey;
    qint64 rss500 = 0;
    // Every fourth press (i = 4, 8, …) empties the picture cache first, so 250 presses are cold
    // and 750 warm. Clear presses land in either group and are also kept apart in clearKey.
    for (int i = 1; i <= 1000; ++i) {
        const QString k = nextKey();
        if (i % 4 == 0)
            PictureCache::instance()->clear();
        const double ms = press(k);
        (i % 4 == 0 ? cold : warm).push_back(ms);
        if (k == u"清空"_s)
            clearKey.push_back(ms);
        // Memory is sampled halfway, so the later reading shows the growth over the second 500
        // presses.
        if (i == 500)
            rss500 = residentKb();
    }
    const qint64 rss1000 = residentKb();

    const Stats w = stats(warm);
    const Stats c = stats(cold);
    // The combined figure pools warm and cold presses into one sorted set.
    const Stats all = stats([&] {
        std::vector<double> v = warm;
        v.insert(v.end(), cold.begin(), cold.end());
        return v;
    }());
    const Stats cl = stats(clearKey);
    std::printf("search key to list drawn with pictures (%d products, 1024x768)\n", kProducts);
    std::printf("  all presses     n=%4zu  median %6.2f ms  p95 %6.2f ms  max %6.2f ms\n",
                warm.size() + cold.size(), all.median, all.p95, all.max);
    std::printf("  warm cache      n=%4zu  median %6.2f ms  p95 %6.2f ms  max %6.2f ms\n", warm.size(),
                w.median, w.p95, w.max);
    std::printf("  cold cache      n=%4zu  median %6.2f ms  p95 %6.2f ms  max %6.2f ms\n", cold.size(),
                c.median, c.p95, c.max);
    std::printf("  清空 (all rows)  n=%4zu  median %6.2f ms  p95 %6.2f ms  max %6.2f ms\n", clearKey.size(),
                cl.median, cl.p95, cl.max);
    std::printf("resident memory: after 500 searches %lld kB, after 1000 searches %lld kB (growth %lld kB)\n",
                rss500, rss1000, rss1000 - rss500);

    // Recognition reply of 10 proposals.
    QTest::mouseClick(search, Qt::LeftButton); // back to class browsing
    // A reading of 0.800 is shown first, so the replies that follow are shown against a weight.
    famAI->showReading({QString(), u"0.800"_s, Fixed::fromText(u"0.8"), true});
    auto* sb = famAI->findChild<ProductListView*>(u"lvSbPro"_s);
    auto* cls = famAI->findChild<ProductListView*>(u"lvClsPro"_s);
    std::vector<double> reply;
    std::vector<double> replyDrawn;
    // Each of the 200 replies is a JSON array of 10 objects such as {"code":"100123"}. The codes
    // are drawn at random from the catalogue's range, so a reply may repeat a code.
    for (int r = 0; r < 200; ++r) {
        QStringList items;
        for (int k = 0; k < 10; ++k)
            items << u"{\"code\":\""_s + QString::number(100000 + int(rng.bounded(kProducts))) + u"\"}"_s;
        const QString json = u'[' + items.join(u',') + u']';
        QElapsedTimer t;
        t.start();
        famAI->pFrmAiSelProShowPro(json);
        // The same timer keeps running. The first figure ends when the reply has been handled, and
        // the second also includes repainting both lists.
        reply.push_back(double(t.nsecsElapsed()) / 1e6);
        sb->viewport()->repaint();
        cls->viewport()->repaint();
        replyDrawn.push_back(double(t.nsecsElapsed()) / 1e6);
        // Pending picture loads finish outside the timed span, so they do not spill into the next
        // reply.
        PictureCache::instance()->waitIdle(5000);
    }
    const Stats rp = stats(reply);
    const Stats rd = stats(replyDrawn);
    std::printf(
        "recognition reply of 10 proposals: shown (price, lists) median %.2f ms p95 %.2f ms max %.2f ms; "
        "with both lists drawn median %.2f ms p95 %.2f ms\n",
        rp.median, rp.p95, rp.max, rd.median, rd.p95);
    // The station is cleared before famAI is deleted, because host is local and is destroyed when
    // main returns.
    setStation(nullptr);
    delete famAI;
    return 0;
}
