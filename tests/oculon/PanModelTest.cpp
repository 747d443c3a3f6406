#include "ServiceRig.h"

#include "oculon/DiskWriter.h"
#include "oculon/Features.h"
#include "oculon/FrameGrabber.h"
#include "oculon/PanModel.h"
#include "oculon/Recognizer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <set>

namespace {

// How much of the goods' true outline the separated mask covers, and how much of the mask lies
// outside it: the scene without light, noise or clutter against the empty pan gives the truth.
struct Overlap {
    double found = 0;
    double stray = 0;
};

Overlap overlap(const cv::Mat& mask, const cv::Mat& truth) {
    cv::Mat t = truth > 0;
    const double truthArea = cv::countNonZero(t);
    const double maskArea = cv::countNonZero(mask);
    cv::Mat both;
    cv::bitwise_and(mask, t, both);
    const double common = cv::countNonZero(both);
    return {common / std::max(1.0, truthArea), (maskArea - common) / std::max(1.0, maskArea)};
}

cv::Mat truthOf(const PanModel& pan, int product, std::uint64_t sample,
                const panscenes::Variation& variation) {
    cv::Mat mask, small;
    scenes().scene(product, sample, variation, &mask);
    cv::resize(mask, small, pan.toWorkingSize(mask).size(), 0, 0, cv::INTER_NEAREST);
    return small;
}

} // namespace

TEST(PanModel, SeparatesTheGoodsFromThePanUnderChangedLight) {
    PanModel pan;
    pan.learnEmpty(scenes().emptyPan());
    for (int product : {0, 5, 17, 33}) {
        SCOPED_TRACE(product);
        const panscenes::Variation lightOnly{true, true, false, false};
        const Goods goods = pan.separate(scenes().scene(product, 3, lightOnly));
        ASSERT_TRUE(goods.found());
        const Overlap o = overlap(goods.mask, truthOf(pan, product, 3, lightOnly));
        EXPECT_GT(o.found, 0.8);
        // Gaps closed between pieces lying close together count as stray here.
        EXPECT_LT(o.stray, 0.3);
    }
}

TEST(PanModel, AnEmptyPanUnderOtherLightHoldsNoGoods) {
    PanModel pan;
    pan.learnEmpty(scenes().emptyPan());
    cv::Mat dimmer;
    scenes().emptyPan(5).convertTo(dimmer, -1, 0.8, 0);
    EXPECT_FALSE(pan.separate(dimmer).found());
    cv::Mat warmer = scenes().emptyPan(6).clone();
    warmer.forEach<cv::Vec3b>([](cv::Vec3b& v, const int*) {
        v[0] = cv::saturate_cast<uchar>(v[0] * 0.9);
        v[2] = cv::saturate_cast<uchar>(v[2] * 1.1);
    });
    EXPECT_FALSE(pan.separate(warmer).found());
}

TEST(PanModel, PaleGoodsAreFoundWhenTheScaleSaysSomethingLiesThere) {
    // Goods nearly the colour of the steel pan (eggs, garlic).
    const panscenes::SceneGenerator pale({cv::Mat(64, 64, CV_8UC3, cv::Scalar(208, 216, 220))}, 5);
    PanModel pan;
    pan.learnEmpty(pale.emptyPan());
    const panscenes::Variation plain{true, true, false, false};
    int seenUnweighed = 0;
    for (std::uint64_t sample = 0; sample < 8; ++sample) {
        SCOPED_TRACE(sample);
        cv::Mat truth;
        const cv::Mat view = pale.scene(0, sample, plain, &truth);
        seenUnweighed += pan.separate(view).found();
        const Goods goods = pan.separate(view, true);
        ASSERT_TRUE(goods.found());
        cv::Mat small;
        cv::resize(truth, small, goods.mask.size(), 0, 0, cv::INTER_NEAREST);
        const Overlap o = overlap(goods.mask, small);
        EXPECT_GT(o.found, 0.6);
        EXPECT_LT(o.stray, 0.3);
    }
    EXPECT_LE(seenUnweighed, 2) << "the goods stand out from the pan: the case is not shown";
    // The scale's word does not make goods of a camera's noise: with nothing standing out at all,
    // the goods are taken as the middle of the pan, where they are put, not as the noise's shape.
    for (std::uint64_t sample : {1, 2, 3}) {
        EXPECT_FALSE(pan.separate(pale.emptyPan(sample)).found()) << sample;
        const Goods unseen = pan.separate(pale.emptyPan(sample), true);
        EXPECT_EQ(unseen.effort, 4) << sample;
        EXPECT_EQ(unseen.pieces, 1) << sample;
        EXPECT_EQ(unseen.mask.at<uchar>(unseen.mask.rows / 2, unseen.mask.cols / 2), 255) << sample;
    }
}

TEST(PanModel, AHandReachingInFromTheEdgeIsNotGoods) {
    PanModel pan;
    pan.learnEmpty(scenes().emptyPan());
    panscenes::Variation hand;
    hand.cover = panscenes::Variation::Cover::Hand;
    // Pink, beige and other goods: the hand is told apart by its own colour, not by skin's alone.
    for (int product : {0, 1, 2, 4, 5, 9}) {
        SCOPED_TRACE(product);
        const Goods goods = pan.separate(scenes().scene(product, 2000, hand));
        ASSERT_TRUE(goods.found());
        const Overlap o = overlap(goods.mask, truthOf(pan, product, 2000, hand));
        EXPECT_GT(o.found, 0.5); // the hand hides part of the goods
        EXPECT_LT(o.stray, 0.05);
        // Nothing of it left at the edge of the view.
        const cv::Mat& m = goods.mask;
        EXPECT_EQ(cv::countNonZero(m.row(m.rows - 1)), 0);
    }
}

TEST(PanModel, AStillViewWithNothingRecognisedBecomesTheEmptyPan) {
    PanModel::Options options;
    options.stillFrames = 3;
    options.updateRate = 1.0;
    PanModel pan(options);
    pan.learnEmpty(scenes().emptyPan());
    // Something small moved onto the pan (a pen): below what counts as goods, yet different.
    cv::Mat pen = scenes().emptyPan(1).clone();
    cv::line(pen, cv::Point(100, 400), cv::Point(118, 400), cv::Scalar(20, 20, 160), 3);
    int updates = 0;
    for (int i = 0; i < 5; ++i)
        updates += pan.observe(pen, false);
    EXPECT_EQ(updates, 1);

    // Goods lying still are never learned as the pan, recognised or not.
    const cv::Mat goods = scenes().scene(2, 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(pan.observe(goods, i == 0));
    EXPECT_TRUE(pan.separate(goods).found());
}

TEST(ClassicFeatures, UnitLengthAndTheSameGoodsAreMoreAlikeThanOthers) {
    PanModel pan;
    pan.learnEmpty(scenes().emptyPan());
    ClassicFeatures features;
    const auto vectorOf = [&](int product, std::uint64_t sample) {
        return features.extract(pan.separate(scenes().scene(product, sample)));
    };
    const std::vector<float> a = vectorOf(1, 0), a2 = vectorOf(1, 1), b = vectorOf(8, 0);
    ASSERT_EQ(static_cast<int>(a.size()), features.dimension());
    EXPECT_NEAR(similarity(a.data(), a.data(), features.dimension()), 1.0f, 1e-4f);
    EXPECT_GT(similarity(a.data(), a2.data(), features.dimension()),
              similarity(a.data(), b.data(), features.dimension()));
    // Nothing on the pan: a zero vector, similar to nothing.
    const std::vector<float> none = features.extract(Goods{});
    EXPECT_EQ(similarity(none.data(), a.data(), features.dimension()), 0.0f);
}

TEST(ClassicFeatures, APaleFilmOverTheGoodsLeavesTheirColourAsItWas) {
    // A thin bag pales the goods alike on every channel (x * 0.8 + 0.16): their appearance stays
    // all but the same, and nearer the goods bare than another product's (one of the same picture
    // eight hues apart among them).
    PanModel pan;
    pan.learnEmpty(scenes().emptyPan());
    ClassicFeatures features;
    const Goods bare = pan.separate(scenes().scene(3, 0));
    ASSERT_TRUE(bare.found());
    Goods bagged = bare;
    bagged.image = bare.image.clone();
    bare.image.convertTo(bagged.image, -1, 0.8, 0.16 * 255);
    const int n = features.appearanceDimension();
    const auto appearanceOf = [&](const Goods& g) {
        std::vector<float> v = features.extract(g);
        v.resize(static_cast<std::size_t>(n));
        return v;
    };
    const std::vector<float> a = appearanceOf(bare), b = appearanceOf(bagged);
    const float same = similarity(a.data(), b.data(), n) /
                       std::sqrt(similarity(a.data(), a.data(), n) * similarity(b.data(), b.data(), n));
    EXPECT_GT(same, 0.995f); // the light and the edges' strength change a little
    for (const int other : {7, 3 + scenes().pictureCount(), 3 + 4 * scenes().pictureCount()}) {
        const std::vector<float> o = appearanceOf(pan.separate(scenes().scene(other, 0)));
        const float apart = similarity(a.data(), o.data(), n) /
                            std::sqrt(similarity(a.data(), a.data(), n) * similarity(o.data(), o.data(), n));
        EXPECT_GT(same, apart) << "product " << other;
    }
}

TEST(ClassicFeatures, EdgeDirectionsFollowThePatternNotHowTheGoodsLie) {
    // Only the pattern group counts: stripes turned a quarter keep it; a grid of the same grey
    // levels and the same stripes' count of edges has another.
    ClassicFeatures::Weights weights;
    weights = {.colour = 0, .lightness = 0, .texture = 0, .pattern = 1, .size = 0, .shape = 0};
    const ClassicFeatures features(weights);
    const auto goodsOf = [](const cv::Mat& grey) {
        Goods g;
        cv::cvtColor(grey, g.image, cv::COLOR_GRAY2BGR);
        g.mask = cv::Mat(grey.size(), CV_8U, cv::Scalar(0));
        cv::circle(g.mask, {grey.cols / 2, grey.rows / 2}, 90, cv::Scalar(255), cv::FILLED);
        g.areaFraction = 0.3;
        g.pieces = 1;
        return g;
    };
    cv::Mat stripes(240, 240, CV_8U), grid(240, 240, CV_8U);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x) {
            stripes.at<uchar>(y, x) = (x / 8) % 2 ? 200 : 60;
            grid.at<uchar>(y, x) = ((x / 8) + (y / 8)) % 2 ? 200 : 60;
        }
    cv::Mat turned;
    cv::rotate(stripes, turned, cv::ROTATE_90_CLOCKWISE);
    const std::vector<float> a = features.extract(goodsOf(stripes)), b = features.extract(goodsOf(turned)),
                             c = features.extract(goodsOf(grid));
    const int n = features.dimension();
    EXPECT_GT(similarity(a.data(), b.data(), n), 0.99f);
    EXPECT_LT(similarity(a.data(), c.data(), n), 0.9f);
}

namespace {

// An earlier extractor: its vectors are of another length than today's.
class EarlierFeatures : public FeatureExtractor {
public:
    QString id() const override { return QStringLiteral("earlier"); }
    int dimension() const override { return 4; }
    std::vector<float> extract(const Goods&) const override { return {0.5f, 0.5f, 0.5f, 0.5f}; }
};

} // namespace

TEST(Recognizer, ExamplesOfAnEarlierExtractorAreComputedAgainFromTheirPicturesOrDropped) {
    QTemporaryDir dir;
    QString error;
    quint64 kept = 0, lost = 0;
    {
        Recognizer old(dir.path(), std::make_unique<EarlierFeatures>(), {});
        ASSERT_TRUE(old.open(&error)) << error.toStdString();
        old.pan().learnEmpty(scenes().emptyPan());
        kept = old.learn(QStringLiteral("A"), QStringLiteral("a"), old.look(scenes().scene(1, 0)), &error);
        lost = old.learn(QStringLiteral("B"), QStringLiteral("b"), old.look(scenes().scene(8, 0)), &error);
        ASSERT_NE(kept, 0u);
        ASSERT_NE(lost, 0u);
        old.store().writer().drain();
        ASSERT_TRUE(QFile::remove(old.pictureOf(lost)));
    }
    Recognizer now(dir.path(), {});
    ASSERT_TRUE(now.open(&error)) << error.toStdString();
    ASSERT_EQ(now.store().count(), 1);
    EXPECT_EQ(now.store().examples().front().code, QStringLiteral("A"));
    EXPECT_EQ(static_cast<int>(now.store().examples().front().features.size()), now.extractor().dimension());
    now.pan().learnEmpty(scenes().emptyPan());
    const std::vector<Recognizer::Proposal> proposals = now.propose(now.look(scenes().scene(1, 1)));
    ASSERT_FALSE(proposals.empty());
    EXPECT_EQ(proposals.front().code, QStringLiteral("A"));
    EXPECT_GT(proposals.front().score, 0.5f);
}

namespace {
// A camera that paints each frame with its number into the buffer it is given, as a V4L2 capture
// does (the buffer is reused when it has the size already).
class CountingCamera : public Camera {
public:
    bool open(QString*) override { return true; }
    bool read(cv::Mat& frame, QString*) override {
        QThread::msleep(2);
        frame.create(48, 64, CV_8UC3);
        frame.setTo(cv::Scalar::all(static_cast<double>(++painted % 256)));
        return true;
    }
    void close() override {}
    QString describe() const override { return QStringLiteral("counting"); }
    std::atomic<int> painted{0};
};
} // namespace

TEST(FrameGrabber, ReusesBuffersNobodyHoldsAndNeverPaintsOverAHeldFrame) {
    auto owned = std::make_unique<CountingCamera>();
    CountingCamera& camera = *owned;
    FrameGrabber grabber(std::move(owned), 20);
    grabber.start();
    QElapsedTimer waited;
    waited.start();
    while (grabber.newest().seq < 3 && waited.elapsed() < 5000)
        QThread::msleep(5);
    // A frame the service still looks at keeps its picture while the camera goes on.
    const Frame held = grabber.newest();
    ASSERT_GT(held.seq, 0u);
    const cv::Mat heldCopy = held.image.clone();
    std::set<const uchar*> buffers;
    while (camera.painted < 200 && waited.elapsed() < 10000) {
        buffers.insert(grabber.newest().image.data);
        QThread::msleep(1);
    }
    grabber.stop();
    EXPECT_GE(camera.painted, 200);
    EXPECT_EQ(cv::norm(held.image, heldCopy, cv::NORM_INF), 0.0);
    EXPECT_LE(buffers.size(), 4u) << "a new buffer for each frame";
}
