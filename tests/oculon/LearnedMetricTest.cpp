#include "oculon/LearnedMetric.h"
#include "oculon/Recognizer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// Two products that differ only a little and always in the same way (the first two values), while
// how each was put down varies much more and alike for both (the next eight).
struct TwoLookAlikes {
    int dimension;
    std::mt19937 random{7};

    std::vector<float> view(bool a) {
        std::vector<float> v(static_cast<std::size_t>(dimension), 0.0f);
        v[0] = a ? 0.5f : 0.3f;
        v[1] = a ? 0.3f : 0.5f;
        std::normal_distribution<float> spread(1.5f, 0.5f);
        for (int i = 2; i < 10; ++i)
            v[static_cast<std::size_t>(i)] = spread(random);
        return unit(std::move(v));
    }
    static std::vector<float> unit(std::vector<float> v) {
        double n = 0;
        for (float x : v)
            n += double(x) * x;
        for (float& x : v)
            x = static_cast<float>(x / std::sqrt(n));
        return v;
    }
};

// The test hands the features in itself: ten values, no picture needed.
class TenValues : public FeatureExtractor {
public:
    QString id() const override { return QStringLiteral("ten-1"); }
    int dimension() const override { return 10; }
    std::vector<float> extract(const Goods&) const override { return std::vector<float>(10, 0.1f); }
};

Recognizer::Seen seen(std::vector<float> features) {
    Recognizer::Seen s;
    s.features = std::move(features);
    return s;
}

QString first(const std::vector<Recognizer::Proposal>& proposals) {
    return proposals.empty() ? QString() : proposals.front().code;
}

} // namespace

TEST(LearnedMetric, WhatVariesWithinEachProductCountsLessOnceEnoughIsLearned) {
    QTemporaryDir dir;
    Recognizer::Options options;
    options.keepPictures = false;
    options.store.perProduct = 40;
    options.store.perLook = 40;
    Recognizer recognizer(dir.path(), std::make_unique<TenValues>(), options);
    QString error;
    ASSERT_TRUE(recognizer.open(&error)) << qPrintable(error);
    TwoLookAlikes goods{recognizer.extractor().dimension()};

    // A few examples each: too few to learn from, the features are compared as they are.
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(recognizer.learn(u"A"_s, u"甲"_s, seen(goods.view(true)), &error), 0u) << qPrintable(error);
        ASSERT_NE(recognizer.learn(u"B"_s, u"乙"_s, seen(goods.view(false)), &error), 0u)
            << qPrintable(error);
    }
    recognizer.fitMetricNow();
    EXPECT_FALSE(recognizer.store().metric());

    for (int i = 0; i < 25; ++i) {
        recognizer.learn(u"A"_s, {}, seen(goods.view(true)), &error);
        recognizer.learn(u"B"_s, {}, seen(goods.view(false)), &error);
    }
    recognizer.fitMetricNow();
    ASSERT_TRUE(recognizer.store().metric());

    // Fresh views of both, put down in new ways: the metric tells them apart where the features
    // as they are mostly follow how the goods lie.
    std::vector<std::pair<QString, Recognizer::Seen>> views;
    for (int i = 0; i < 50; ++i)
        views.emplace_back(i % 2 ? u"A"_s : u"B"_s, seen(goods.view(i % 2 == 1)));
    const auto right = [&] {
        int n = 0;
        for (const auto& [code, view] : views)
            n += first(recognizer.propose(view)) == code;
        return n;
    };
    const int withMetric = right();
    // Examples learned after the fit are compared in its space too.
    recognizer.learn(u"B"_s, {}, seen(goods.view(false)), &error);
    EXPECT_GE(right(), 40);
    EXPECT_GE(withMetric, 40);
    const std::shared_ptr<const LearnedMetric> fitted = recognizer.store().metric();
    recognizer.store().setMetric(nullptr);
    const int without = right();
    EXPECT_LE(without, 32) << "the features as they are tell them apart: the fixture shows nothing";
    recognizer.store().setMetric(fitted);

    // Read again from the disk (as after a restore): fitted afresh to what was read.
    ASSERT_TRUE(recognizer.open(&error)) << qPrintable(error);
    // Until that fit is in, the examples read are compared as they are.
    EXPECT_FALSE(recognizer.store().metric());
    EXPECT_FALSE(first(recognizer.propose(views.front().second)).isEmpty());
    recognizer.fitMetricNow();
    ASSERT_TRUE(recognizer.store().metric());
    EXPECT_GE(right(), 40);

    // With one product left there is nothing to tell apart: no metric again.
    ASSERT_TRUE(recognizer.forgetProduct(u"B"_s, &error)) << qPrintable(error);
    recognizer.fitMetricNow();
    EXPECT_FALSE(recognizer.store().metric());
}
