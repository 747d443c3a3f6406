#include "base/PinGate.h"
#include "base/StationSettings.h"

#include "base/AppFolder.h"
#include "base/IniFile.h"
#include "base/uGlobal.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <sodium.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSaltBytes = 16;

QByteArray digest(const QByteArray& salt, const QString& pin) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(salt);
    h.addData(pin.toUtf8());
    return h.result();
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Argon2id at libsodium's "interactive" limits: 64 MiB and two passes, about a fifth of a second
// on the station's two cores (bench_helpers), short enough to check on the UI thread at "确定".
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
constexpr char kSlowPrefix[] = crypto_pwhash_argon2id_STRPREFIX; // "$argon2id$"

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool isSlowForm(const QString& stored) {
    return stored.startsWith(QLatin1StringView(kSlowPrefix));
}

// The memory (KiB in the text) and passes of "$argon2id$v=19$m=65536,t=2,p=1$...".
bool limitsOf(const QByteArray& text, unsigned long long* ops, size_t* mem) {
    const QList<QByteArray> fields = text.split('$');
    if (fields.size() != 6)
        return false;
    bool okM = false, okT = false;
    qulonglong m = 0, t = 0;
    for (const QByteArray& kv : fields[3].split(',')) {
        if (kv.startsWith("m="))
            m = kv.mid(2).toULongLong(&okM);
        else if (kv.startsWith("t="))
            t = kv.mid(2).toULongLong(&okT);
    }
    if (!okM || !okT || m > (qulonglong(1) << 32))
        return false;
    *ops = t;
    *mem = static_cast<size_t>(m) * 1024;
    return true;
}

bool matchesSha256(const QString& stored, const QString& pin) {
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 3 || parts[0] != u"sha256"_s)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[1].toLatin1());
    const QByteArray hash = QByteArray::fromHex(parts[2].toLatin1());
    if (salt.isEmpty() || hash.size() != 32)
        return false;
    return sameBytes(digest(salt, pin), hash);
}

QString settingsFile() {
    return uGlobal::IniFile.isEmpty() ? fGetAppPath(u"KAVRIX/sys"_s) + u"tarkelin.ini"_s : uGlobal::IniFile;
}

} // namespace

namespace AdminPin {

bool isValidPin(const QString& pin) {
    if (pin.size() < 4 || pin.size() > 8)
        return false;
    for (QChar c : pin)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QString hash(const QString& pin) {
    char out[crypto_pwhash_STRBYTES];
    const QByteArray p = pin.toUtf8();
    // Fails only when the memory cannot be had; a PIN that cannot be kept must not be kept weakly.
    if (!sodiumReady() || crypto_pwhash_str_alg(out, p.constData(), static_cast<unsigned long long>(p.size()),
                                                kOpsLimit, kMemLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return QString::fromLatin1(out);
}

bool matches(const QString& stored, const QString& pin) {
    const QString s = stored.trimmed();
    if (!isSlowForm(s))
        return matchesSha256(s, pin);
    const QByteArray text = s.toLatin1();
    const QByteArray p = pin.toUtf8();
    // libsodium reads the limits from the text: a damaged text with huge ones would take the
    // station's memory and minutes. What this station writes stays far below these.
    unsigned long long ops = 0;
    size_t mem = 0;
    if (!sodiumReady() || text.size() >= crypto_pwhash_STRBYTES || !limitsOf(text, &ops, &mem) ||
        ops > kOpsLimit * 4 || mem > kMemLimit * 4)
        return false;
    return crypto_pwhash_str_verify(text.constData(), p.constData(),
                                    static_cast<unsigned long long>(p.size())) == 0;
}

bool isOutdated(const QString& stored) {
    const QString s = stored.trimmed();
    if (s.isEmpty())
        return false;
    if (!isSlowForm(s) || !sodiumReady())
        return true;
    return crypto_pwhash_str_needs_rehash(s.toLatin1().constData(), kOpsLimit, kMemLimit) != 0;
}

bool isSet() {
    return !settings().adminPin.trimmed().isEmpty();
}

QString save(const QString& stored) {
    setSetting(u"ADMIN_PIN"_s, stored.trimmed());
    return IniFile::write(settingsFile(), u"SYS"_s, {{u"ADMIN_PIN"_s, settings().adminPin}});
}

} // namespace AdminPin

PinGate& PinGate::instance() {
    static PinGate gate;
    return gate;
}

qint64 PinGate::lockMs(int locksBefore) {
    return kLockSteps[static_cast<size_t>(std::clamp(locksBefore, 0, int(kLockSteps.size()) - 1))];
}

void PinGate::setClock(Clock clock) {
    m_clock = std::move(clock);
}

void PinGate::setWallClock(Clock clock) {
    m_wallClock = std::move(clock);
}

void PinGate::reset() {
    const QString file = settingsFile();
    const bool kept = !IniFile::read(file, u"SYS"_s, QString::fromUtf16(kLockKey)).isEmpty() ||
                      !IniFile::read(file, u"SYS"_s, QString::fromUtf16(kLocksKey)).isEmpty() ||
                      !IniFile::read(file, u"SYS"_s, QString::fromUtf16(kWrongKey)).isEmpty();
    m_wrong = 0;
    m_locks = 0;
    m_locked = false;
    m_lockedUntil = 0;
    m_wallUntil = 0;
    if (kept)
        keep();
}

qint64 PinGate::now() const {
    if (m_clock)
        return m_clock();
    static QElapsedTimer steady;
    if (!steady.isValid())
        steady.start();
    return steady.elapsed();
}

qint64 PinGate::wallNow() const {
    return m_wallClock ? m_wallClock() : QDateTime::currentMSecsSinceEpoch();
}

void PinGate::keep() {
    const auto number = [](qint64 n) { return n > 0 ? QString::number(n) : QString(); };
    // A settings file that cannot be written still leaves the count and the lock in memory for
    // this run.
    IniFile::write(settingsFile(), u"SYS"_s,
                   {{QString::fromUtf16(kLockKey), number(m_locked ? m_wallUntil : 0)},
                    {QString::fromUtf16(kLocksKey), number(m_locks)},
                    {QString::fromUtf16(kWrongKey), number(m_wrong)}});
}

void PinGate::takeKept() {
    if (m_locked) {
        if (now() < m_lockedUntil)
            return;
        // The lock is over: three more tries, and the next lock is longer.
        m_locked = false;
        m_wrong = 0;
        keep();
        return;
    }
    const QString file = settingsFile();
    const auto kept = [&](const char16_t* key) {
        bool ok = false;
        const qint64 n = IniFile::read(file, u"SYS"_s, QString::fromUtf16(key)).toLongLong(&ok);
        return ok && n > 0 ? n : 0;
    };
    // Memory and file both count: the file may be newer (a restart, another gate) or unwritable.
    m_locks = std::max<int>(m_locks, static_cast<int>(std::min<qint64>(kept(kLocksKey), 1000)));
    m_wrong = std::max<int>(m_wrong, static_cast<int>(std::min<qint64>(kept(kWrongKey), kTries - 1)));
    const qint64 until = kept(kLockKey);
    if (until == 0)
        return;
    // A lock is in the file: it is at least the first. What is left of it, never more than a whole
    // lock of its length: the clock may have been set back.
    m_locks = std::max(m_locks, 1);
    const qint64 left = std::min(until - wallNow(), lockMs(m_locks - 1));
    if (left <= 0) {
        m_wrong = 0;
        keep();
        return;
    }
    m_wrong = 0;
    m_locked = true;
    m_lockedUntil = now() + left;
    m_wallUntil = wallNow() + left;
}

PinGate::Verdict PinGate::check(const QString& pin) {
    takeKept();
    if (m_locked)
        return Verdict::Locked;
    // A setting that is not in a stored form (damaged, or typed in by hand) accepts no PIN.
    const QString stored = settings().adminPin;
    if (AdminPin::matches(stored, pin)) {
        reset();
        if (AdminPin::isOutdated(stored)) {
            // Saved again in the slow form; should that fail, the old form still lets the owner in.
            if (const QString slow = AdminPin::hash(pin); !slow.isEmpty())
                AdminPin::save(slow);
        }
        return Verdict::Accepted;
    }
    if (++m_wrong >= kTries) {
        const qint64 ms = lockMs(m_locks);
        ++m_locks;
        m_wrong = 0;
        m_locked = true;
        m_lockedUntil = now() + ms;
        m_wallUntil = wallNow() + ms;
        keep();
        return Verdict::Locked;
    }
    keep();
    return Verdict::Refused;
}

int PinGate::triesLeft() {
    takeKept();
    return m_locked ? 0 : kTries - m_wrong;
}

int PinGate::secondsLocked() {
    takeKept();
    if (!m_locked)
        return 0;
    const qint64 left = m_lockedUntil - now();
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}
