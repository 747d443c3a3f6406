#include "oculon/ExampleStore.h"
#include "oculon/DiskWriter.h"

#include <QCryptographicHash>
#include <QDataStream>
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

// A snapshot file as a hand could make it: the fields given, the checksum put right, so that only
// the reading of the fields stands between it and the store.
struct HandMade {
    quint32 magic = 0x4f435831;
    quint32 format = 1;
    QString extractor = u"x"_s;
    qint32 dimension = kDim;
    quint64 seq = 1;
    quint64 nextId = 2;
    quint32 count = 1;
    QList<quint64> ids = {1};
    qsizetype cut = 0;   // bytes cut off the end of the body
    QByteArray trailing; // bytes after the last example

    QByteArray file() const {
        QByteArray body;
        {
            QDataStream out(&body, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_0);
            out << magic << format << extractor << dimension << seq << nextId << count;
            for (quint64 id : ids) {
                out << id << u"P"_s << qint64(1700000000000);
                for (int i = 0; i < kDim; ++i)
                    out.writeRawData("\0\0\0\x3f", 4); // 0.5
            }
        }
        body.chop(cut);
        body += trailing;
        return body + QCryptographicHash::hash(body, QCryptographicHash::Md5).left(8);
    }
};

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

TEST(ExampleStore, AHandMadeSnapshotIsRefusedAndLearningGoesOn) {
    const auto with = [](auto change) {
        HandMade h;
        change(h);
        return h;
    };
    const struct {
        const char* what;
        HandMade snapshot;
    } cases[] = {
        {"a count of four thousand million", with([](HandMade& h) { h.count = 0xffffffffu; })},
        {"a dimension of two thousand million", with([](HandMade& h) { h.dimension = 0x7fffffff; })},
        {"a negative dimension", with([](HandMade& h) { h.dimension = -8; })},
        {"cut short", with([](HandMade& h) { h.cut = 7; })},
        {"bytes after the end", with([](HandMade& h) { h.trailing = "xyz"; })},
        {"the wrong magic", with([](HandMade& h) { h.magic = 0x12345678; })},
        {"an extractor name of a million characters",
         with([](HandMade& h) { h.extractor = QString(1 << 20, u'x'); })},
        // The next example would get id 2^64 - 1, the one after it 0: "not stored".
        {"ids at the top of the range", with([](HandMade& h) {
             h.ids = {0xfffffffffffffffeull};
             h.nextId = 0xffffffffffffffffull;
         })},
        {"an id twice", with([](HandMade& h) {
             h.ids = {1, 1};
             h.count = 2;
         })},
        {"an id not below the next one", with([](HandMade& h) { h.nextId = 1; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        QString error;
        {
            ExampleStore store(dir.path(), u"x"_s, kDim, opts(50, 100));
            ASSERT_TRUE(store.open(&error));
            ASSERT_NE(store.add(u"J"_s, unit(0), &error), 0u); // in the journal only
        }
        const QString path = QDir(dir.path()).filePath(u"examples.dat"_s);
        const QByteArray hostile = c.snapshot.file();
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(hostile);
        }
        ExampleStore store(dir.path(), u"x"_s, kDim, opts(50, 100));
        ASSERT_TRUE(store.open(&error)) << error.toStdString();
        EXPECT_TRUE(store.snapshotProblem().contains(u"refused"_s)) << store.snapshotProblem().toStdString();
        EXPECT_EQ(store.codes(), QStringList{u"J"_s}); // what the journal holds
        // Kept aside as it was, not overwritten by the next snapshot.
        EXPECT_FALSE(QFile::exists(path));
        QFile aside(path + u".bad"_s);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), hostile);

        // Learning goes on and lasts.
        EXPECT_NE(store.add(u"K"_s, unit(1), &error), 0u) << error.toStdString();
        EXPECT_NE(store.add(u"K"_s, unit(2), &error), 0u) << error.toStdString();
        ASSERT_TRUE(store.compact(&error)) << error.toStdString();
        ExampleStore again(dir.path(), u"x"_s, kDim, opts(50, 100));
        ASSERT_TRUE(again.open(&error));
        EXPECT_EQ(again.snapshotProblem(), QString());
        EXPECT_EQ(again.codes(), (QStringList{u"J"_s, u"K"_s}));
        EXPECT_EQ(again.countOf(u"K"_s), 2);
    }
}

TEST(ExampleStore, ASecondBadSnapshotDoesNotReplaceTheFirst) {
    QTemporaryDir dir;
    QString error;
    const QString path = QDir(dir.path()).filePath(u"examples.dat"_s);
    for (const QByteArray& bad : {QByteArray("first bad file"), QByteArray("second bad file")}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bad);
        f.close();
        ExampleStore store(dir.path(), u"x"_s, kDim, opts(50, 100));
        ASSERT_TRUE(store.open(&error));
        EXPECT_FALSE(store.snapshotProblem().isEmpty());
    }
    QFile first(path + u".bad"_s), second(path + u".bad-2"_s);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "first bad file");
    EXPECT_EQ(second.readAll(), "second bad file");
}

TEST(ExampleStore, AGoodHandMadeSnapshotIsRead) {
    // The same writer as the hostile cases above, with sane fields: what they test is the field.
    ExampleStore::Snapshot s;
    QString error;
    HandMade h;
    h.ids = {3, 5};
    h.count = 2;
    h.nextId = 6;
    ASSERT_TRUE(ExampleStore::readSnapshot(h.file(), &s, &error)) << error.toStdString();
    EXPECT_EQ(s.dimension, kDim);
    ASSERT_EQ(s.examples.size(), 2u);
    EXPECT_EQ(s.examples[1].id, 5u);
    EXPECT_EQ(s.examples[1].features, std::vector<float>(kDim, 0.5f));
}

TEST(ExampleStore, ANewLookIsLearnedWithoutTheOldOneForgottenAtOnce) {
    QTemporaryDir dir;
    ExampleStore::Options options;
    options.perProduct = 6;
    options.perLook = 3;
    options.lookSimilarity = 0.9;
    ExampleStore store(dir.path(), u"x"_s, kDim, options);
    QString error;
    ASSERT_TRUE(store.open(&error)) << error.toStdString();
    // Five sales of the old look (all alike): the look keeps its three newest.
    std::vector<quint64> old;
    for (int i = 0; i < 5; ++i)
        old.push_back(store.add(u"A"_s, unit(0, 0.01f * static_cast<float>(i)), &error));
    const auto ids = [&] {
        std::vector<quint64> out;
        for (const ExampleStore::Example& e : store.examples())
            out.push_back(e.id);
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<quint64>{old[2], old[3], old[4]}));
    // A new batch looks otherwise: its sales are kept beside the old look's.
    for (int i = 0; i < 2; ++i)
        store.add(u"A"_s, unit(4, 0.01f * static_cast<float>(i)), &error);
    EXPECT_EQ(store.countOf(u"A"_s), 5);
    EXPECT_GT(store.rank(unit(0), 1).at(0).score, 0.99f) << "the old look is still known";
}

TEST(ExampleStore, NewerExamplesOfAProductCountMore) {
    QTemporaryDir dir;
    ExampleStore::Options options;
    options.perProduct = 10;
    options.recency = 0.05;
    ExampleStore store(dir.path(), u"x"_s, kDim, options);
    QString error;
    ASSERT_TRUE(store.open(&error));
    // A's old look is exactly B's, and A's new look exactly C's: a view of the old look goes to
    // B, whose example is its newest; one of the new look to A.
    store.add(u"A"_s, unit(0), &error);
    store.add(u"B"_s, unit(0), &error);
    store.add(u"A"_s, unit(3), &error);
    store.add(u"C"_s, unit(3), &error);
    EXPECT_EQ(store.rank(unit(0), 1).at(0).code, u"B"_s);
    // Between A and C with the same one example each, the tie goes by the code.
    const std::vector<ExampleStore::Match> newLook = store.rank(unit(3), 2);
    EXPECT_FLOAT_EQ(newLook.at(0).score, newLook.at(1).score);
    const std::vector<ExampleStore::Match> oldLook = store.rank(unit(0), 2);
    EXPECT_GT(oldLook.at(0).score, oldLook.at(1).score);
}

TEST(ExampleStore, SnapshotsAreWrittenAsideAndASetAsideJournalIsReadAtTheNextStart) {
    QTemporaryDir dir;
    QString error;
    ExampleStore::Options often;
    often.compactEvery = 4;
    often.perLook = 100;
    {
        ExampleStore store(dir.path(), u"x"_s, kDim, often);
        ASSERT_TRUE(store.open(&error));
        for (int i = 0; i < 10; ++i)
            ASSERT_NE(store.add(u"P"_s + QString::number(i), unit(i), &error), 0u) << error.toStdString();
        store.writer().drain();
        EXPECT_TRUE(QFile::exists(dir.filePath(u"examples.dat"_s)));
        EXPECT_FALSE(QFile::exists(dir.filePath(u"examples.log.old"_s)));
    }
    {
        ExampleStore store(dir.path(), u"x"_s, kDim, often);
        ASSERT_TRUE(store.open(&error));
        EXPECT_EQ(store.count(), 10);
    }
    // Stopped after the journal was set aside and before its snapshot was written: the set-aside
    // records and the new journal's are both read, and folded into a snapshot at once.
    ExampleStore::Options never;
    never.compactEvery = 1000;
    {
        ExampleStore store(dir.path(), u"x"_s, kDim, never);
        ASSERT_TRUE(store.open(&error));
        store.add(u"A"_s, unit(1), &error);
    }
    ASSERT_TRUE(QFile::rename(dir.filePath(u"examples.log"_s), dir.filePath(u"examples.log.old"_s)));
    {
        ExampleStore store(dir.path(), u"x"_s, kDim, never);
        ASSERT_TRUE(store.open(&error));
        store.add(u"B"_s, unit(2), &error);
        EXPECT_EQ(store.count(), 12);
        EXPECT_FALSE(QFile::exists(dir.filePath(u"examples.log.old"_s)));
    }
    ExampleStore store(dir.path(), u"x"_s, kDim, never);
    ASSERT_TRUE(store.open(&error));
    EXPECT_EQ(store.count(), 12);
    EXPECT_EQ(store.countOf(u"A"_s), 1);
}
