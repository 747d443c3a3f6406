/*
 * Sends the station's SQLite sale journal to the head office's PostgreSQL database in batches,
 * from a thread of its own. HeadOfficeSender is the handle other threads use. start moves its
 * Worker onto a new QThread, nudge asks for an early round, stop ends the rounds and takes the
 * worker back, and state reads the snapshot the worker publishes under its mutex. Each round opens
 * the journal, reads the station's mark and claim, and collects the rows after the mark. It passes
 * them to hq_receive inside a transaction and moves the mark forward after the commit.
 * setStationSender sets a process-wide pointer so stationState can read one chosen sender.
 */
#include "headoffice/HeadOfficeSender.h"

#include "base/EngineText.h"
#include "headoffice/HeadOfficeSchema.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// Format of sent_at and of the hold cut-off. Its fields are fixed-width from the year down, so two
// texts in it compare in time order.
const QString kTimeFormat = u"yyyy-MM-dd hh:mm:ss.zzz"_s;

// Numbers each worker so its two connection names are unique in the process, since Qt keeps
// connections in one process-wide registry by name.
std::atomic<int> g_serial{0};

// The sender that stationState reads. It can be read from any thread, so it is guarded by
// g_stationMutex.
QMutex g_stationMutex;
HeadOfficeSender* g_stationSender = nullptr;

// Prefers the driver's own message over Qt's generic one.
QString sqliteText(const QSqlError& e) {
    return engineErrorText(e.databaseText().isEmpty() ? e.text() : e.databaseText());
}

} // namespace

// Off and Synced are fixed texts. Behind and Failing show the pending rows and the last contact,
// plus the error when there is one.
QString HeadOfficeState::text() const {
    switch (phase) {
    case Phase::Off:
        return u"总部：未设置"_s;
    case Phase::Synced:
        return u"总部：已同步"_s;
    case Phase::Behind:
    case Phase::Failing:
        break;
    }
    QString t = u"总部：%1 条待发送，最后一次连接 %2"_s.arg(pending).arg(
        lastContact.isValid() ? lastContact.toString(u"yyyy-MM-dd hh:mm:ss"_s) : u"（从未连接）"_s);
    if (!error.isEmpty())
        t += u"；"_s + error;
    return t;
}

// Everything that happens on the sender's thread: both connections and the rounds.
class HeadOfficeSender::Worker : public QObject {
public:
    Worker(HeadOfficeSender* owner, Config config) : m_owner(owner), m_config(std::move(config)) {
        const int n = ++g_serial;
        m_journalName = u"hq_journal_%1"_s.arg(n);
        m_serverName = u"hq_server_%1"_s.arg(n);
    }

    // start invokes this on the worker thread, so the timer belongs to that thread. A
    // zero-millisecond single shot runs the first round as soon as the thread's event loop turns.
    void begin() {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] { round(); });
        m_timer->start(0);
    }

    // Reached through stop's blocking call, on the worker thread, because Qt SQL connections must
    // be closed and removed on the thread that uses them.
    void end() {
        if (m_timer)
            m_timer->stop();
        for (const QString& name : {m_journalName, m_serverName}) {
            if (QSqlDatabase::contains(name)) {
                QSqlDatabase::database(name, false).close();
                QSqlDatabase::removeDatabase(name);
            }
        }
    }

    // Only shortens a wait that still has more than 50 ms left: an idle wait with 3000 ms
    // remaining fires after 50. While a round runs, the timer is inactive and reports -1, so a
    // nudge at that moment changes nothing.
    void nudge() {
        // A retry after an error keeps its pause: a dead server is not asked at every label.
        if (m_timer && !m_failing && m_timer->remainingTime() > 50)
            m_timer->start(50);
    }

    // m_state and m_hook are the only members reached from other threads, through state() and
    // setStepHook; everything else stays on the worker thread.
    QMutex m_mutex; // guards m_state and m_hook
    HeadOfficeState m_state;
    std::function<void(Step, int)> m_hook;

private:
    // One look at the journal and, when there is something to send, one batch.
    void round() {
        QString error;
        bool more = false;
        // Each round rearms the single-shot timer itself. A full batch runs the next round at
        // once, and a caught-up journal waits idleMs. On failure the pause doubles, 500, 1000,
        // 2000 ms and on up to retryMaxMs, and drops back to 500 after the next success.
        const bool ok = sendBatch(&error, &more);
        m_failing = !ok;
        if (ok) {
            m_retryMs = 500;
            m_timer->start(more ? 0 : m_config.idleMs);
        } else {
            // The server connection is opened afresh next time; the journal's stays.
            if (QSqlDatabase::contains(m_serverName))
                QSqlDatabase::database(m_serverName, false).close();
            m_timer->start(m_retryMs);
            m_retryMs = std::min(m_retryMs * 2, m_config.retryMaxMs);
        }
        publish(ok, error);
    }

    // The snapshot is taken under the lock, but the signal is emitted after the lock is released.
    // A directly connected slot that calls state() therefore does not lock this non-recursive
    // mutex twice. Failing outranks Behind, which outranks Synced, and after a failure the last
    // successful contact stays shown.
    void publish(bool ok, const QString& error) {
        HeadOfficeState s;
        {
            QMutexLocker lock(&m_mutex);
            if (ok)
                m_state.lastContact = m_lastContact;
            m_state.pending = m_pending;
            m_state.error = ok ? QString() : error;
            m_state.stationClash = !ok && m_clash;
            m_state.phase = !ok             ? HeadOfficeState::Phase::Failing
                            : m_pending > 0 ? HeadOfficeState::Phase::Behind
                                            : HeadOfficeState::Phase::Synced;
            if (!ok && m_lastContact.isValid())
                m_state.lastContact = m_lastContact;
            s = m_state;
        }
        Q_EMIT m_owner->stateChanged(s);
    }

    // The hook is copied under the lock and called outside it, on the worker thread, so the hook
    // may itself call setStepHook.
    void hook(Step step, int rows) {
        std::function<void(Step, int)> h;
        {
            QMutexLocker lock(&m_mutex);
            h = m_hook;
        }
        if (h)
            h(step, rows);
    }

    // The journal, on a connection of this thread, with the sender's own table in it.
    QString openJournal() {
        // The journal connection is reused across rounds once open; the failure paths in sendBatch
        // clear m_journalOpen so the next round opens it again.
        if (m_journalOpen)
            return {};
        QSqlDatabase db = QSqlDatabase::contains(m_journalName)
                              ? QSqlDatabase::database(m_journalName, false)
                              : QSqlDatabase::addDatabase(u"QSQLITE"_s, m_journalName);
        db.setDatabaseName(m_config.journalPath);
        // The sale's own writes wait only briefly for the journal; this thread waits longer for it.
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=2000"_s);
        if (!db.open())
            return sqliteText(db.lastError());
        QSqlQuery q(db);
        // The sender's progress lives in the same SQLite file as the sales, in a table it makes
        // itself on first open.
        if (!q.exec(u"create table if not exists headoffice_station (station_id text primary key, claim text "
                    "not null, last_id integer not null default 0, sent_at text)"_s))
            return sqliteText(q.lastError());
        m_journalOpen = true;
        return {};
    }

    // How far this station id got, and the secret that proves the id is this station's (made
    // once, the first time the id is used).
    bool readMark(qint64* lastId, QString* claim, QString* error) {
        QSqlDatabase db = QSqlDatabase::database(m_journalName, false);
        QSqlQuery q(db);
        q.prepare(u"select last_id, claim from headoffice_station where station_id = :s"_s);
        q.bindValue(u":s"_s, m_config.stationId);
        if (!q.exec()) {
            *error = sqliteText(q.lastError());
            return false;
        }
        if (q.next()) {
            *lastId = q.value(0).toLongLong();
            *claim = q.value(1).toString();
            return true;
        }
        // First use of this station id makes a 128-bit random claim, written as 32 hex characters,
        // and stores it with last_id 0. Rows are keyed by station id, so switching to a new id
        // starts from zero and sends the whole journal under that id.
        quint64 words[2];
        QRandomGenerator::system()->fillRange(words);
        *claim = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
        *lastId = 0;
        QSqlQuery w(db);
        w.prepare(u"insert into headoffice_station (station_id, claim, last_id) values (:s, :c, 0)"_s);
        w.bindValue(u":s"_s, m_config.stationId);
        w.bindValue(u":c"_s, *claim);
        if (!w.exec()) {
            *error = sqliteText(w.lastError());
            return false;
        }
        return true;
    }

    bool writeMark(qint64 lastId, QString* error) {
        QSqlQuery q(QSqlDatabase::database(m_journalName, false));
        // max() keeps the mark from ever moving backwards.
        q.prepare(
            u"update headoffice_station set last_id = max(last_id, :id), sent_at = :t where station_id = :s"_s);
        q.bindValue(u":id"_s, lastId);
        q.bindValue(u":t"_s, QDateTime::currentDateTime().toString(kTimeFormat));
        q.bindValue(u":s"_s, m_config.stationId);
        if (!q.exec()) {
            *error = sqliteText(q.lastError());
            return false;
        }
        return true;
    }

    bool countPending(qint64 lastId, QString* error) {
        QSqlQuery q(QSqlDatabase::database(m_journalName, false));
        // sale_journal is read here but never created. Pending counts every row past the mark,
        // queued ones included.
        q.prepare(u"select count(*) from sale_journal where id > :id"_s);
        q.bindValue(u":id"_s, lastId);
        if (!q.exec() || !q.next()) {
            *error = sqliteText(q.lastError());
            return false;
        }
        m_pending = q.value(0).toLongLong();
        return true;
    }

    QString openServer() {
        // An open server connection is reused. After a failure round() has closed it, so the next
        // round reconnects, sets the timeout and checks the schema again.
        if (QSqlDatabase::contains(m_serverName) && QSqlDatabase::database(m_serverName, false).isOpen())
            return {};
        const QString why = openHeadOffice(m_serverName, m_config.link, m_config.passwordFile,
                                           u"lumora-"_s + m_config.stationId);
        if (!why.isEmpty())
            return why;
        // A server that takes a batch but never answers (a lock held elsewhere) is given up on too.
        QSqlQuery limit(QSqlDatabase::database(m_serverName, false));
        if (!limit.exec(u"set statement_timeout = '60s'"_s))
            return headOfficeErrorText(limit.lastError());
        return ensureHeadOfficeSchema(QSqlDatabase::database(m_serverName, false));
    }

    bool sendBatch(QString* error, bool* more) {
        // Reset every round, so only the latest failure decides stationClash.
        m_clash = false;
        if (m_config.stationId.trimmed().isEmpty()) {
            *error = u"没有设置站号（STATION_ID）"_s;
            return false;
        }
        // A missing journal file that was never opened means no sale yet. Once the journal is
        // open, the file is not checked again.
        if (!m_journalOpen && !QFileInfo::exists(m_config.journalPath)) {
            m_pending = 0; // no sale yet: nothing to send
            return true;
        }
        if (const QString why = openJournal(); !why.isEmpty()) {
            *error = why;
            m_journalOpen = false;
            return false;
        }
        qint64 lastId = 0;
        QString claim;
        // On any journal failure the connection is closed and m_journalOpen cleared, so the next
        // round opens it afresh.
        if (!readMark(&lastId, &claim, error) || !countPending(lastId, error)) {
            m_journalOpen = false;
            QSqlDatabase::database(m_journalName, false).close();
            return false;
        }
        // The batch: rows after the mark in id order, up to a label still printing.
        QJsonArray rows;
        // batchLast stays at lastId when no row is taken. more is set only when the batch came
        // back full, so a batch cut short by a queued row waits idleMs before the next look.
        qint64 batchLast = lastId;
        {
            QSqlQuery q(QSqlDatabase::database(m_journalName, false));
            q.setForwardOnly(true);
            q.prepare(
                u"select id, printed_at, pro_id, pro_name, cls_id, unit, weight, unit_price, amount, kg, "
                "money, barcode, source, rank, kind, ref_id, status, reason from sale_journal where id > "
                ":id order by id limit :n"_s);
            q.bindValue(u":id"_s, lastId);
            q.bindValue(u":n"_s, m_config.batchRows);
            if (!q.exec()) {
                *error = sqliteText(q.lastError());
                return false;
            }
            const QString holdFrom =
                QDateTime::currentDateTime().addSecs(-m_config.holdQueuedS).toString(kTimeFormat);
            // The first queued row younger than holdQueuedS stops the batch instead of being
            // skipped. Rows therefore stay in id order, and the mark never passes a row that was
            // not sent. With holdQueuedS 30, a queued row printed 10 s ago stops here, and one
            // printed 40 s ago is sent as queued. The two times are compared as text.
            while (q.next()) {
                const QString status = q.value(16).toString();
                const QString at = q.value(1).toString();
                if (status == u"queued"_s && at > holdFrom)
                    break;
                QJsonObject r;
                r.insert(u"id"_s, q.value(0).toLongLong());
                r.insert(u"t"_s, at);
                // Null or empty texts are left out of the object; hq_receive then stores '' for
                // pro, name and cls, and null for the rest.
                const auto text = [&](const QString& key, int column) {
                    const QVariant v = q.value(column);
                    if (!v.isNull() && !v.toString().isEmpty())
                        r.insert(key, v.toString());
                };
                text(u"pro"_s, 2);
                text(u"name"_s, 3);
                text(u"cls"_s, 4);
                text(u"unit"_s, 5);
                text(u"w"_s, 6);
                text(u"up"_s, 7);
                text(u"amt"_s, 8);
                // kg and money are always sent as numbers, with null read as 0; hq_receive casts
                // them to numeric.
                r.insert(u"kg"_s, q.value(9).toDouble());
                r.insert(u"money"_s, q.value(10).toDouble());
                text(u"bc"_s, 11);
                text(u"src"_s, 12);
                // rank and ref are left out when null, so the server's casts give null and the
                // roll-up counts such a sale as not proposed.
                if (!q.value(13).isNull())
                    r.insert(u"rank"_s, q.value(13).toInt());
                r.insert(u"kind"_s, q.value(14).toString());
                if (!q.value(15).isNull())
                    r.insert(u"ref"_s, q.value(15).toLongLong());
                r.insert(u"status"_s, status);
                text(u"reason"_s, 17);
                rows.append(r);
                batchLast = q.value(0).toLongLong();
            }
        }
        // Nothing new: the head office hears from the station once a minute, not at every look.
        if (rows.isEmpty() && m_lastContact.isValid() &&
            m_lastContact.secsTo(QDateTime::currentDateTime()) < 60)
            return true;
        // An empty batch is still sent once the last contact is a minute old; hq_receive then only
        // refreshes the station's last_contact.
        if (const QString why = openServer(); !why.isEmpty()) {
            *error = why;
            return false;
        }
        QSqlDatabase server = QSqlDatabase::database(m_serverName, false);
        // The call runs in its own transaction, so a claim error or timeout rolls back the new
        // partitions and rows together.
        if (!server.transaction()) {
            *error = headOfficeErrorText(server.lastError());
            return false;
        }
        QSqlQuery send(server);
        send.prepare(u"select hq_receive(:s, :c, :shop, cast(:rows as jsonb))"_s);
        send.bindValue(u":s"_s, m_config.stationId);
        send.bindValue(u":c"_s, claim);
        send.bindValue(u":shop"_s, HeadOfficeSender::shopOf(m_config.stationId));
        send.bindValue(u":rows"_s, QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
        if (!send.exec()) {
            *error = headOfficeErrorText(send.lastError());
            // A clash is recognised by the exception text hq_receive raises, and is replaced by a
            // message asking for another station id.
            m_clash = send.lastError().databaseText().contains(u"is held by another station"_s);
            if (m_clash)
                *error =
                    u"站号“%1”已被总部的另一台秤使用，请在参数设置中换一个站号"_s.arg(m_config.stationId);
            server.rollback();
            return false;
        }
        // The result is released before the commit. The Inserted hook runs while the rows are
        // still uncommitted, and Committed runs after the commit.
        send.finish();
        hook(Step::Inserted, int(rows.size()));
        if (!server.commit()) {
            *error = headOfficeErrorText(server.lastError());
            return false;
        }
        m_lastContact = QDateTime::currentDateTime();
        hook(Step::Committed, int(rows.size()));
        // The mark moves only when the batch held rows, so an empty contact leaves both the mark
        // and m_pending as they were.
        if (batchLast > lastId) {
            // Should this fail, the batch goes again next time and the head office keeps its copy.
            if (!writeMark(batchLast, error))
                return false;
            // Lowered by the rows just sent, never below zero, instead of counting again.
            m_pending = std::max<qint64>(0, m_pending - rows.size());
        }
        *more = rows.size() >= m_config.batchRows;
        return true;
    }

    HeadOfficeSender* m_owner;
    Config m_config;
    QString m_journalName, m_serverName;
    QTimer* m_timer = nullptr;
    bool m_journalOpen = false;
    bool m_failing = false;
    bool m_clash = false;
    int m_retryMs = 500;
    qint64 m_pending = 0;
    QDateTime m_lastContact;
};

HeadOfficeSender::HeadOfficeSender(Config config, QObject* parent)
    : QObject(parent), m_config(std::move(config)) {
    // Registered so stateChanged can carry the state across threads over queued connections.
    qRegisterMetaType<HeadOfficeState>();
    m_worker = new Worker(this, m_config);
    // Until the first round publishes, the state reads as Behind.
    m_worker->m_state.phase = HeadOfficeState::Phase::Behind;
}

// Stopping first hands the worker back to this thread before it is deleted. The global pointer is
// cleared only if it still names this sender.
HeadOfficeSender::~HeadOfficeSender() {
    stop();
    setStationSenderIf(this);
    delete m_worker;
}

void HeadOfficeSender::setStationSenderIf(HeadOfficeSender* gone) {
    QMutexLocker lock(&g_stationMutex);
    if (g_stationSender == gone)
        g_stationSender = nullptr;
}

// A second start while running does nothing. The call below is queued to the worker, which now
// lives in the new thread, so begin runs there.
void HeadOfficeSender::start() {
    if (m_thread)
        return;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(u"headoffice"_s);
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->begin(); });
}

void HeadOfficeSender::stop() {
    if (!m_thread)
        return;
    // Blocks until end has run on the worker thread and the worker has been handed back to the
    // caller's thread. The move happens inside the call because an object can only push itself
    // away from its own thread. It must not be called from the sender's own thread, where the
    // blocking call would wait on itself.
    QMetaObject::invokeMethod(
        m_worker,
        [w = m_worker, target = thread()] {
            w->end();
            w->moveToThread(target);
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}

// Does nothing before start or after stop.
void HeadOfficeSender::nudge() {
    if (m_thread)
        QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->nudge(); });
}

HeadOfficeState HeadOfficeSender::state() const {
    QMutexLocker lock(&m_worker->m_mutex);
    return m_worker->m_state;
}

// The shop is the id up to its last dash: "north-03" gives "north", and "a-b-2" gives "a-b". An id
// with no dash, or whose only dash is at the front, is its own shop.
QString HeadOfficeSender::shopOf(const QString& stationId) {
    const QString id = stationId.trimmed();
    const qsizetype dash = id.lastIndexOf(u'-');
    return dash > 0 ? id.left(dash) : id;
}

void HeadOfficeSender::setStepHook(std::function<void(Step, int)> hook) {
    QMutexLocker lock(&m_worker->m_mutex);
    m_worker->m_hook = std::move(hook);
}

// With no sender registered, a default-constructed state is returned.
HeadOfficeState HeadOfficeSender::stationState() {
    QMutexLocker lock(&g_stationMutex);
    return g_stationSender ? g_stationSender->state() : HeadOfficeState{};
}

// Replaces any registered sender. setStationSenderIf clears the slot only while it still holds the
// given sender, so destroying an older sender leaves a newer registration in place.
void HeadOfficeSender::setStationSender(HeadOfficeSender* sender) {
    QMutexLocker lock(&g_stationMutex);
    g_stationSender = sender;
}
