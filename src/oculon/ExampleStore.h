#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class DiskWriter;
class LearnedMetric;
class QFile;

// The learned examples: feature vectors, each with the product code it was learned as.
//
// On disk, under the service's "api" folder: a snapshot (examples.dat) replaced atomically
// (written beside, synced, renamed) and a journal (examples.log) to which every change is
// written before the change counts as done; the sync to the disk follows on the store's disk
// writer, off the caller's way (a killed service loses nothing, the system holds what was
// written; a power cut may take the last moment's records). Each journal record carries its
// length, a checksum and a sequence number, so a record torn by a power cut is recognised and
// dropped, and records already in the snapshot are not applied twice. Every `compactEvery`
// records the journal is set aside (examples.log.old) and a new snapshot is written from a copy on
// the disk writer; the set-aside journal goes once the snapshot is safely in place, and a start
// that finds it still there reads it before the journal.
class ExampleStore {
public:
    struct Options {
        int perProduct = 20;    // examples kept per product
        int compactEvery = 256; // journal records before a new snapshot
        // A look drifts (a new batch, the season): of a product's examples, the newest counts
        // this much more than one perProduct sales old, and examples alike (similarity at least
        // lookSimilarity: one look) are kept at most perLook, the oldest of the look going first,
        // so that a new look is learned in a few sales without the old one forgotten at once.
        double recency = 0.03;
        int perLook = 12;
        double lookSimilarity = 0.92;
    };
    struct Example {
        quint64 id = 0;
        QString code;
        qint64 learnedAt = 0; // ms since the epoch
        std::vector<float> features;
        std::vector<float> projected; // the features in the learned metric's space, when there is one
    };
    struct Match {
        QString code;
        float score = 0;
    };

    ExampleStore(QString folder, QString extractorId, int dimension, Options options);
    ExampleStore(QString folder, QString extractorId, int dimension);
    ~ExampleStore();
    ExampleStore(const ExampleStore&) = delete;
    ExampleStore& operator=(const ExampleStore&) = delete;

    // What a snapshot file holds.
    struct Snapshot {
        QString extractorId;
        int dimension = 0;
        quint64 seq = 0;    // the last journal record folded in
        quint64 nextId = 1; // above every example's id
        std::vector<Example> examples;
    };
    // Limits a snapshot is held to; anything beyond them is damage or a hand-made file.
    static constexpr qint64 kMaxSnapshotBytes = qint64(1) << 30;
    static constexpr int kMaxDimension = 1 << 16;
    static constexpr qsizetype kMaxCodeLength = 256;
    static constexpr qsizetype kMaxExtractorIdLength = 256;
    static constexpr quint64 kMaxId = quint64(1) << 48;

    // Reads the bytes of a snapshot file, checking every field before it is used: counts and
    // sizes against the bytes that are left, ids against each other and nextId, the checksum.
    // false with a reason for the first thing that does not hold.
    static bool readSnapshot(QByteArrayView file, Snapshot* snapshot, QString* error);

    // Reads snapshot and journal. Examples made by another extractor are not loaded; they are
    // listed in staleExamples() so that they can be computed again from their pictures.
    // A snapshot that does not read is put aside (renamed to examples.dat.bad, or .bad-2, .bad-3…
    // when that is taken: nothing is overwritten) and the store goes on with what the journal holds;
    // snapshotProblem() says why and where the file went.
    bool open(QString* error);
    const std::vector<Example>& staleExamples() const { return m_stale; }
    QString snapshotProblem() const { return m_snapshotProblem; }

    // Adds an example, written before it returns (synced soon after); when the product then has more than
    // perProduct examples, the one most like the others (of the older ones) is dropped and its
    // id given in `dropped`. 0 with a reason when it could not be stored.
    quint64 add(const QString& code, std::vector<float> features, QString* error, quint64* dropped = nullptr);
    bool forgetExample(quint64 id, QString* error);
    bool forgetProduct(const QString& code, QString* error);
    // Writes a snapshot now and empties the journal, after what the disk writer has to do.
    bool compact(QString* error);
    // The thread that syncs and writes snapshots; others may post their own slow writes to it.
    DiskWriter& writer() const { return *m_writer; }

    // Products by similarity to the query: for each product its three most similar examples
    // added up (the best in full, the second and third at 0.3 and 0.15), so that a product
    // agreed on by several examples wins over one with a single stray look-alike; each similarity
    // raised a little the newer the example is among its product's (`recency`).
    std::vector<Match> rank(const std::vector<float>& query, int max) const;

    // Compares by `metric` from now on (none: the features as they are). `projected` holds the
    // examples already brought into its space, by id; the others are projected here.
    void setMetric(std::shared_ptr<const LearnedMetric> metric,
                   QHash<quint64, std::vector<float>> projected = {});
    const std::shared_ptr<const LearnedMetric>& metric() const { return m_metric; }

    int count() const { return static_cast<int>(m_examples.size()); }
    int countOf(const QString& code) const;
    QStringList codes() const; // products with examples, in the order first learned
    const std::vector<Example>& examples() const { return m_examples; }
    int dimension() const { return m_dimension; }
    QString folder() const { return m_folder; }

private:
    bool append(const QByteArray& payload, QString* error);
    bool openJournal(QString* error);
    // Applies the records of a journal's bytes; how many bytes were good records.
    qsizetype replay(const QByteArray& log);
    void compactInBackground();
    bool applyRecord(const QByteArray& payload);
    void compactWhenDue();
    void removeAt(std::size_t index);
    std::size_t mostRedundantOf(const QString& code, quint64 keep) const;
    // The oldest example of the new one's look when that look holds more than perLook.
    std::optional<std::size_t> oldestOfCrowdedLook(const QString& code, quint64 added) const;

    QString m_folder;
    QString m_extractorId;
    int m_dimension;
    Options m_options;
    std::vector<Example> m_examples;
    std::vector<Example> m_stale;
    std::shared_ptr<const LearnedMetric> m_metric;
    QString m_snapshotProblem;
    quint64 m_nextId = 1;
    quint64 m_seq = 0;
    int m_journalRecords = 0;
    std::unique_ptr<QFile> m_journal;
    std::atomic<bool> m_syncQueued{false};
    std::atomic<bool> m_compacting{false};
    std::unique_ptr<DiskWriter> m_writer; // last: it finishes its jobs before the rest goes
};
