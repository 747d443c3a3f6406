#include "oculon/ExampleStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kDim = 8;

std::vector<float> unit(int hot, float spread = 0) {
    std::vector<float> v(kDim, spread);
    v[static_cast<std::size_t>(hot % kDim)] = 1;
    float n = 0;
    for (float x : v)
        n += x * x;
    for (float& x : v)
        x /= std::sqrt(n);
    return v;
}

ExampleStore::Options opts(int perProduct, int compactEvery) {
    ExampleStore::Options o;
    o.perProduct = perProduct;
    o.compactEvery = compactEvery;
    return o;
}

} // namespace

TEST(ExampleStore, EveryChangeSurvivesReopeningThroughSnapshotsAndJournal) {
    QTemporaryDir dir;
    QString error;
    {
        ExampleStore store(dir.path(), u"x"_s, kDim, opts(50, 3)); // a snapshot every 3 records
        ASSERT_TRUE(store.open(&error)) << error.toStdString();
        for (int i = 0; i < 7; ++i)
            ASSERT_NE(store.add(i < 4 ? u"A"_s : u"B"_s, unit(i), &error), 0u) << error.toStdString();
        const quint64 firstB = store.examples().at(4).id;
        ASSERT_TRUE(store.forgetExample(firstB, &error));
        ASSERT_TRUE(store.forgetProduct(u"A"_s, &error));
        ASSERT_TRUE(store.add(u"C"_s, unit(3), &error));
    }
    ExampleStore again(dir.path(), u"x"_s, kDim, opts(50, 3));
    ASSERT_TRUE(again.open(&error)) << error.toStdString();
    EXPECT_EQ(again.countOf(u"A"_s), 0);
    EXPECT_EQ(again.countOf(u"B"_s), 2);
    EXPECT_EQ(again.countOf(u"C"_s), 1);
    EXPECT_EQ(again.rank(unit(3), 10).at(0).code, u"C"_s);
    // New ids never repeat old ones.
    const quint64 id = again.add(u"D"_s, unit(1), &error);
    for (const ExampleStore::Example& e : again.examples()) {
        if (e.code != u"D"_s) {
            EXPECT_LT(e.id, id);
        }
    }
}

TEST(ExampleStore, ATornJournalRecordIsDroppedAndLearningGoesOn) {
    QTemporaryDir dir;
    QString error;
    {
        ExampleStore store(dir.path(), u"x"_s, kDim, opts(50, 1000));
        ASSERT_TRUE(store.open(&error));
        store.add(u"A"_s, unit(0), &error);
        store.add(u"B"_s, unit(1), &error);
    }
    QFile log(QDir(dir.path()).filePath(u"examples.log"_s));
    const qint64 whole = log.size();
    {
        // Half of a third record, as a power cut leaves it.
        ExampleStore store(dir.path(), u"x"_s, kDim, opts(50, 1000));
        ASSERT_TRUE(store.open(&error));
        store.add(u"C"_s, unit(2), &error);
    }
    const qint64 withThird = log.size();
    ASSERT_TRUE(log.resize(whole + (withThird - whole) / 2));
    {
        ExampleStore store(dir.path(), u"x"_s, kDim, opts(50, 1000));
        ASSERT_TRUE(store.open(&error));
        EXPECT_EQ(store.count(), 2);
        EXPECT_EQ(log.size(), whole); // the torn piece is cut off
        store.add(u"D"_s, unit(3), &error);
    }
    // Garbage where a record should be: the same.
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.write(QByteArray(40, '\x7f'));
    log.close();
    ExampleStore store(dir.path(), u"x"_s, kDim, opts(50, 1000));
    ASSERT_TRUE(store.open(&error));
    EXPECT_EQ(store.codes(), (QStringList{u"A"_s, u"B"_s, u"D"_s}));
}

TEST(ExampleStore, ADamagedSnapshotIsSetAsideNotTrusted) {
    QTemporaryDir dir;
    QString error;
    {
        ExampleStore store(dir.path(), u"x"_s, kDim, opts(50, 2));
        ASSERT_TRUE(store.open(&error));
        store.add(u"A"_s, unit(0), &error);
        store.add(u"B"_s, unit(1), &error); // makes the snapshot
        store.add(u"C"_s, unit(2), &error); // in the journal
    }
    QFile snapshot(QDir(dir.path()).filePath(u"examples.dat"_s));
    ASSERT_TRUE(snapshot.open(QIODevice::ReadWrite));
    snapshot.seek(snapshot.size() / 2);
    snapshot.write("\xff\xff\xff");
    snapshot.close();
    ExampleStore store(dir.path(), u"x"_s, kDim, opts(50, 2));
    ASSERT_TRUE(store.open(&error));
    EXPECT_EQ(store.codes(), QStringList{u"C"_s});
    EXPECT_TRUE(QFile::exists(snapshot.fileName() + u".bad"_s));
}

TEST(ExampleStore, AFullProductKeepsTheNewestAndTheVariedExamples) {
    QTemporaryDir dir;
    QString error;
    ExampleStore store(dir.path(), u"x"_s, kDim, opts(3, 100));
    ASSERT_TRUE(store.open(&error));
    store.add(u"A"_s, unit(0), &error);
    store.add(u"A"_s, unit(0, 0.01f), &error); // nearly the same as the first
    store.add(u"A"_s, unit(4), &error);
    quint64 dropped = 0;
    const quint64 newest = store.add(u"A"_s, unit(6), &error, &dropped);
    EXPECT_EQ(store.countOf(u"A"_s), 3);
    // One of the two near twins went; the oldest of them, as ties go to age.
    EXPECT_EQ(dropped, 1u);
    bool newestKept = false;
    for (const ExampleStore::Example& e : store.examples())
        newestKept = newestKept || e.id == newest;
    EXPECT_TRUE(newestKept);
}

TEST(ExampleStore, ExamplesOfAnotherExtractorAreSetApartForComputingAgain) {
    QTemporaryDir dir;
    QString error;
    {
        ExampleStore store(dir.path(), u"old"_s, kDim, opts(50, 1));
        ASSERT_TRUE(store.open(&error));
        store.add(u"A"_s, unit(0), &error);
    }
    ExampleStore store(dir.path(), u"new"_s, kDim, opts(50, 1));
    ASSERT_TRUE(store.open(&error));
    EXPECT_EQ(store.count(), 0);
    ASSERT_EQ(store.staleExamples().size(), 1u);
    EXPECT_EQ(store.staleExamples().front().code, u"A"_s);
}
