// tk-pan-sim: views of a scale's pan with goods on it.
//
//   tk-pan-sim dataset <folder> [--products N] [--train K] [--test T] [--pictures DIR] [--seed S]
//                   [--width W]
//       writes a data set: empty.png, train/<product>/<k>.png, test/<product>/<k>.png and
//       products.csv (product, picture code, hue shift, pieces); test samples are poses never
//       used for training.
//   tk-pan-sim drive --replay <folder> [--products N] [--pictures DIR] [--seed S]
//       the demo's pan: keeps <folder>/pan.png showing the empty pan or goods, and writes the
//       matching weights to standard output for `tk-scale-sim` (goods on, held still, off, over
//       and over). Which product lies on the pan goes to standard error.
//
// --pictures is a folder of product pictures named by code (a demo station's KAVRIX/商品图片);
// without it the demo's pictures are drawn afresh.
#include "DemoPictures.h"
#include "PanScenes.h"
#include "WeightScript.h"

#include <QDir>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStringList>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: tk-pan-sim dataset <folder> [--products N] [--train K] [--test T] [--pictures DIR] "
                 "[--seed S]\n       tk-pan-sim drive --replay <folder> [--products N] [--pictures DIR] "
                 "[--seed S]\n");
    return 2;
}

// Replaced in one step, so that the replay camera never reads half a picture.
bool writeAtomically(const QString& file, const cv::Mat& image) {
    std::vector<uchar> png;
    if (!cv::imencode(".png", image, png, {cv::IMWRITE_PNG_COMPRESSION, 1}))
        return false;
    QSaveFile out(file);
    return out.open(QIODevice::WriteOnly) &&
           out.write(reinterpret_cast<const char*>(png.data()), static_cast<qint64>(png.size())) ==
               static_cast<qint64>(png.size()) &&
           out.commit();
}

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) {
    g_stop = 1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return usage();
    const QString mode = args.at(1);
    QString folder, pictures, replay;
    int products = mode == u"drive"_s ? 10 : 40, train = 10, test = 5;
    std::uint64_t seed = 1;
    int width = 640;
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString a = args.at(i);
        const bool more = i + 1 < args.size();
        if (a == u"--products"_s && more)
            products = args.at(++i).toInt();
        else if (a == u"--train"_s && more)
            train = args.at(++i).toInt();
        else if (a == u"--test"_s && more)
            test = args.at(++i).toInt();
        else if (a == u"--pictures"_s && more)
            pictures = args.at(++i);
        else if (a == u"--replay"_s && more)
            replay = args.at(++i);
        else if (a == u"--width"_s && more)
            width = args.at(++i).toInt();
        else if (a == u"--seed"_s && more)
            seed = args.at(++i).toULongLong();
        else if (!a.startsWith(u"--"_s) && folder.isEmpty())
            folder = a;
        else
            return usage();
    }
    if (products <= 0 || train < 0 || test < 0 || width < 160)
        return usage();
    const panscenes::SceneGenerator generator(demoPictures(pictures), seed, width, width * 3 / 4);
    const QStringList codes = demoProductCodes();
    const auto codeOf = [&](int product) {
        const panscenes::Look look = generator.lookOf(product);
        const QString base =
            look.picture < codes.size() ? codes.at(look.picture) : QString::number(look.picture);
        return look.hueShift == 0 ? base : base + u"-h"_s + QString::number(look.hueShift);
    };

    if (mode == u"dataset"_s && !folder.isEmpty()) {
        const QDir root(folder);
        if (!root.mkpath(u"."_s))
            return 1;
        cv::imwrite(root.filePath(u"empty.png"_s).toStdString(), generator.emptyPan());
        QSaveFile list(root.filePath(u"products.csv"_s));
        list.open(QIODevice::WriteOnly);
        list.write("product,code,hue_shift,pieces\n");
        for (int p = 0; p < products; ++p) {
            const panscenes::Look look = generator.lookOf(p);
            list.write(u"%1,%2,%3,%4\n"_s.arg(p).arg(codeOf(p)).arg(look.hueShift).arg(look.pieces).toUtf8());
            for (const auto& [split, count, first] :
                 {std::tuple{u"train"_s, train, 0}, std::tuple{u"test"_s, test, 1000}}) {
                const QString dir = u"%1/%2"_s.arg(split).arg(p, 3, 10, QChar(u'0'));
                root.mkpath(dir);
                for (int k = 0; k < count; ++k)
                    cv::imwrite(root.filePath(u"%1/%2.png"_s.arg(dir).arg(k)).toStdString(),
                                generator.scene(p, static_cast<std::uint64_t>(first + k)));
            }
        }
        list.commit();
        std::printf("tk-pan-sim: %d products, %d training and %d test views each, in %s\n", products, train,
                    test, qPrintable(root.absolutePath()));
        return 0;
    }

    if (mode != u"drive"_s || replay.isEmpty())
        return usage();
    QDir().mkpath(replay);
    const QString pan = QDir(replay).filePath(u"pan.png"_s);
    if (!writeAtomically(pan, generator.emptyPan())) {
        std::fprintf(stderr, "tk-pan-sim: cannot write %s\n", qPrintable(pan));
        return 1;
    }
    std::fprintf(stderr, "tk-pan-sim: the pan is empty\n");
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, onSignal);
    panscenes::Rng pick(seed);
    const auto start = std::chrono::steady_clock::now();
    long shownCycle = -1;
    bool goodsShown = false;
    int product = 0;
    while (!g_stop) {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long cycle = static_cast<long>(t / weightscript::kCycle);
        const double inCycle = std::fmod(t, weightscript::kCycle);
        const bool goodsOn =
            inCycle >= weightscript::kIdle && inCycle < weightscript::kCycle - weightscript::kOff / 2;
        if (cycle != shownCycle) {
            shownCycle = cycle;
            product = pick.below(products);
        }
        if (goodsOn != goodsShown) {
            goodsShown = goodsOn;
            writeAtomically(pan, goodsOn ? generator.scene(product, static_cast<std::uint64_t>(cycle))
                                         : generator.emptyPan(static_cast<std::uint64_t>(cycle)));
            if (goodsOn)
                std::fprintf(stderr, "tk-pan-sim: %s on the pan\n", qPrintable(codeOf(product)));
            else
                std::fprintf(stderr, "tk-pan-sim: the pan is empty\n");
        }
        // The weight of these goods: the script's shape, scaled to the product.
        const panscenes::Look look = generator.lookOf(product);
        const double kg = std::round((0.15 + look.pieces * look.size / 250.0) * 1000) / 1000;
        const weightscript::Reading r = weightscript::at(inCycle);
        const double scaled = r.kg * kg / weightscript::kGoods[cycle % 5];
        std::printf("%s%.3f\n", r.stable ? "" : "U ", scaled);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}
