// tk-label-designer <file.fr3> [--screenshot out.png [--size WxH] [--select name]]: opens a label
// template in the station's designer, with a sample product so that fields show real values.
// With --screenshot it saves a picture of the window instead and quits.
// tk-label-designer <file.fr3> --render out.png [--dpi 203]: draws the label as the printer would
// and lists what could not be drawn as written (cut texts, empty fields, barcodes).
// --sale <kg or count> <price> <unit> [--jin] [--reprint]: the sample is that sale of product 123
// (prefix 20), and --render also says whether the station would print the label as drawn.
#include "designer/LabelDesigner.h"
#include "labels/LabelExpr.h"
#include "labels/LabelFigures.h"
#include "labels/LabelProof.h"
#include "labels/LabelRenderer.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first().startsWith(u'-')) {
        std::fprintf(stderr, "usage: tk-label-designer <file.fr3> [--screenshot out.png]\n");
        return 2;
    }
    const QString path = QFileInfo(QString(args.first()).replace(u'\\', u'/')).absoluteFilePath();
    QString error;
    std::unique_ptr<LabelTemplate> label = LabelTemplate::load(path, &error);
    if (!label) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
        return 1;
    }
    LabelDataSet sample;
    sample.fields = {u"pro_id"_s,     u"pro_name"_s, u"pym"_s,      u"cls_id"_s,
                     u"sale_price"_s, u"pro_unit"_s, u"asc_desc"_s, u"chg_time"_s};
    sample.rows = {{u"123"_s, u"苹果"_s, u"PG"_s, u"0001"_s, 12.8, u"kg"_s, QString(), QString()}};
    LabelContext ctx;
    ctx.data = &sample;
    // 0.375 kg of apples at 12.80 unless a sale is asked for.
    LabelFigures sale = composeSaleLabel(u"123"_s, Fixed::fromText(u"0.375"), Fixed::fromText(u"12.8"),
                                         u"kg"_s, u"20"_s, false);
    if (const int at = int(args.indexOf(u"--sale"_s)); at > 0 && at + 3 < args.size()) {
        sale = composeSaleLabel(u"123"_s, Fixed::fromText(args[at + 1]), Fixed::fromText(args[at + 2]),
                                args[at + 3], u"20"_s, args.contains(u"--jin"_s));
        sample.rows[0][4] = args[at + 2];
        sample.rows[0][5] = args[at + 3];
    }
    const QList<std::pair<QString, QString>> values = {
        {u"单位"_s, sale.unit},      {u"重量"_s, sale.weight},
        {u"单价"_s, sale.unitPrice}, {u"金额"_s, sale.total},
        {u"金额码"_s, sale.code},    {u"重打"_s, args.contains(u"--reprint"_s) ? u"重打"_s : QString()}};
    for (const auto& [name, value] : values)
        ctx.variables.insert(name, LabelExpr::quote(value));
    if (FrNode* jeCode = label->findObject(u"jeCode"_s))
        jeCode->setAttr(u"Text"_s, sale.code);

    if (const int at = int(args.indexOf(u"--render"_s)); at > 0 && at + 1 < args.size()) {
        double dpi = 203;
        if (const int d = int(args.indexOf(u"--dpi"_s)); d > 0 && d + 1 < args.size())
            dpi = std::clamp(args[d + 1].toDouble(), 20.0, 1200.0);
        QList<RenderProblem> problems;
        QList<DrawnField> drawn;
        const QImage img = LabelRenderer::toImage(*label, ctx, dpi, &problems, {}, &drawn);
        for (const RenderProblem& p : problems)
            std::fprintf(stderr, "%s: %s\n", qPrintable(p.object), qPrintable(p.message));
        const LabelProof proof = proveLabel(drawn, sale, printedBarcode(sale.code));
        std::printf("%s\n", proof.ok ? "the station would print this label"
                                     : qPrintable(u"the station would refuse it: "_s + proof.refusal()));
        return img.save(args[at + 1]) ? 0 : 1;
    }

    LabelDesigner designer(*label, ctx, path);
    const int shot = int(args.indexOf(u"--screenshot"_s));
    if (shot > 0 && shot + 1 < args.size()) {
        QSize size(1024, 768);
        if (const int at = int(args.indexOf(u"--size"_s)); at > 0 && at + 1 < args.size()) {
            const QStringList wh = args[at + 1].split(u'x');
            if (wh.size() == 2)
                size = QSize(wh[0].toInt(), wh[1].toInt());
        }
        if (const int at = int(args.indexOf(u"--select"_s)); at > 0 && at + 1 < args.size())
            designer.select(label->findObject(args[at + 1]));
        designer.resize(size);
        designer.show();
        QTimer::singleShot(200, &designer, [&] {
            designer.grab().save(args[shot + 1]);
            designer.close();
        });
        return app.exec();
    }
    return designer.exec() == QDialog::Accepted ? 0 : 0;
}
