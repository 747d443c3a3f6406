#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QHash>

#include <memory>
#include <optional>

class JournalFallback;

// The sales journal: one row per label in KAVRIX/Data/journal.db, a SQLite file of its own that no
// download or catalogue change touches. A row is written before its label goes to the printer and
// brought up to date afterwards, so a label that reached the printer always has its row and a
// failed one is marked failed. A tap the station refused (too light, unstable, a wrong label, ...)
// leaves a row too, marked refused with its reason; it never counts as a sale. Never in the way of a sale: a
// journal that cannot be written (locked by another program, a full disk) puts the row into a
// small fallback file beside it (JournalFallback) and moves it into the journal as soon as the
// journal takes rows again: no label goes out without its record. Such a row has an id below zero
// until then; finish() follows it to its place. UI thread only.
struct JournalRow {
    qint64 id = 0;
    QDateTime printedAt;
    QString proId, proName, clsId, unit;
    QString weight, unitPrice, amount; // as printed
    QString barcode;                   // the 13 digits as printed
    QString printer, templateName;
    QString source;                            // "proposal", "list", "search", "editor", "reprint"
    int rank = 0;                              // 1.. for a proposal, 0 (stored as null) otherwise
    QString kind = QStringLiteral("sale");     // "sale", "reprint", "void"
    qint64 refId = 0;                          // the sale a reprint or void refers to
    QString status = QStringLiteral("queued"); // "queued", "printed", "unconfirmed", "failed", "refused"
    QString jobId;
    QString reason;      // why a label was refused or failed; empty otherwise
    bool voided = false; // the sale (or the sale a reprint repeated) was made void; read by lastLabels
    QString tare;        // 皮重 as the label printed it (its unit and decimals); empty: none
};

// Totals of one product or class over a range; voided sales are left out of count, weight, amount.
struct JournalTotal {
    QString key;  // product code or class code
    QString name; // product name (per product)
    int count = 0;
    double weight = 0; // sum of the printed weights of weighed goods
    double amount = 0; // sum of the printed amounts
};

// The recognition's hit rate of one day: of the sales, how many were proposal 1, within the first
// four proposals, or not proposed at all (chosen from a list or the search).
struct JournalHitRate {
    QDate day;
    int sales = 0;
    int first = 0;
    int topFour = 0;
    int notProposed = 0;
};

struct JournalSummary {
    QList<JournalTotal> perProduct;
    QList<JournalTotal> perClass;
    int sales = 0, voids = 0, reprints = 0, failed = 0;
    int refused = 0; // taps the station refused; no label went to the printer
    int waited = 0;  // rows that waited beside the journal (locked, disk full) before reaching it
    int pending = 0; // rows waiting beside the journal now, whatever their day
    double amount = 0, voidedAmount = 0;
    QList<JournalHitRate> hitRates;
};

class SaleJournal {
public:
    // The journal of the station (KAVRIX/Data/journal.db), opened on first use.
    static SaleJournal& station();

    explicit SaleJournal(QString path);
    ~SaleJournal();
    SaleJournal(const SaleJournal&) = delete;
    SaleJournal& operator=(const SaleJournal&) = delete;

    QString path() const { return m_path; }
    // Empty when the journal is usable, otherwise why not (tried again at each call).
    QString open();
    void close();

    // Writes a row with status "queued" (printed_at now when unset); its id, or 0 with *error set.
    qint64 begin(JournalRow row, QString* error);
    // Sets the status ("printed", "unconfirmed" or "failed") and the print system's job id of a row, and why
    // it failed when reason is given.
    bool finish(qint64 id, const QString& status, const QString& jobId, QString* error,
                const QString& reason = {});
    // Writes a sale the station refused (status "refused", kind "sale", printed_at now when unset)
    // with the reason the clerk was shown; its id, or 0 with *error set.
    qint64 refuse(JournalRow row, const QString& reason, QString* error);

    std::optional<JournalRow> row(qint64 id);
    // The last n labels of kind sale or reprint sent to the printer (printed, still printing,
    // failed or not confirmed), newest first, with their voided mark.
    QList<JournalRow> lastLabels(int n);
    bool isVoided(qint64 saleId);
    // The 皮重 the label of this row printed ("" for none); nullopt for a row written before the
    // journal kept it, or when it cannot be read.
    std::optional<QString> printedTare(qint64 id);
    // The codes of the products with the most labels (sales not made void) since the given time,
    // most first; at most limit.
    QStringList bestSellers(const QDateTime& since, int limit);

    // Everything of the days from..to (inclusive).
    JournalSummary summary(const QDate& from, const QDate& to);
    // Writes the rows of the days from..to as CSV (UTF-8 with BOM, header row); empty or an error.
    QString exportCsv(const QDate& from, const QDate& to, const QString& file);

    static QStringList csvColumns();

    // Rows waiting in the fallback file; moves them into the journal when it can (tried at every
    // write too). How many still wait.
    int flushPending();
    int pendingCount();

    // What putting one journal file's rows into another did.
    struct Merge {
        QString error;     // empty on success; then nothing in base has changed
        int added = 0;     // rows of newer that base lacked (the sales after a backup)
        int recovered = 0; // rows of base that newer lacked (brought back by a restore)
    };
    // Makes the journal file base hold every row of the journal file newer as well: a row is the
    // same row when its id and its time agree; newer's status of such a row wins (it can only have
    // gone forward). A row of newer whose id base gives to another row gets an id never used in
    // either file, and the voids and reprints of newer that refer to it follow it. Ids stay
    // unique and are never handed out again. newer is only read; base is left without a write-ahead
    // log, complete in its one file.
    static Merge mergeInto(const QString& base, const QString& newer);

private:
    qint64 insertRow(JournalRow row, QString* error);
    // The row into the fallback file: its id below zero, or 0 with *error set.
    qint64 keepAside(JournalRow row, QString* error);
    bool finishAside(qint64 id, const QString& status, const QString& jobId, const QString& reason,
                     QString* error);
    JournalFallback& fallback();

    QString m_path;
    QString m_connection;
    bool m_open = false;
    std::unique_ptr<JournalFallback> m_fallback;
    qint64 m_nextAside = -1;
    // Ids below zero that reached the journal, and theirs there.
    QHash<qint64, qint64> m_moved;
};
