// bench_oculon [--quick] [--products 40,400] [--test N] [--requests N] [--cases N]
//
// Prints, on views generated from the demo's pictures (tk-pan-sim's generator; held-out test
// views are poses never learned; every view is looked at as weighed, as after the station's
// weight word):
//   - top-1 and top-4 accuracy after 1, 3 and 10 learned examples per product, for 40 and 400
//     products;
//   - at 64 products (--cases N): top-1/top-4 with a hand reaching in from the edge of the view,
//     in a thin plastic bag, after a change of look (another batch) and within 1, 2, 3 sales of
//     the new look, and from the catalogue pictures alone before the first sale;
//   - the time to learn one example (features already taken; the journal written, its sync and the
//     goods picture on the disk writer);
//   - the real service program with 400 products x 20 examples, pinned to one core: 识别 latency
//     from the camera frame to the reply written (the service's own "ms"), and round trip as
//     the client sees it, p50/p99; page faults per 识别; 识别学习 in the program; its resident memory.
#include "DemoPictures.h"
#include "PanScenes.h"
#include "oculon/DiskWriter.h"
#include "oculon/LearnedMetric.h"
#include "oculon/Recognizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sched.h>
#include <string>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::min<double>(v.size() - 1, p / 100.0 * v.size()));
    return v[i];
}

QString codeOf(int product) {
    return u"P%1"_s.arg(product, 4, 10, QChar(u'0'));
}

struct Views {
    std::vector<std::vector<Recognizer::Seen>> train; // per product
    std::vector<std::vector<Recognizer::Seen>> test;
    std::vector<double> generateMs, lookMs;
};

Views makeViews(const panscenes::SceneGenerator& gen, Recognizer& recognizer, int products, int trainPer,
                int testPer) {
    Views v;
    v.train.resize(static_cast<std::size_t>(products));
    v.test.resize(static_cast<std::size_t>(products));
    for (int p = 0; p < products; ++p)
        for (int k = 0; k < trainPer + testPer; ++k) {
            const bool isTest = k >= trainPer;
            const std::uint64_t sample =
                isTest ? 1000 + static_cast<std::uint64_t>(k - trainPer) : static_cast<std::uint64_t>(k);
            auto t = Clock::now();
            const cv::Mat view = gen.scene(p, sample);
            v.generateMs.push_back(msSince(t));
            t = Clock::now();
            // Weighed: the station sends the scale's weight before every 识别 of goods on the pan.
            Recognizer::Seen seen = recognizer.look(view, true);
            v.lookMs.push_back(msSince(t));
            (isTest ? v.test : v.train)[static_cast<std::size_t>(p)].push_back(std::move(seen));
        }
    return v;
}

void accuracy(const panscenes::SceneGenerator& gen, int products, int testPer, std::vector<double>& learnMs) {
    QTemporaryDir dir;
    Recognizer::Options options;
    options.keepPictures = true;
    options.store.perProduct = 20;
    options.store.compactEvery = 100000; // the snapshot is a separate cost; see the learn figure
    Recognizer recognizer(dir.path(), options);
    QString error;
    if (!recognizer.open(&error)) {
        std::printf("cannot open the store: %s\n", qPrintable(error));
        return;
    }
    recognizer.pan().learnEmpty(gen.emptyPan());
    const auto started = Clock::now();
    const Views views = makeViews(gen, recognizer, products, 10, testPer);
    std::printf(
        "  %d products: %d views generated and looked at in %.1f s (generate p50 %.1f ms, goods and features "
        "p50 %.2f ms p99 %.2f ms)\n",
        products, products * (10 + testPer), msSince(started) / 1000, percentile(views.generateMs, 50),
        percentile(views.lookMs, 50), percentile(views.lookMs, 99));
    int learned = 0;
    for (int k : {1, 3, 10}) {
        for (; learned < k; ++learned)
            for (int p = 0; p < products; ++p) {
                const Recognizer::Seen& seen =
                    views.train[static_cast<std::size_t>(p)][static_cast<std::size_t>(learned)];
                if (seen.features.empty())
                    continue; // the goods were not found: nothing to learn, as at the station
                const auto t = Clock::now();
                recognizer.learn(codeOf(p), {}, seen, &error);
                learnMs.push_back(msSince(t));
            }
        // The pictures and syncs of the examples just learned are written first: the ranking's
        // figures are of the ranking alone.
        recognizer.store().writer().drain();
        // The program fits its learned metric again in the background after learning; the
        // figures are those once that fit is in.
        recognizer.fitMetricNow();
        int top1 = 0, top4 = 0, total = 0;
        std::vector<double> proposeMs;
        for (int p = 0; p < products; ++p)
            for (const Recognizer::Seen& seen : views.test[static_cast<std::size_t>(p)]) {
                const auto t = Clock::now();
                const std::vector<Recognizer::Proposal> proposals = recognizer.propose(seen);
                proposeMs.push_back(msSince(t));
                ++total;
                for (std::size_t i = 0; i < proposals.size() && i < 4; ++i)
                    if (proposals[i].code == codeOf(p)) {
                        top1 += i == 0;
                        ++top4;
                    }
            }
        std::printf("  %3d products, %2d examples each: top-1 %5.1f %%  top-4 %5.1f %%  (%d test views)  "
                    "ranking %d examples p50 %.2f ms p99 %.2f ms\n",
                    products, k, 100.0 * top1 / total, 100.0 * top4 / total, total,
                    recognizer.store().count(), percentile(proposeMs, 50), percentile(proposeMs, 99));
    }
    // What the service's background fit of its metric costs at this size (a thread of its own,
    // never on a reply's way).
    std::vector<float> features;
    std::vector<int> labels;
    for (const ExampleStore::Example& e : recognizer.store().examples()) {
        features.insert(features.end(), e.features.begin(), e.features.end());
        labels.push_back(e.code.mid(1).toInt());
    }
    const auto fitStarted = Clock::now();
    const auto metric = LearnedMetric::fit(features, labels, recognizer.store().dimension(),
                                           recognizer.extractor().appearanceDimension());
    std::printf("  fitting the learned metric to %zu examples: %.0f ms%s\n", labels.size(),
                msSince(fitStarted), metric ? "" : " (too few: none)");
}

struct Score {
    int top1 = 0, top4 = 0, total = 0;
};

Score score(const Recognizer& recognizer, const std::vector<std::vector<Recognizer::Seen>>& test) {
    Score s;
    for (std::size_t p = 0; p < test.size(); ++p)
        for (const Recognizer::Seen& seen : test[p]) {
            const std::vector<Recognizer::Proposal> proposals = recognizer.propose(seen);
            ++s.total;
            for (std::size_t i = 0; i < proposals.size() && i < 4; ++i)
                if (proposals[i].code == codeOf(static_cast<int>(p))) {
                    s.top1 += i == 0;
                    ++s.top4;
                }
        }
    return s;
}

void printScore(const char* what, const Score& s) {
    std::printf("  %-52s top-1 %5.1f %%  top-4 %5.1f %%  (%d views)\n", what,
                100.0 * s.top1 / std::max(1, s.total), 100.0 * s.top4 / std::max(1, s.total), s.total);
}

// Views of every product: samples [from, from + count) under one variation, each weighed (the
// station sends the weight before every 识别 of goods on the pan).
std::vector<std::vector<Recognizer::Seen>> viewsOf(const panscenes::SceneGenerator& gen,
                                                   const Recognizer& recognizer, int products,
                                                   std::uint64_t from, int count,
                                                   const panscenes::Variation& variation = {}) {
    std::vector<std::vector<Recognizer::Seen>> out(static_cast<std::size_t>(products));
    for (int p = 0; p < products; ++p)
        for (int k = 0; k < count; ++k)
            out[static_cast<std::size_t>(p)].push_back(
                recognizer.look(gen.scene(p, from + static_cast<std::uint64_t>(k), variation), true));
    return out;
}

// Hands, bags, a new batch, and the catalogue pictures before the first sale.
void cases(const panscenes::SceneGenerator& gen, int products, int testPer) {
    QTemporaryDir dir;
    Recognizer::Options options;
    options.keepPictures = false;
    options.store.compactEvery = 100000;
    Recognizer recognizer(dir.filePath(u"api"_s), options);
    QString error;
    if (!recognizer.open(&error)) {
        std::printf("cannot open the store: %s\n", qPrintable(error));
        return;
    }
    recognizer.pan().learnEmpty(gen.emptyPan());
    const auto started = Clock::now();

    // Before the first sale: the catalogue's pictures, drawn otherwise than the camera sees.
    QJsonArray index;
    QDir(dir.path()).mkpath(u"pictures"_s);
    for (int p = 0; p < products; ++p) {
        const QString path = dir.filePath(u"pictures/"_s + codeOf(p) + u".png"_s);
        cv::imwrite(path.toStdString(), gen.cataloguePicture(p));
        index.append(QJsonObject{{u"code"_s, codeOf(p)}, {u"picture"_s, path}});
    }
    QFile indexFile(dir.filePath(u"pictures.json"_s));
    indexFile.open(QIODevice::WriteOnly);
    indexFile.write(QJsonDocument(QJsonObject{{u"pictures"_s, index}}).toJson());
    indexFile.close();
    PictureExamples::Outcome outcome;
    recognizer.loadPictures(indexFile.fileName(), &outcome, &error);
    const auto plainTest = viewsOf(gen, recognizer, products, 1000, testPer);
    std::printf("  %d products, %d pictures read\n", products, outcome.pictures);
    printScore("pictures only, before the first sale", score(recognizer, plainTest));

    const auto train = viewsOf(gen, recognizer, products, 0, 10);
    // Half the products sold ten times, the other half known by their pictures only: the sold
    // ones are compared in the learned metric's space, the pictures in the same.
    const int half = products / 2;
    for (int k = 0; k < 10; ++k)
        for (int p = 0; p < half; ++p) {
            const Recognizer::Seen& seen = train[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)];
            if (!seen.features.empty())
                recognizer.learn(codeOf(p), {}, seen, &error);
        }
    recognizer.fitMetricNow();
    auto soldHalf = plainTest, pictureHalf = plainTest;
    for (int p = 0; p < products; ++p)
        (p < half ? pictureHalf : soldHalf)[static_cast<std::size_t>(p)].clear();
    printScore("half sold 10 times: views of the sold half", score(recognizer, soldHalf));
    printScore("half sold 10 times: views of the half known by pictures", score(recognizer, pictureHalf));
    for (int k = 0; k < 10; ++k)
        for (int p = half; p < products; ++p) {
            const Recognizer::Seen& seen = train[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)];
            if (!seen.features.empty())
                recognizer.learn(codeOf(p), {}, seen, &error);
        }
    recognizer.fitMetricNow();
    printScore("10 examples each, views as learned", score(recognizer, plainTest));
    panscenes::Variation hand;
    hand.cover = panscenes::Variation::Cover::Hand;
    printScore("10 examples each, a hand reaching in from the edge",
               score(recognizer, viewsOf(gen, recognizer, products, 2000, testPer, hand)));
    panscenes::Variation bag;
    bag.cover = panscenes::Variation::Cover::Bag;
    printScore("10 examples each, in a thin plastic bag",
               score(recognizer, viewsOf(gen, recognizer, products, 3000, testPer, bag)));

    // Another batch: learned from one look, shown another, then sold a few times in the new look.
    panscenes::Variation batch;
    batch.batch = 1;
    const auto newTest = viewsOf(gen, recognizer, products, 4000, testPer, batch);
    const auto newTrain = viewsOf(gen, recognizer, products, 5000, 3, batch);
    printScore("another batch, before any sale of it", score(recognizer, newTest));
    for (int k = 0; k < 3; ++k) {
        for (int p = 0; p < products; ++p) {
            const Recognizer::Seen& seen = newTrain[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)];
            if (!seen.features.empty())
                recognizer.learn(codeOf(p), {}, seen, &error);
        }
        recognizer.fitMetricNow();
        const std::string what = "another batch, after " + std::to_string(k + 1) + " sale(s) of it";
        printScore(what.c_str(), score(recognizer, newTest));
    }
    printScore("  ... and the first batch still", score(recognizer, plainTest));
    std::printf("  (%.1f s)\n", msSince(started) / 1000);
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

long statusKb(qint64 pid, const char* field) {
    QFile f(u"/proc/%1/status"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field)))
                .trimmed()
                .split(' ')
                .value(0)
                .toLong();
    return -1;
}

// Minor page faults of a process so far (/proc/<pid>/stat, field 10).
long minorFaults(qint64 pid) {
    QFile f(u"/proc/%1/stat"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 7 ? fields[7].toLong() : 0;
}

void latency(const panscenes::SceneGenerator& small, const panscenes::SceneGenerator& gen, int products,
             int requests) {
    QTemporaryDir dir;
    const QString api = dir.filePath(u"api"_s);
    {
        // The store the program will load: 5 small views of each product, each learned 4 times
        // (the count of examples is what costs, not their content), so 20 examples per product.
        Recognizer::Options options;
        options.keepPictures = false;
        options.store.compactEvery = 1000000;
        options.store.perLook = options.store.perProduct; // the copies are alike: keep them all
        Recognizer recognizer(api, options);
        QString error;
        recognizer.open(&error);
        recognizer.pan().learnEmpty(small.emptyPan());
        for (int p = 0; p < products; ++p)
            for (int k = 0; k < 5; ++k) {
                const Recognizer::Seen seen = recognizer.look(small.scene(p, static_cast<std::uint64_t>(k)));
                for (int copy = 0; copy < 4 && !seen.features.empty(); ++copy)
                    recognizer.learn(codeOf(p), copy == 0 ? u"商品"_s : QString(), seen, &error);
            }
        recognizer.store().compact(&error);
        std::printf("  store: %d examples of %d products\n", recognizer.store().count(), products);
    }
    QDir(dir.path()).mkpath(u"replay"_s);
    cv::imwrite(dir.filePath(u"replay/pan.png"_s).toStdString(), gen.emptyPan());
    QFile ini(dir.filePath(u"oculon.ini"_s));
    ini.open(QIODevice::WriteOnly);
    ini.write("[camera]\nsource=replay:replay\nreplay_fps=25\n");
    ini.close();

    // One core for the program: it inherits the affinity.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    sched_setaffinity(0, sizeof one, &one);
    const quint16 port = freePort();
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QString::fromUtf8(OCULON_SERVICE_PROGRAM),
                  {u"--folder"_s, dir.path(), u"--port"_s, QString::number(port)});
    program.waitForStarted(5000);
    sched_setaffinity(0, sizeof all, &all);

    QTcpSocket socket;
    for (int i = 0; i < 100 && socket.state() != QAbstractSocket::ConnectedState; ++i) {
        socket.abort();
        socket.connectToHost(u"127.0.0.1"_s, port);
        if (!socket.waitForConnected(100))
            QThread::msleep(50);
    }
    socket.write(R"({"HELLO":"oculon","VERSION":1})"
                 "\n"); // first on every connection
    const auto ask = [&](const QByteArray& line) {
        socket.write(line);
        socket.flush();
        while (!socket.canReadLine())
            if (!socket.waitForReadyRead(5000))
                return QJsonObject();
        return QJsonDocument::fromJson(socket.readLine()).object();
    };
    // The program fits its learned metric at start on a thread of its own (see the fit's figure
    // above for 4,000 examples): the requests begin 2.5 s later, as the first sale at a counter
    // comes a while after the start, and the page faults counted are the 识别's own.
    QThread::msleep(2500);
    // Goods of one product on the pan, replaced by another now and then through a rename.
    std::vector<double> serviceMs, roundTripMs, learnMs;
    long faults = 0;
    int errors = 0;
    for (int i = 0; i < requests; ++i) {
        if (i % 20 == 0) {
            std::vector<uchar> png;
            cv::imencode(".png", gen.scene((i / 20 * 37) % products, 1000 + static_cast<std::uint64_t>(i)),
                         png);
            QSaveFile f(dir.filePath(u"replay/pan.png"_s));
            f.open(QIODevice::WriteOnly);
            f.write(reinterpret_cast<const char*>(png.data()), static_cast<qint64>(png.size()));
            f.commit();
            QThread::msleep(100);
        }
        const long faultsBefore = minorFaults(program.processId());
        const auto t = Clock::now();
        const QJsonObject r = ask("{\"PID\":\"DIZOVIDORU\",\"CMD\":\"21\"}\n");
        roundTripMs.push_back(msSince(t));
        faults += minorFaults(program.processId()) - faultsBefore;
        if (r.value(u"result"_s).toString() != u"ok"_s) {
            ++errors;
            continue;
        }
        serviceMs.push_back(r.value(u"ms"_s).toDouble());
        if (i % 3 == 1) {
            const QJsonObject l =
                ask("{\"PID\":\"DIZOVIDORU\",\"CMD\":\"22\",\"DATA1\":\"P0001\",\"DATA2\":\"x\"}\n");
            if (l.contains(u"ms"_s))
                learnMs.push_back(l.value(u"ms"_s).toDouble());
        }
    }
    std::printf(
        "  识别, %d requests (%d errors): frame to reply written p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
        requests, errors, percentile(serviceMs, 50), percentile(serviceMs, 99), percentile(serviceMs, 100));
    std::printf(
        "  round trip at the client (includes waiting for the next frame at 25 fps): p50 %.1f ms, p99 %.1f "
        "ms\n",
        percentile(roundTripMs, 50), percentile(roundTripMs, 99));
    std::printf("  page faults of the program per 识别 (and the frames it grabbed meanwhile): %.0f\n",
                static_cast<double>(faults) / std::max(1, requests));
    std::printf("  识别学习 in the program (learn + journal write; sync, picture and rank line on the disk "
                "writer): p50 "
                "%.2f ms, p99 %.2f ms (%zu)\n",
                percentile(learnMs, 50), percentile(learnMs, 99), learnMs.size());
    std::printf("  resident memory of the program: %ld MB now, %ld MB at most\n",
                statusKb(program.processId(), "VmRSS:") / 1024,
                statusKb(program.processId(), "VmHWM:") / 1024);
    program.terminate();
    program.waitForFinished(5000);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QList<int> sizes{40, 400};
    int testPer = 0; // 0: 5 for 40 products, 2 for 400
    int requests = 300;
    int caseProducts = 64;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--quick"_s) {
            sizes = {40};
            requests = 60;
        } else if (args[i] == u"--products"_s && i + 1 < args.size()) {
            sizes.clear();
            for (const QString& s : args[++i].split(u','))
                sizes << s.toInt();
        } else if (args[i] == u"--test"_s && i + 1 < args.size()) {
            testPer = args[++i].toInt();
        } else if (args[i] == u"--requests"_s && i + 1 < args.size()) {
            requests = args[++i].toInt();
        } else if (args[i] == u"--cases"_s && i + 1 < args.size()) {
            caseProducts = args[++i].toInt();
        }
    }
    cv::setNumThreads(1);
    // Accuracy on 320 x 240 views (the size the service works at; rendering is the slow part),
    // latency on 640 x 480 frames as a camera gives them.
    const std::vector<cv::Mat> pictures = demoPictures();
    const panscenes::SceneGenerator small(pictures, 11, 320, 240);
    const panscenes::SceneGenerator gen(pictures, 11);
    std::printf(
        "Recognition on generated views (%d pictures of the demo, 320 x 240, held-out poses for testing)\n",
        gen.pictureCount());
    std::vector<double> learnMs;
    for (int products : sizes)
        accuracy(small, products, testPer > 0 ? testPer : (products > 100 ? 2 : 5), learnMs);
    if (caseProducts > 0) {
        std::printf("Hands, bags, another batch, pictures first (%d products, held-out views):\n",
                    caseProducts);
        cases(small, caseProducts, 4);
    }
    std::printf(
        "Learning one example (journal written; its sync and the goods picture on the disk writer): p50 %.2f "
        "ms, p99 %.2f "
        "ms over %zu\n",
        percentile(learnMs, 50), percentile(learnMs, 99), learnMs.size());
    const int latencyProducts = sizes.contains(400) ? 400 : sizes.value(0, 40);
    std::printf("The service program, %d products x 20 examples, on one core:\n", latencyProducts);
    latency(small, gen, latencyProducts, requests);
    return 0;
}
