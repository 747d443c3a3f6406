/*
 * Tests how a product's picture file is chosen and how the picture cache decodes, sizes, bounds
 * and refreshes it. The fixture fills a fresh temporary folder with PNG and JPG images, an empty
 * file, a one-byte file, a subfolder and a file named by product code. The first test checks
 * proPicturePath directly against a table of cases. The other tests go through the load helper,
 * which asks the shared cache and waits for it when the answer is not yet known.
 */
#include "sales/PictureCache.h"
#include "sales/ProductListView.h"
#include "sales/SaleProductDelegate.h"
#include "sales/SaleProductModel.h"
#include "sales/SalesRules.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using SalesRules::proPicturePath;

namespace {
void writeImage(const QString& path, QSize size, const char* format) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    // An ASSERT inside a void helper returns only from the helper, so a failed save does not stop
    // the calling test on its own.
    ASSERT_TRUE(img.save(path, format)) << path.toStdString();
}
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class Pictures : public ::testing::Test {
protected:
    void SetUp() override {
        folder = dir.path() + u'/';
        writeImage(folder + u"苹果.png"_s, {40, 30}, "PNG");
        writeImage(folder + u"苹果.jpg"_s, {40, 30}, "JPG");
        writeImage(folder + u"葡萄.jpg"_s, {40, 30}, "JPG");
        writeImage(folder + u"无图.png"_s, {20, 20}, "PNG");
        writeImage(folder + u"大图.png"_s, {1600, 1200}, "PNG");
        writeBytes(folder + u"空.png"_s, {});
        writeBytes(folder + u"一字节.png"_s, "x");
        QDir().mkpath(folder + u"sub"_s);
        writeImage(folder + u"sub/藏.png"_s, {10, 10}, "PNG");
        writeImage(folder + u"000123.jpg"_s, {40, 30}, "JPG"); // stored by code, as the back office does
    }
    // Returns the image once the cache reports it as known, asking a second time after waiting up
    // to 5000 ms for the cache to go idle. The image may still be null, which the broken-file
    // cases rely on.
    QImage load(const QString& name, const QString& fallback) {
        PictureCache* cache = PictureCache::instance();
        PictureCache::Lookup first = cache->picture(folder, QString(), name, fallback);
        if (!first.known) {
            EXPECT_TRUE(cache->waitIdle(5000));
            first = cache->picture(folder, QString(), name, fallback);
        }
        EXPECT_TRUE(first.known) << name.toStdString();
        return first.image;
    }
    QTemporaryDir dir;
    QString folder;
};
} // namespace

TEST_F(Pictures, LookupPrefersPngThenJpgThenTheFallback) {
    const struct {
        const char16_t* code;
        const char16_t* name;
        const char16_t* fallback;
        const char16_t* expected; // file name inside the folder, empty for none
    } cases[] = {
        {u"", u"苹果", u"无图.png", u"苹果.png"},
        {u"", u"葡萄", u"无图.png", u"葡萄.jpg"},
        {u"", u"香蕉", u"无图.png", u"无图.png"},
        {u"", u"香蕉", u"默认图片请勿删除.png", u""},
        {u"", u"sub/藏", u"无图.png", u"无图.png"}, // a name never reaches into other folders
        {u"", u"../苹果", u"无图.png", u"无图.png"},
        {u"", u"", u"无图.png", u"无图.png"},
        // The code comes first: the back office names the file after it.
        {u"000123", u"苹果", u"无图.png", u"000123.jpg"},
        {u"000999", u"苹果", u"无图.png", u"苹果.png"},
        {u"../000123", u"香蕉", u"无图.png", u"无图.png"},
    };
    // An empty expected entry means no file at all, so the path must be an empty QString rather
    // than the bare folder.
    for (const auto& c : cases) {
        const QString expected = QString::fromUtf16(c.expected);
        EXPECT_EQ(proPicturePath(folder, QString::fromUtf16(c.code), QString::fromUtf16(c.name),
                                 QString::fromUtf16(c.fallback)),
                  expected.isEmpty() ? QString() : folder + expected)
            << QString::fromUtf16(c.name).toStdString();
    }
}

TEST_F(Pictures, CacheDecodesScaledAndTurnsBrokenFilesIntoNoPicture) {
    const QImage apple = load(u"苹果"_s, u"无图.png"_s);
    EXPECT_EQ(apple.size(), QSize(40, 30));
    const QImage big = load(u"大图"_s, u"无图.png"_s);
    // A 1600×1200 picture must come back scaled to fit the picture box in both directions, and
    // still decoded.
    EXPECT_LE(big.width(), PictureCache::pictureBox().width());
    EXPECT_LE(big.height(), PictureCache::pictureBox().height());
    EXPECT_FALSE(big.isNull());
    // A broken picture of the product's own does not fall back: the file exists, it just shows nothing.
    EXPECT_TRUE(load(u"空"_s, u"无图.png"_s).isNull());
    EXPECT_TRUE(load(u"一字节"_s, u"无图.png"_s).isNull());
    // Neither the name nor the fallback exists, so the lookup is known but holds no image.
    EXPECT_TRUE(load(u"没有"_s, u"也没有.png"_s).isNull());
}

TEST_F(Pictures, CacheStaysWithinItsBudget) {
    PictureCache* cache = PictureCache::instance();
    const qint64 before = cache->capacityBytes();
    cache->clear();
    // 3 × 360 × 270 × 4 = 1,166,400 bytes, room for three 360×270 images at four bytes per pixel.
    // Twelve 800×600 loads then check that usedBytes never passes this after any single load.
    cache->setCapacityBytes(3 * 360 * 270 * 4);
    for (int i = 0; i < 12; ++i) {
        const QString name = u"p"_s + QString::number(i);
        writeImage(folder + name + u".png"_s, {800, 600}, "PNG");
        load(name, u"无图.png"_s);
        EXPECT_LE(cache->usedBytes(), cache->capacityBytes());
    }
    // The old capacity is put back for later tests, but the cleared contents are not.
    cache->setCapacityBytes(before);
}

TEST_F(Pictures, AReplacedPictureIsReadAgain) {
    const QImage a = load(u"葡萄"_s, u"无图.png"_s);
    ASSERT_EQ(a.size(), QSize(40, 30));
    QFile::remove(folder + u"葡萄.jpg"_s);
    writeImage(folder + u"葡萄.png"_s, {50, 50}, "PNG");
    // The folder watcher forgets what it held once the folder changes.
    QImage b;
    // Polls at most 100 times, each allowing up to 20 ms of event processing, until the 50×50 PNG
    // replaces the deleted 40×30 JPG.
    for (int i = 0; i < 100 && b.size() != QSize(50, 50); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        b = load(u"葡萄"_s, u"无图.png"_s);
    }
    EXPECT_EQ(b.size(), QSize(50, 50));
}
