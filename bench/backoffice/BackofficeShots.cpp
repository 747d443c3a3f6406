// Renders the back-office screens to PNG files, offscreen, at 1024 x 768 and 1920 x 1080:
//   backoffice_shots <output folder>
#include "BenchStation.h"

#include "backoffice/ClassesPage.h"
#include "backoffice/ImgGridDelegate.h"
#include "backoffice/ImgGridModel.h"
#include "backoffice/ProductsPage.h"
#include "backoffice/TfamImgSel.h"
#include "backoffice/TfamOption.h"
#include "ui/Frames.h"
#include "ui/Look.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    // The offscreen platform is forced only when QT_QPA_PLATFORM is unset, so a caller can still
    // pick another platform; it must be set before QApplication is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyLook(app);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"."_s;
    QDir().mkpath(out);
    // Sixty products with one picture each, enough to fill the product list on both window sizes.
    BenchStation station(60, true);

    QWidget window;
    setMainWindow(&window);
    // Each size runs the same sequence of screens, so every screen is saved twice, once per size,
    // under names such as backoffice-products-1024x768.png.
    for (const QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
        window.resize(size);
        window.show();
        fShowFrame(famOption, &window);
        famOption->famOptionInt();
        const QString suffix =
            u"-"_s + QString::number(size.width()) + u'x' + QString::number(size.height()) + u".png"_s;
        // Pending events are processed first, so layout and painting after the last click are done
        // before the window is grabbed.
        const auto shot = [&](const QString& name) {
            QApplication::processEvents();
            window.grab().save(out + u"/backoffice-"_s + name + suffix);
        };
        famOption->btnGdGnClick();
        shot(u"functions"_s);
        famOption->btnSpFlClick();
        auto* tree = famOption->findChild<QTreeWidget*>(u"tvCls"_s);
        // Selects the first child of the first child of the first top-level class, then passes it
        // to the page as a click would.
        tree->setCurrentItem(tree->topLevelItem(0)->child(0)->child(0));
        famOption->classesPage()->tvClsClickItem(tree->currentItem());
        shot(u"classes"_s);
        famOption->btnSpGlClick();
        // Row 2 of the product list is selected, so the products shot shows a product's details
        // filled in.
        famOption->productsPage()->lsbProClickItem(2);
        shot(u"products"_s);
        famOption->btnCsSzClick();
        shot(u"parameters"_s);

        // The picker, filled by hand: no cloud service is needed for a picture of it.
        fShowFrame(famImgSel, &window);
        famImgSel->findChild<QLineEdit*>(u"edtSearch"_s)->setText(u"苹果"_s);
        QStringList urls;
        // Seventeen made-up addresses; they are never fetched, since each cell's image is set
        // below by hand.
        for (int i = 0; i < 17; ++i)
            urls << u"http://cloud.example/pic/"_s + QString::number(i) + u".jpg"_s;
        famImgSel->gridModel()->clear();
        // append returns the row of the first added address, so address i sits at row first + i.
        const int first = famImgSel->gridModel()->append(urls);
        for (int i = 0; i < 17; ++i) {
            // i = 5 and i = 11 get no image; row 11 is then marked failed, which leaves row 5 as
            // the only cell still loading.
            if (i % 6 == 5)
                continue; // still on its way
            QImage img(160, 120, QImage::Format_RGB32);
            // Hues step by 37 degrees with the circle opposite: for i = 3, the background has hue
            // 111 and the circle hue 291.
            img.fill(QColor::fromHsv((i * 37) % 360, 120, 230));
            QPainter p(&img);
            p.setBrush(QColor::fromHsv((i * 37 + 180) % 360, 200, 200));
            p.drawEllipse(40, 20, 80, 80);
            p.end();
            famImgSel->gridModel()->setImage(first + i, img);
        }
        famImgSel->gridModel()->setFailed(first + 11);
        shot(u"cloud-picker"_s);
        famImgSel->btnCloseClick();
    }
    // Both frames are used across the two sizes and deleted only once, after the loop.
    delete famImgSel;
    delete famOption;
    return 0;
}
