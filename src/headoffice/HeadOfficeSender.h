#pragma once

#include "headoffice/HeadOfficeLink.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Where the station stands with its head office, as the parameter page says it.
struct HeadOfficeState {
    enum class Phase { Off, Synced, Behind, Failing };
    Phase phase = Phase::Off;
    qint64 pending = 0;        // journal rows not yet at the head office
    QDateTime lastContact;     // the last time the head office took a batch (or said there was none)
    QString error;             // Chinese; empty unless Failing
    bool stationClash = false; // the station id is another station's at the head office

    // "总部：已同步", "总部：12 条待发送，最后一次连接 2026-12-14 10:02:03", with the error after it.
    QString text() const;
};
Q_DECLARE_METATYPE(HeadOfficeState)

// Ships the station's journal to the chain's head office, on a thread of its own: the rows after
// the last one the head office confirmed, in id order, a batch at a time, through hq_receive (an
// INSERT … ON CONFLICT DO NOTHING keyed by station id and journal id). How far it got is kept in
// the journal itself (table headoffice_station), written after the head office committed: a stop
// in between sends that batch again, and the head office takes none of it twice. The sale never
// waits for it: rows are in the journal before they are sent, and rows still beside the journal
// (ids below zero) are not sent until they have their place in it. A label still being printed
// holds the rows after it back, for a while at most, so that its outcome travels with it.
class HeadOfficeSender : public QObject {
    Q_OBJECT
public:
    struct Config {
        QString journalPath;
        HeadOfficeLink link;
        QString passwordFile;
        QString stationId;
        int batchRows = 2000;
        int holdQueuedS = 120; // how long a label still printing holds the rows after it
        int idleMs = 2000;     // between looks at the journal when all is sent
        int retryMaxMs = 15000;
    };
    // Where a batch stands, for the hook below.
    enum class Step { Inserted, Committed };

    explicit HeadOfficeSender(Config config, QObject* parent = nullptr);
    ~HeadOfficeSender() override;

    // Starts the thread; the first look at the journal follows at once.
    void start();
    // Stops the thread, waiting for a batch under way to end (or be given up).
    void stop();
    // New rows are in the journal: look soon rather than at the next idle round.
    void nudge();

    HeadOfficeState state() const;
    const Config& config() const { return m_config; }

    // The shop a station id belongs to: the text before its last '-' ("东门店-2" is in "东门店"),
    // or the id itself.
    static QString shopOf(const QString& stationId);

    // Called on the sender's thread at each step of a batch (tests stop the process there).
    void setStepHook(std::function<void(Step, int rows)> hook);

    // The state of the sender the main window runs, for the parameter page; Off when none runs.
    static HeadOfficeState stationState();
    static void setStationSender(HeadOfficeSender* sender);

Q_SIGNALS:
    void stateChanged(const HeadOfficeState& state);

private:
    class Worker;
    static void setStationSenderIf(HeadOfficeSender* gone);
    Config m_config;
    std::unique_ptr<class QThread> m_thread;
    Worker* m_worker = nullptr; // lives on m_thread
};
