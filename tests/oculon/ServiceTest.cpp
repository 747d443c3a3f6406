#include "ServiceRig.h"
#include "oculon/DiskWriter.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <numeric>

using namespace Qt::StringLiterals;

namespace {

QString codeOf(int product) {
    return u"P%1"_s.arg(product, 3, 10, QChar(u'0'));
}

// Every reply but 识别's keeps data3 empty: the station takes any waiting reply with a data3 for
// a recognition result.
void expectQuietData3(const QJsonObject& r) {
    EXPECT_EQ(r.value(u"data3"_s).toString(u"not a string"_s), u""_s);
}

} // namespace

TEST(OculonService, ProductListCommandsDoWhatTheySay) {
    ServiceRig rig;
    rig.start();
    struct Step {
        const char16_t* oper;
        const char16_t* data1;
        const char16_t* data2;
        const char16_t* data3;
        const char16_t* result;
        const char16_t* replyData1;
        const char16_t* replyData2;
    };
    const Step steps[] = {
        {u"新增", u"010001", u"苹果", u"", u"ok", u"010001", u"苹果"},
        {u"新增", u"010002", u"香蕉", u"", u"ok", u"010002", u"香蕉"},
        {u"新增", u"010001", u"又一个苹果", u"", u"error", u"", u""}, // already there
        {u"新增", u"", u"无码", u"", u"error", u"", u""},
        {u"修改", u"010001", u"红富士", u"进口", u"ok", u"010001", u"红富士"},
        {u"修改", u"999999", u"无此", u"", u"error", u"", u""},
        {u"查询", u"010001", u"", u"", u"ok", u"010001", u"红富士"},
        {u"删除", u"010002", u"", u"", u"ok", u"010002", u""},
        {u"删除", u"010002", u"", u"", u"error", u"", u""}, // gone already
        {u"查询", u"010002", u"", u"", u"error", u"", u""},
        {u"训练", u"010001", u"", u"", u"error", u"", u""}, // nothing captured
        {u"学习", u"010001", u"", u"", u"error", u"", u""}, // nothing recognised yet
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(QString::fromUtf16(s.oper).toStdString() + " " +
                     QString::fromUtf16(s.data1).toStdString());
        const QJsonObject r = rig.send(QString::fromUtf16(s.oper), QString::fromUtf16(s.data1),
                                       QString::fromUtf16(s.data2), QString::fromUtf16(s.data3));
        ASSERT_FALSE(r.isEmpty()) << "no reply";
        EXPECT_EQ(r.value(u"result"_s).toString(), QString::fromUtf16(s.result));
        if (QString::fromUtf16(s.result) == u"ok"_s) {
            EXPECT_EQ(r.value(u"data1"_s).toString(), QString::fromUtf16(s.replyData1));
            EXPECT_EQ(r.value(u"data2"_s).toString(), QString::fromUtf16(s.replyData2));
        } else {
            EXPECT_FALSE(r.value(u"message"_s).toString().isEmpty());
        }
        expectQuietData3(r);
    }
    const QJsonObject all = rig.send(u"查询"_s);
    const QJsonArray products = all.value(u"products"_s).toArray();
    ASSERT_EQ(products.size(), 1);
    EXPECT_EQ(products.at(0)[u"name"_s].toString(), u"红富士"_s);
    EXPECT_EQ(products.at(0)[u"note"_s].toString(), u"进口"_s);
}

TEST(OculonService, WithNothingLearnedItAnswersTheListInOrderAtMostTen) {
    ServiceRig rig;
    rig.start();
    EXPECT_EQ(rig.recognise(scenes().scene(0, 0)), QStringList{}); // no products at all
    QStringList added;
    for (int p = 0; p < 12; ++p) {
        rig.send(u"新增"_s, codeOf(p), u"商品%1"_s.arg(p));
        added << codeOf(p);
    }
    const QJsonObject r = (rig.show(scenes().scene(3, 0)), rig.send(u"识别"_s));
    EXPECT_EQ(r.value(u"result"_s).toString(), u"ok"_s);
    EXPECT_EQ(codesOf(r), added.mid(0, 10));
    EXPECT_EQ(r.value(u"data3"_s).toArray().at(1)[u"name"_s].toString(), u"商品1"_s);
}

TEST(OculonService, LearnsFromTapsAndRecognisesNewViewsOfTheSameGoods) {
    ServiceRig rig;
    rig.start();
    const int products = 6;
    // The station's cycle: 识别 on the goods, then 识别学习 with the tapped product.
    QStringList lastProposed;
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < products; ++p) {
            lastProposed = rig.recognise(scenes().scene(p, static_cast<std::uint64_t>(k)));
            const QJsonObject learned = rig.send(u"识别学习"_s, codeOf(p), u"商品%1"_s.arg(p));
            ASSERT_EQ(learned.value(u"result"_s).toString(), u"ok"_s)
                << learned.value(u"message"_s).toString().toStdString();
            EXPECT_EQ(learned.value(u"data2"_s).toString(), QString::number(k + 1));
            expectQuietData3(learned);
        }
    int top1 = 0, top4 = 0;
    for (int p = 0; p < products; ++p)
        for (int k = 0; k < 2; ++k) {
            const QStringList codes = rig.recognise(scenes().scene(p, 1000 + static_cast<std::uint64_t>(k)));
            ASSERT_FALSE(codes.isEmpty());
            EXPECT_LE(codes.size(), 10);
            top1 += codes.first() == codeOf(p);
            top4 += codes.mid(0, 4).contains(codeOf(p));
        }
    // Held-out views: poses and light never learned.
    EXPECT_GE(top1, 9) << "top-1 " << top1 << " of 12";
    EXPECT_GE(top4, 11) << "top-4 " << top4 << " of 12";
    // Every tap is recorded with the rank the product had: the shop's own accuracy figure.
    rig.service().recognizer().store().writer().drain(); // written off the reply's way
    QFile ranks(rig.apiFolder() + u"/ranks.log"_s);
    ASSERT_TRUE(ranks.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = ranks.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 18);
    EXPECT_TRUE(lines.first().endsWith("\tP000\t0")); // nothing learned: not proposed
    // The last tap: the place P005 had among the proposals of its 识别.
    const qsizetype place = lastProposed.indexOf(codeOf(products - 1));
    ASSERT_GE(place, 0) << "learned twice, it is proposed";
    EXPECT_TRUE(lines.last().endsWith("\tP005\t" + QByteArray::number(place + 1)))
        << lines.last().toStdString();
    // The empty pan, which the station has said is empty: nothing to propose, and nothing to
    // learn from.
    rig.show(scenes().emptyPan(3));
    ASSERT_EQ(rig.send(u"空盘"_s).value(u"result"_s).toString(), u"ok"_s);
    const QJsonObject empty = rig.send(u"识别"_s);
    EXPECT_EQ(empty.value(u"data3"_s).toArray().size(), 0);
    EXPECT_EQ(rig.send(u"识别学习"_s, codeOf(0), {}).value(u"result"_s).toString(), u"error"_s);
}

TEST(OculonService, CaptureThenTrainLearnsTheCapturedSamples) {
    ServiceRig rig;
    rig.start();
    rig.show(scenes().emptyPan(1));
    EXPECT_EQ(rig.send(u"采集"_s).value(u"result"_s).toString(), u"error"_s); // nothing on the pan
    for (int k = 0; k < 2; ++k) {
        rig.show(scenes().scene(4, static_cast<std::uint64_t>(k)));
        const QJsonObject r = rig.send(u"采集"_s);
        EXPECT_EQ(r.value(u"data1"_s).toString(), QString::number(k + 1));
        expectQuietData3(r);
    }
    const QJsonObject trained = rig.send(u"训练"_s, codeOf(4));
    EXPECT_EQ(trained.value(u"result"_s).toString(), u"ok"_s);
    EXPECT_EQ(trained.value(u"data2"_s).toString(), u"2"_s);
    EXPECT_EQ(rig.send(u"训练"_s, codeOf(5)).value(u"result"_s).toString(), u"error"_s); // samples used up
    EXPECT_EQ(rig.recognise(scenes().scene(4, 1000)).value(0), codeOf(4));
    EXPECT_EQ(rig.service().recognizer().store().countOf(codeOf(4)), 2);
}

TEST(OculonService, ASecondTapOnTheSameGoodsCorrectsTheFirst) {
    ServiceRig rig;
    rig.start();
    rig.recognise(scenes().scene(2, 0));
    rig.send(u"识别学习"_s, codeOf(9), u"错的"_s);
    rig.send(u"学习"_s, codeOf(2));
    const ExampleStore& store = rig.service().recognizer().store();
    EXPECT_EQ(store.countOf(codeOf(9)), 0);
    EXPECT_EQ(store.countOf(codeOf(2)), 1);
    // The product tapped by mistake stays in the list; its name came with the tap.
    EXPECT_EQ(rig.send(u"查询"_s, codeOf(9)).value(u"data2"_s).toString(), u"错的"_s);
}

TEST(OculonService, ExamplesAndProductsSurviveARestart) {
    ServiceRig rig;
    rig.start();
    for (int p = 0; p < 3; ++p) {
        rig.recognise(scenes().scene(p, 0));
        rig.send(u"识别学习"_s, codeOf(p), u"商品%1"_s.arg(p));
    }
    rig.start(); // a new service on the same folder
    const QJsonArray products = rig.send(u"查询"_s).value(u"products"_s).toArray();
    ASSERT_EQ(products.size(), 3);
    EXPECT_EQ(products.at(2)[u"examples"_s].toInt(), 1);
    EXPECT_EQ(rig.recognise(scenes().scene(1, 1001)).value(0), codeOf(1));
    // The goods' pictures are kept for a later extractor.
    EXPECT_EQ(QDir(rig.apiFolder() + u"/pic"_s).entryList({u"*.png"_s}).size(), 3);
}

TEST(OculonService, BadLinesGetAnErrorAndTheServiceGoesOn) {
    ServiceRig rig;
    rig.start();
    const QJsonObject garbage = rig.sendRaw("\x01\x02garbage{\n");
    EXPECT_EQ(garbage.value(u"result"_s).toString(), u"error"_s);
    expectQuietData3(garbage);
    EXPECT_EQ(rig.sendRaw("[1,2]\n").value(u"result"_s).toString(), u"error"_s); // JSON, not a command
    EXPECT_EQ(rig.sendRaw("{\"CMD\":\"77\"}\n").value(u"result"_s).toString(), u"error"_s); // no such command
    // Empty lines are no commands and get no reply.
    EXPECT_TRUE(rig.sendRaw("\n\r\n   \n", 300).isEmpty());
    // 10 MB on one line, in pieces as they come: one error, and the line is dropped to its end.
    const QByteArray big(10 * 1024 * 1024, 'x');
    rig.client().write(big.left(5 * 1024 * 1024));
    const QJsonObject tooLong = rig.sendRaw(big.mid(5 * 1024 * 1024) + "\n", 10000);
    EXPECT_EQ(tooLong.value(u"result"_s).toString(), u"error"_s);
    EXPECT_TRUE(tooLong.value(u"message"_s).toString().contains(u"1 MB"_s));
    const QJsonObject after = rig.send(u"新增"_s, u"1"_s, u"苹果"_s);
    EXPECT_EQ(after.value(u"result"_s).toString(), u"ok"_s);
    EXPECT_EQ(after.value(u"data1"_s).toString(), u"1"_s);
}

TEST(OculonService, ACameraThatGoesAwayGivesAnErrorThenComesBack) {
    ServiceRig rig;
    rig.start();
    rig.send(u"新增"_s, u"1"_s, u"苹果"_s);
    ASSERT_TRUE(QDir(rig.replayFolder()).removeRecursively());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !rig.service().grabber().cameraUp(); }, 5000));
    const QJsonObject down = rig.send(u"识别"_s);
    EXPECT_EQ(down.value(u"result"_s).toString(), u"error"_s);
    EXPECT_TRUE(down.value(u"message"_s).toString().contains(u"camera"_s));
    expectQuietData3(down); // the station keeps its lists
    EXPECT_EQ(rig.send(u"采集"_s).value(u"result"_s).toString(), u"error"_s);

    QDir().mkpath(rig.replayFolder());
    rig.show(scenes().scene(0, 0));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.service().grabber().cameraUp(); }, 5000));
    const QJsonObject up = rig.send(u"识别"_s);
    EXPECT_EQ(up.value(u"result"_s).toString(), u"ok"_s);
    EXPECT_EQ(codesOf(up), QStringList{u"1"_s});
}

TEST(OculonService, StartsPastAHostileSnapshotAndLearns) {
    ServiceRig rig;
    QDir().mkpath(rig.apiFolder());
    // A snapshot that says it holds 2^32 - 1 examples of 2^31 - 1 features, its checksum right.
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << quint32(0x4f435831) << quint32(1) << u"classic"_s << qint32(0x7fffffff) << quint64(1)
            << quint64(2) << quint32(0xffffffffu);
    }
    QFile snapshot(rig.apiFolder() + u"/examples.dat"_s);
    ASSERT_TRUE(snapshot.open(QIODevice::WriteOnly));
    snapshot.write(body + QCryptographicHash::hash(body, QCryptographicHash::Md5).left(8));
    snapshot.close();

    rig.start();
    EXPECT_TRUE(rig.service().recognizer().store().snapshotProblem().contains(u"refused"_s));
    EXPECT_TRUE(QFile::exists(rig.apiFolder() + u"/examples.dat.bad"_s));
    rig.recognise(scenes().scene(0, 0));
    const QJsonObject learned = rig.send(u"识别学习"_s, codeOf(0), u"商品0"_s);
    EXPECT_EQ(learned.value(u"result"_s).toString(), u"ok"_s)
        << learned.value(u"message"_s).toString().toStdString();
    EXPECT_EQ(rig.recognise(scenes().scene(0, 1)).value(0), codeOf(0));
}

namespace {

// Goods nearly the colour of the steel pan (eggs, garlic): one plain picture.
const panscenes::SceneGenerator& paleScenes() {
    static const panscenes::SceneGenerator generator({cv::Mat(64, 64, CV_8UC3, cv::Scalar(208, 216, 220))},
                                                     5);
    return generator;
}

} // namespace

TEST(OculonService, AWeighedSaleIsLearnedEvenWhenTheGoodsBarelyShow) {
    ServiceRig rig;
    rig.show(paleScenes().emptyPan());
    rig.start();
    const panscenes::Variation plain{true, true, false, false};
    // Not told of the weight, the service sees nothing; the sale is learned all the same, from
    // the same view looked at as one the scale weighed.
    rig.show(paleScenes().scene(0, 1, plain));
    const QJsonObject seen = rig.send(u"识别"_s);
    ASSERT_EQ(seen.value(u"data2"_s).toString(), u"盘上没有商品"_s) << "the goods stand out: no test";
    const QJsonObject learned = rig.send(u"识别学习"_s, u"E1"_s, u"鸡蛋"_s);
    ASSERT_EQ(learned.value(u"result"_s).toString(), u"ok"_s)
        << learned.value(u"message"_s).toString().toStdString();
    // Told of the weight first, as the station does, it sees them and proposes what it learned.
    for (std::uint64_t sample : {2, 3}) {
        rig.show(paleScenes().scene(0, sample, plain));
        EXPECT_EQ(rig.send(u"称重"_s, u"0.35"_s).value(u"result"_s).toString(), u"ok"_s);
        EXPECT_EQ(codesOf(rig.send(u"识别"_s)), QStringList{u"E1"_s}) << sample;
    }
    EXPECT_EQ(rig.send(u"称重"_s, u"abc"_s).value(u"result"_s).toString(), u"error"_s);
}

TEST(OculonService, AWeighedSaleOfGoodsTheCameraCannotSeeIsLearnedAndProposedAgain) {
    ServiceRig rig;
    rig.show(paleScenes().emptyPan());
    rig.start();
    const panscenes::Variation plain{true, true, false, false};
    const auto sell = [&](const cv::Mat& view, const QString& weight, const QString& code) {
        rig.show(view);
        rig.send(u"称重"_s, weight);
        rig.send(u"识别"_s);
        const QJsonObject learned = rig.send(u"识别学习"_s, code, u"商品"_s);
        EXPECT_EQ(learned.value(u"result"_s).toString(), u"ok"_s)
            << code.toStdString() << ": " << learned.value(u"message"_s).toString().toStdString();
        rig.send(u"称重"_s, u"0"_s);
    };
    sell(paleScenes().scene(0, 1, plain), u"0.35"_s, u"E1"_s);
    // Goods exactly the colour of the pan: nothing stands out, the scale weighs them all the same.
    sell(paleScenes().emptyPan(4), u"0.25"_s, u"E2"_s);

    rig.show(paleScenes().emptyPan(5));
    rig.send(u"称重"_s, u"0.31"_s);
    EXPECT_EQ(codesOf(rig.send(u"识别"_s)).value(0), u"E2"_s);
    rig.send(u"称重"_s, u"0"_s);
    rig.show(paleScenes().scene(0, 2, plain));
    rig.send(u"称重"_s, u"0.35"_s);
    EXPECT_EQ(codesOf(rig.send(u"识别"_s)).value(0), u"E1"_s);
}

TEST(OculonService, ASaleIsLearnedFromThePlainestViewOfItsWeighing) {
    ServiceRig rig;
    rig.start();
    // Two products learned, then goods of the second seen plainly, then a view in which the
    // camera saw nothing of them (goods slid under a bag, a glare) just before the tap.
    for (int p : {0, 1}) {
        rig.recognise(scenes().scene(p, 0));
        ASSERT_EQ(rig.send(u"识别学习"_s, codeOf(p), {}).value(u"result"_s).toString(), u"ok"_s);
    }
    rig.recognise(scenes().scene(1, 1));
    rig.recognise(scenes().emptyPan(2));
    const QJsonObject learned = rig.send(u"识别学习"_s, codeOf(1), {});
    ASSERT_EQ(learned.value(u"result"_s).toString(), u"ok"_s);
    EXPECT_EQ(learned.value(u"data2"_s).toString(), u"2"_s);
    // A new weighing begins after the sale: an empty pan now has no goods of its own to learn.
    rig.recognise(scenes().emptyPan(3));
    EXPECT_EQ(rig.send(u"识别学习"_s, codeOf(1), {}).value(u"result"_s).toString(), u"error"_s);
}

namespace {

// The station's picture index: the products' catalogue pictures, written as files.
void writePictureIndex(const QString& folder, const QString& index, const std::vector<int>& products,
                       int drawingOf(int product)) {
    QDir().mkpath(folder);
    QJsonArray list;
    for (int p : products) {
        const QString path = folder + u"/"_s + codeOf(p) + u".png"_s;
        cv::imwrite(path.toStdString(), scenes().cataloguePicture(drawingOf(p)));
        list.append(QJsonObject{{u"code"_s, codeOf(p)}, {u"name"_s, u"商品"_s}, {u"picture"_s, path}});
    }
    QFile f(index);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{u"pictures"_s, list}}).toJson());
}

double scoreOf(const QJsonObject& reply, const QString& code) {
    for (const QJsonValue& v : reply.value(u"data3"_s).toArray())
        if (v.toObject().value(u"code"_s).toString() == code)
            return v.toObject().value(u"score"_s).toDouble();
    return -1;
}

} // namespace

TEST(OculonService, ProposesProductsFromTheirPicturesUntilTheirSalesAreLearned) {
    ServiceRig rig;
    rig.start();
    const QString pictures = rig.folder() + u"/pictures"_s;
    const QString index = rig.folder() + u"/index.json"_s;
    const int products = 8;
    std::vector<int> all(products);
    std::iota(all.begin(), all.end(), 0);
    writePictureIndex(pictures, index, all, [](int p) { return p; });
    QJsonObject r = rig.send(u"图片"_s, index);
    ASSERT_EQ(r.value(u"result"_s).toString(), u"ok"_s) << r.value(u"message"_s).toString().toStdString();
    EXPECT_EQ(r.value(u"data1"_s).toString(), u"8"_s);
    EXPECT_EQ(r.value(u"data2"_s).toString(), u"8"_s);
    expectQuietData3(r);

    // Before any sale: camera views of the goods find their products by the pictures alone.
    int top4 = 0;
    for (int p = 0; p < products; ++p) {
        rig.show(scenes().scene(p, 1000));
        const QJsonObject seen = rig.send(u"识别"_s);
        top4 += codesOf(seen).mid(0, 4).contains(codeOf(p));
        for (const QJsonValue& v : seen.value(u"data3"_s).toArray())
            EXPECT_LE(v.toObject().value(u"score"_s).toDouble(), 0.85) << "a picture counts less than a sale";
    }
    EXPECT_GE(top4, 6) << top4 << " of " << products;

    // The same index again reads nothing afresh; a changed picture is read again, a product no
    // longer listed is forgotten.
    EXPECT_EQ(rig.send(u"图片"_s, index).value(u"data2"_s).toString(), u"0"_s);
    writePictureIndex(pictures, index, {0, 1, 2, 3, 4, 5, 6}, [](int p) { return p == 0 ? 5 : p; });
    r = rig.send(u"图片"_s, index);
    EXPECT_EQ(r.value(u"data1"_s).toString(), u"7"_s);
    EXPECT_GE(r.value(u"data2"_s).toString().toInt(), 1); // P000's, and any whose time moved
    rig.show(scenes().scene(5, 1001));
    const QJsonObject lookAlike = rig.send(u"识别"_s);
    EXPECT_NEAR(scoreOf(lookAlike, codeOf(0)), scoreOf(lookAlike, codeOf(5)), 0.02)
        << "P000 now shows P005's goods";
    EXPECT_LT(scoreOf(lookAlike, codeOf(7)), 0) << "P007 is no longer listed";

    // A sale replaces the picture: the product is then proposed by what was learned.
    rig.show(scenes().scene(5, 1));
    rig.send(u"识别"_s);
    ASSERT_EQ(rig.send(u"识别学习"_s, codeOf(5), {}).value(u"result"_s).toString(), u"ok"_s);
    rig.show(scenes().scene(5, 1001));
    const QJsonObject learned = rig.send(u"识别"_s);
    EXPECT_EQ(codesOf(learned).value(0), codeOf(5));
    EXPECT_GT(scoreOf(learned, codeOf(5)), 0.85);

    EXPECT_EQ(rig.send(u"图片"_s, rig.folder() + u"/none.json"_s).value(u"result"_s).toString(), u"error"_s);
}

TEST(OculonService, TheRankLogIsRotatedBySize) {
    ServiceRig rig;
    rig.setRanksLogBytes(200); // about five lines
    rig.start();
    rig.recognise(scenes().scene(0, 0));
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(rig.send(u"识别学习"_s, codeOf(i % 3), {}).value(u"result"_s).toString(), u"ok"_s);
    rig.service().recognizer().store().writer().drain();
    QFile now(rig.apiFolder() + u"/ranks.log"_s), before(rig.apiFolder() + u"/ranks.log.1"_s);
    ASSERT_TRUE(now.open(QIODevice::ReadOnly));
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray newest = now.readAll(), older = before.readAll();
    EXPECT_LE(newest.size(), 200);
    EXPECT_LE(older.size(), 200);
    EXPECT_GT(newest.size(), 0);
    // Whole lines only, the last tap last.
    const QList<QByteArray> lines = (older + newest).trimmed().split('\n');
    EXPECT_GE(lines.size(), 6);
    for (const QByteArray& line : lines)
        EXPECT_EQ(line.split('\t').size(), 3) << line.toStdString();
    EXPECT_EQ(lines.last().split('\t').value(1), codeOf(11 % 3).toUtf8());
}

TEST(OculonService, ARestoredDataFolderIsReadAfreshNotWrittenOver) {
    ServiceRig rig;
    rig.start();
    rig.recognise(scenes().scene(0, 0));
    ASSERT_EQ(rig.send(u"识别学习"_s, codeOf(0), u"苹果"_s).value(u"result"_s).toString(), u"ok"_s);
    // The backup of this moment, as the station's restore will put it back.
    rig.service().recognizer().store().writer().drain();
    const QString backup = rig.folder() + u"/backup"_s;
    ASSERT_TRUE(QDir().mkpath(backup + u"/pic"_s));
    QDirIterator files(rig.apiFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString f = files.next();
        ASSERT_TRUE(QFile::copy(f, backup + u'/' + QDir(rig.apiFolder()).relativeFilePath(f)));
    }
    rig.recognise(scenes().scene(1, 0));
    ASSERT_EQ(rig.send(u"识别学习"_s, codeOf(1), u"香蕉"_s).value(u"result"_s).toString(), u"ok"_s);
    ASSERT_EQ(rig.send(u"查询"_s).value(u"data1"_s).toString(), u"2"_s);

    ASSERT_TRUE(QDir().rename(rig.apiFolder(), rig.folder() + u"/api.replaced"_s));
    ASSERT_TRUE(QDir().rename(backup, rig.apiFolder()));
    const QJsonObject all = rig.send(u"查询"_s);
    ASSERT_EQ(all.value(u"data1"_s).toString(), u"1"_s);
    EXPECT_EQ(all.value(u"products"_s).toArray().at(0)[u"examples"_s].toInt(), 1);
    // What is learned from here on goes into the restored folder and stays after a restart.
    rig.recognise(scenes().scene(0, 1));
    ASSERT_EQ(rig.send(u"识别学习"_s, codeOf(0), {}).value(u"data2"_s).toString(), u"2"_s);
    rig.start();
    EXPECT_EQ(rig.send(u"查询"_s, codeOf(0)).value(u"products"_s).toArray().at(0)[u"examples"_s].toInt(), 2);
    EXPECT_EQ(rig.send(u"查询"_s, codeOf(1)).value(u"result"_s).toString(), u"error"_s);
}
