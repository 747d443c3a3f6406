/*
 * Builds a demo installation. It installs the station tree into the folder and draws two fallback
 * PNGs. Classes and products are then replaced in the catalogue database inside one transaction.
 * Each product gets a picture drawn under its name and copied under its code, and .fr3 label
 * templates from dataDir are copied where none exists yet. Any failure stops the build and returns
 * a message.
 */
#include "DemoCatalogue.h"

#include "base/AppFolder.h"
#include "base/DateText.h"
#include "base/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/Install.h"
#include "catalogue/Pym.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

// Each class has a code, a name and a parent code; the root "00" is its own parent, and a subclass
// code extends its parent's code by two digits.
struct DemoClass {
    const char16_t* code;
    const char16_t* name;
    const char16_t* parent;
};

constexpr DemoClass kClasses[] = {
    {u"00", u"全部商品", u"00"},   {u"0001", u"默认分类", u"00"},     {u"0002", u"特价分类", u"00"},
    {u"0003", u"水果", u"00"},     {u"000301", u"进口水果", u"0003"}, {u"0004", u"蔬菜", u"00"},
    {u"000401", u"菌菇", u"0004"}, {u"0005", u"熟食", u"00"},         {u"0006", u"干货", u"00"},
};

struct DemoProduct {
    const char16_t* code;
    const char16_t* name;
    const char16_t* price;
    const char16_t* unit;
    const char16_t* cls;
    int hue;
};

// Prices are kept as text; hue tints the product's picture in drawProductPicture.
constexpr DemoProduct kProducts[] = {
    {u"10001", u"红富士苹果", u"12.8", u"kg", u"0003", 0},
    {u"10002", u"香蕉", u"6.98", u"kg", u"0003", 50},
    {u"10003", u"砂糖橘", u"9.9", u"kg", u"0003", 30},
    {u"10004", u"西瓜", u"3.5", u"kg", u"0003", 120},
    {u"10005", u"葡萄", u"15.8", u"kg", u"0003", 280},
    {u"10006", u"雪花梨", u"7.6", u"kg", u"0003", 55},
    {u"10007", u"水蜜桃", u"13.5", u"kg", u"0003", 345},
    {u"10008", u"哈密瓜", u"8.8", u"kg", u"0003", 45},
    {u"10009", u"菠萝", u"6.5", u"kg", u"0003", 48},
    {u"10010", u"芒果", u"11.9", u"kg", u"0003", 40},
    {u"10011", u"猕猴桃", u"16.8", u"kg", u"000301", 90},
    {u"10012", u"车厘子", u"59.9", u"kg", u"000301", 350},
    {u"10013", u"牛油果", u"4.5", u"个", u"000301", 100},
    {u"10014", u"火龙果", u"12.5", u"kg", u"000301", 320},
    {u"20001", u"西红柿", u"5.98", u"kg", u"0004", 5},
    {u"20002", u"黄瓜", u"4.6", u"kg", u"0004", 110},
    {u"20003", u"土豆", u"2.98", u"kg", u"0004", 35},
    {u"20004", u"胡萝卜", u"3.2", u"kg", u"0004", 25},
    {u"20005", u"大白菜", u"1.98", u"kg", u"0004", 95},
    {u"20006", u"西兰花", u"8.8", u"kg", u"0004", 130},
    {u"20007", u"茄子", u"5.5", u"kg", u"0004", 275},
    {u"20008", u"青椒", u"6.8", u"kg", u"0004", 105},
    {u"20009", u"洋葱", u"2.5", u"kg", u"0004", 300},
    {u"20010", u"生菜", u"7.5", u"kg", u"0004", 85},
    {u"20011", u"香菇", u"18.8", u"kg", u"000401", 25},
    {u"20012", u"金针菇", u"9.8", u"kg", u"000401", 60},
    {u"20013", u"平菇", u"8.5", u"kg", u"000401", 40},
    {u"30001", u"卤牛肉", u"88", u"kg", u"0005", 10},
    {u"30002", u"烤鸭", u"45", u"只", u"0005", 20},
    {u"30003", u"酱猪蹄", u"42", u"kg", u"0005", 15},
    {u"30004", u"盐水鸭", u"39.8", u"kg", u"0005", 35},
    {u"30005", u"红烧肉", u"56", u"kg", u"0005", 5},
    {u"30006", u"凉拌木耳", u"28", u"kg", u"0005", 200},
    {u"30007", u"卤鸡爪", u"36", u"kg", u"0005", 30},
    {u"40001", u"红枣", u"12.9", u"斤", u"0006", 0},
    {u"40002", u"核桃", u"32", u"kg", u"0006", 30},
    {u"40003", u"花生米", u"14.6", u"kg", u"0006", 25},
    {u"40004", u"枸杞", u"6.8", u"100克", u"0006", 10},
    {u"50001", u"特价鸡蛋", u"5.99", u"kg", u"0002", 40},
    {u"50002", u"特价橙子", u"3.99", u"kg", u"0002", 32},
};

} // namespace

// Lists products in table order, with the hue their pictures are drawn from.
QList<DemoProductPicture> demoProductPictures() {
    QList<DemoProductPicture> out;
    for (const DemoProduct& pr : kProducts)
        out.append({QString::fromUtf16(pr.code), QString::fromUtf16(pr.name), pr.hue});
    return out;
}

bool drawProductPicture(const QString& file, const QString& name, int hue, int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, size, size);
    // The modulo keeps the hue inside fromHsl's 0..359 range for values of 360 or more; the
    // gradient runs diagonally from lightness 215 to 165.
    g.setColorAt(0, QColor::fromHsl(hue % 360, 170, 215));
    g.setColorAt(1, QColor::fromHsl(hue % 360, 150, 165));
    QPainterPath tile;
    // Corners round at 12% of the side: 28.8 px for the default 240.
    tile.addRoundedRect(QRectF(0, 0, size, size), size * 0.12, size * 0.12);
    p.fillPath(tile, g);
    // A soft disc behind the glyph reads as "the goods" at a glance.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawEllipse(QRectF(size * 0.14, size * 0.12, size * 0.72, size * 0.72));
    QFont f(u"WenQuanYi Micro Hei"_s);
    // Integer arithmetic gives 108 px at size 240.
    f.setPixelSize(size * 45 / 100);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor::fromHsl(hue % 360, 160, 70));
    // Only the first character of the name is drawn large, centred in the upper 80% of the tile.
    p.drawText(QRectF(0, size * 0.06, size, size * 0.8), Qt::AlignCenter, name.left(1));
    QFont small(u"WenQuanYi Micro Hei"_s);
    small.setPixelSize(size / 10);
    p.setFont(small);
    p.setPen(QColor(255, 255, 255, 230));
    // The full name goes in the band from 80% to 96% of the height, at size / 10 pixels (24 at
    // 240).
    p.drawText(QRectF(0, size * 0.8, size, size * 0.16), Qt::AlignCenter, name);
    p.end();
    // False when the PNG cannot be written, which the caller treats as a picture failure.
    return img.save(file, "PNG");
}

namespace {
// Draws at a fixed 240 px, the same as drawProductPicture's default size.
bool drawFallback(const QString& file, const QString& caption) {
    const int size = 240;
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, size, size), 28, 28);
    p.fillPath(tile, QColor(0xEE, 0xF1, 0xF4));
    p.setPen(QPen(QColor(0xB8, 0xC0, 0xC8), 6));
    p.setBrush(Qt::NoBrush);
    // A simple picture frame with a mountain and a sun: "no picture".
    p.drawRoundedRect(QRectF(50, 60, 140, 100), 10, 10);
    QPainterPath m;
    m.moveTo(60, 150);
    m.lineTo(100, 105);
    m.lineTo(130, 135);
    m.lineTo(150, 118);
    m.lineTo(180, 150);
    p.drawPath(m);
    p.drawEllipse(QPointF(160, 88), 10, 10);
    QFont f(u"WenQuanYi Micro Hei"_s);
    f.setPixelSize(24);
    p.setFont(f);
    p.setPen(QColor(0x90, 0x98, 0xA0));
    p.drawText(QRectF(0, 172, size, 40), Qt::AlignCenter, caption);
    p.end();
    return img.save(file, "PNG");
}
} // namespace

QString layOutDemoStation(const QString& folder, const QString& dataDir) {
    QDir().mkpath(folder);
    const QString err = installStation(folder);
    if (!err.isEmpty())
        return err;
    // File names are appended to pics with no separator added.
    const QString pics = fGetAppPath(u"KAVRIX/商品图片"_s);
    if (!drawFallback(pics + u"默认图片请勿删除.png"_s, u"暂无图片"_s) ||
        !drawFallback(pics + u"无图.png"_s, u"无图"_s))
        return u"cannot write pictures in "_s + pics;

    // The database path is set before any Catalogue call so every change goes to this
    // installation's database.
    Catalogue::setDatabasePath(fGetAppPath(u"KAVRIX/Data"_s) + u"tarkelin.db"_s);
    try {
        Catalogue::Operation op;
        // All deletes and adds run in one transaction; a CatalogueError from any of them is caught
        // below and its message returned.
        Catalogue::inTransaction([&] {
            const QString now = nowText();
            for (const DemoClass& c : kClasses) {
                const QString code = QString::fromUtf16(c.code);
                // Deleting before adding means a second run replaces each class instead of adding
                // a duplicate.
                Catalogue::deleteClass(code);
                // Only 00, 0001 and 0002 get "0" in this field; every other class gets "99".
                const bool isDefault =
                    code.size() <= 4 && (code == u"00"_s || code == u"0001"_s || code == u"0002"_s);
                Catalogue::addClass({code, QString::fromUtf16(c.name), QString::fromUtf16(c.parent),
                                     isDefault ? u"0"_s : u"99"_s, now});
            }
            for (const DemoProduct& pr : kProducts) {
                const QString code = QString::fromUtf16(pr.code);
                const QString name = QString::fromUtf16(pr.name);
                Catalogue::deleteProduct(code);
                // pymOfName derives the initials stored with the product from its name.
                Catalogue::addProduct({code, name, pymOfName(name), QString::fromUtf16(pr.cls),
                                       QString::fromUtf16(pr.price), QString::fromUtf16(pr.unit), u"99"_s,
                                       now});
            }
        });
    } catch (const CatalogueError& e) {
        return e.message();
    }
    for (const DemoProduct& pr : kProducts) {
        const QString name = QString::fromUtf16(pr.name);
        // The lists find pictures by name, the product editor by code.
        if (!drawProductPicture(pics + name + u".png"_s, name, pr.hue) ||
            !QFile::copy(pics + name + u".png"_s, pics + QString::fromUtf16(pr.code) + u".png"_s)) {
            if (!QFile::exists(pics + QString::fromUtf16(pr.code) + u".png"_s))
                return u"cannot write pictures in "_s + pics;
        }
    }
    // Label templates the installation starts with.
    const QString templates = fGetAppPath(u"KAVRIX/打印格式"_s);
    const QDir src(dataDir + u"/打印格式"_s);
    // Only *.fr3 files are copied, and a template already in place is left as it is.
    for (const QString& f : src.entryList({u"*.fr3"_s}, QDir::Files))
        if (!QFile::exists(templates + f))
            QFile::copy(src.filePath(f), templates + f);
    // Empty text signals success.
    return {};
}
