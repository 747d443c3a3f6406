// Figures of the back office: the product page with ten thousand products and their pictures
// (time to the first rows drawn), and saving one product (row, initials, picture file).
#include "BenchStation.h"

#include "backoffice/ProductItemDelegate.h"
#include "backoffice/ProductListModel.h"
#include "backoffice/ProductStore.h"
#include "backoffice/ProductsPage.h"
#include "backoffice/TfamOption.h"
#include "base/uGlobal.h"
#include "ui/FileDialog.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Builds a station and a 1024 x 768 window showing the option frame. station is declared before
// window, so the catalogue exists before the frame is built, and because members are destroyed in
// reverse order it outlives the window.
struct Screen {
    std::unique_ptr<BenchStation> station;
    QWidget window;
    explicit Screen(int products, bool pictures)
        : station(std::make_unique<BenchStation>(products, pictures)) {
        window.resize(1024, 768);
        window.show();
        famOption = new TfamOption(&window);
        famOption->setGeometry(window.rect());
        famOption->show();
        famOption->famOptionInt();
    }
    // famOption is a child of window, so it is deleted here, before the window's destructor runs;
    // Qt removes a deleted child from its parent, so the window does not delete it again.
    ~Screen() { delete famOption; }
};

void BM_ProductPageFirstRowsDrawn(benchmark::State& state) {
    Screen screen(static_cast<int>(state.range(0)), true);
    auto* list = famOption->findChild<QListView*>(u"lsbPro"_s);
    for (auto _ : state) {
        famOption->btnSpFlClick(); // leave the page so that each round opens it anew
        famOption->btnSpGlClick();
        // Grabbing the viewport makes the list paint its visible rows with their pictures, so each
        // round ends once the first rows are drawn; passing the cache key on keeps the grab from
        // being optimised away.
        const QPixmap drawn = list->viewport()->grab();
        benchmark::DoNotOptimize(drawn.cacheKey());
    }
    // Set after the timed loop, so counting the rows adds nothing to the figures.
    state.counters["rows"] = famOption->productsPage()->productModel()->rowCount();
}
BENCHMARK(BM_ProductPageFirstRowsDrawn)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadProductList(benchmark::State& state) {
    // No pictures are written: only loading the list for class 0001 is timed, and both generated
    // classes, 000101 and 000102, sit under 0001.
    BenchStation station(static_cast<int>(state.range(0)), false);
    for (auto _ : state)
        benchmark::DoNotOptimize(ProductStore::loadList({}, u"0001"_s).size());
}
BENCHMARK(BM_LoadProductList)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveProductWithPicture(benchmark::State& state) {
    Screen screen(static_cast<int>(state.range(0)), false);
    // A 300 x 300 PNG in the station's root, offered as the chosen picture on every round.
    const QString picture = screen.station->root() + u"chosen.png"_s;
    QImage img(300, 300, QImage::Format_RGB32);
    img.fill(QColor(30, 160, 90));
    img.save(picture, "PNG");
    famOption->btnSpGlClick();
    auto* tree = famOption->findChild<QTreeWidget*>(u"tvProCls"_s);
    // The list shown while saving is reloaded by every save: 0002 holds only the saved products,
    // 0001 holds the whole catalogue.
    famOption->productsPage()->tvProClsClickItem(tree->topLevelItem(0)->child(state.range(1) ? 1 : 0));
    // n cycles the ids through 900000 to 900049, so from the 51st round on, every save meets an id
    // that was saved before.
    int n = 0;
    for (auto _ : state) {
        // Filling the fields and choosing the picture happen while timing is paused, so only
        // btnSaveProClick is measured.
        state.PauseTiming();
        famOption->findChild<QLineEdit*>(u"edtProId"_s)->setText(QString::number(900000 + (n++ % 50)));
        famOption->findChild<QLineEdit*>(u"edtProName"_s)->setText(u"红富士苹果"_s);
        famOption->findChild<QLineEdit*>(u"edtProSalePrice"_s)->setText(u"12.5"_s);
        // The dialog's next answer is set before btnAddImgClick runs, so the picture is picked
        // without anyone at the screen.
        FileDialog::setNextAnswer(picture);
        famOption->productsPage()->btnAddImgClick();
        state.ResumeTiming();
        famOption->productsPage()->btnSaveProClick();
    }
}
// Both runs use 10,000 products; smallList 1 shows the 0002 list during the saves, and 0 shows the
// whole 0001 catalogue.
BENCHMARK(BM_SaveProductWithPicture)
    ->ArgNames({"products", "smallList"})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
