// Label figures: rendering the shipped label into an image at 203 dpi, and pFrPrintForYbz up to
// the job handed to CUPS (the TarkelinPDF queue of scripts/cups-pdf-queue). Run:
//   build/bench/printing/bench_printing
#include "base/AppFolder.h"
#include "base/DateText.h"
#include "base/StationSettings.h"
#include "base/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/Install.h"
#include "designer/LabelDesk.h"
#include "labels/LabelExpr.h"
#include "labels/LabelRenderer.h"
#include "printing/CupsJobs.h"
#include "sale/SaleService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

#include "BenchStation.h"

namespace {

using benchstation::BenchStation;
using benchstation::sourceDir;

// Loads the shipped template once, then times only the call to LabelRenderer::toImage at 203 dpi
// in each iteration. If the template fails to load, the benchmark is skipped with the loader's
// error text.
void BM_RenderDefaultLabelAt203Dpi(benchmark::State& state) {
    QString error;
    auto label = LabelTemplate::load(sourceDir() + u"/data/打印格式/预包装.fr3"_s, &error);
    if (!label) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    LabelDataSet data;
    data.fields = {u"pro_id"_s, u"pro_name"_s, u"sale_price"_s, u"pro_unit"_s};
    data.rows = {{u"123"_s, u"苹果"_s, 12.8, u"kg"_s}};
    LabelContext ctx;
    ctx.data = &data;
    ctx.variables = {{u"单位"_s, u"'kg'"_s},
                     {u"重量"_s, u"'0.375'"_s},
                     {u"单价"_s, u"'12.8'"_s},
                     {u"金额"_s, u"'4.8'"_s},
                     {u"金额码"_s, u"'200012300480'"_s}};
    // The jeCode object's text is set before the loop, so every iteration draws the same barcode
    // digits as the 金额码 variable.
    label->findObject(u"jeCode"_s)->setAttr(u"Text"_s, u"200012300480"_s);
    for (auto _ : state) {
        QImage img = LabelRenderer::toImage(*label, ctx, 203);
        // Passing the pixel data to DoNotOptimize keeps each render from being dropped as unused.
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_RenderDefaultLabelAt203Dpi)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PrintForYbzToCups(benchmark::State& state) {
    const QString queue = u"TarkelinPDF"_s;
    // An empty refusal means the queue takes jobs. Any other text skips the benchmark before a
    // station folder is made.
    if (!cupsQueueRefusal(queue).isEmpty()) {
        state.SkipWithError("no TarkelinPDF queue: run scripts/cups-pdf-queue first");
        return;
    }
    BenchStation station;
    setSetting(u"YBZ_PRINTER_NAME"_s, queue);
    SaleService printing;
    LabelDesk printingDesk(printing);
    // Each iteration sends product 123 at weight 0.375 and price 12.8 as one job to the queue.
    for (auto _ : state)
        printingDesk.pFrPrintForYbz(u"print"_s, u"123"_s, u"0.375"_s, u"12.8"_s);
    // The catalogue is closed and its path cleared before the station's temporary folder is
    // deleted at scope end, so no open database points into a removed folder.
    Catalogue::close();
    Catalogue::setDatabasePath({});
}
// One job per run, many runs: the median is the figure (each job also costs the spooler's work).
BENCHMARK(BM_PrintForYbzToCups)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

} // namespace
