/*
 * Sets up a throw-away station in a temporary folder. It installs the station tree, points the
 * catalogue at its database, adds two classes under 0001 and one under 0002, then adds the
 * requested number of products in one inTransaction call. A grey default picture is always
 * written; when pictures are asked for, one JPEG per product name is written beside it. The
 * destructor closes the catalogue and clears its path before the temporary folder member is
 * removed.
 */
#include "BenchStation.h"

#include "backoffice/ProductPictures.h"
#include "base/DateText.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/ClassTree.h"
#include "catalogue/Install.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {
// Sixteen base names; product i takes name i % 16, with i appended from i = 16 on, so every name
// is unique: i = 3 gives 西瓜 and i = 19 gives 西瓜19.
const char16_t* const kNames[] = {u"苹果", u"香蕉", u"葡萄",   u"西瓜", u"橙子", u"梨",   u"桃子", u"菠萝",
                                  u"草莓", u"芒果", u"猕猴桃", u"柚子", u"土豆", u"番茄", u"黄瓜", u"白菜"};
}

BenchStation::BenchStation(int products, bool withPictures) {
    installStation(root());
    Catalogue::setDatabasePath(root() + u"KAVRIX/Data/tarkelin.db"_s);
    ClassTree::loadClasses();
    {
        Catalogue::Operation op;
        Catalogue::addClass({u"000101"_s, u"水果"_s, u"0001"_s, u"1"_s, nowText()});
        Catalogue::addClass({u"000102"_s, u"蔬菜"_s, u"0001"_s, u"2"_s, nowText()});
        Catalogue::addClass({u"000201"_s, u"今日特价"_s, u"0002"_s, u"1"_s, nowText()});
        Catalogue::inTransaction([&] {
            for (int i = 0; i < products; ++i) {
                const QString name =
                    QString::fromUtf16(kNames[i % 16]) + (i < 16 ? QString() : QString::number(i));
                // Ids are 20000 + i padded to six digits (i = 5 gives 020005); odd i go to 000101
                // and even i to 000102; the price is 2 + (i % 37) * 0.5 (i = 5 gives 4.50); the
                // unit is 个 when i is a multiple of 3, otherwise kg.
                Catalogue::addProduct({QStringLiteral("%1").arg(20000 + i, 6, 10, QChar(u'0')), name, u"PG"_s,
                                       i % 2 ? u"000101"_s : u"000102"_s,
                                       QString::number(2 + (i % 37) * 0.5, 'f', 2), i % 3 ? u"kg"_s : u"个"_s,
                                       u"99"_s, nowText()});
            }
        });
    }
    const QString folder = ProductPictures::folder();
    // A 200 x 200 JPEG, about the size of a product photo taken for a scale.
    QImage img(200, 200, QImage::Format_RGB32);
    // The JPEG is encoded once into memory at quality 85 and the same bytes go into every
    // product's file, so the encoding cost is paid once and not per product.
    QByteArray jpg;
    {
        img.fill(QColor(250, 240, 220));
        QPainter p(&img);
        p.setBrush(QColor(200, 40, 40));
        p.drawEllipse(30, 30, 140, 140);
        p.end();
        QBuffer b(&jpg);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "JPEG", 85);
    }
    // The default picture is written even without product pictures, so a fallback file is always
    // present.
    QImage fallback(120, 120, QImage::Format_RGB32);
    fallback.fill(QColor(220, 220, 220));
    fallback.save(folder + QString::fromUtf16(ProductPictures::kDefaultPicture), "PNG");
    if (!withPictures)
        return;
    for (int i = 0; i < products; ++i) {
        const QString name = QString::fromUtf16(kNames[i % 16]) + (i < 16 ? QString() : QString::number(i));
        // The file name is the product's name, the same name built for the catalogue row above, so
        // each product finds its own picture.
        QFile f(folder + name + u".jpg"_s);
        if (f.open(QIODevice::WriteOnly))
            f.write(jpg);
    }
}

// The catalogue is closed and its path cleared here, before m_dir's destructor removes the folder
// that holds the database.
BenchStation::~BenchStation() {
    Catalogue::close();
    Catalogue::setDatabasePath({});
}
