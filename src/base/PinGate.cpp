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
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    return u"sha256$"_s + QString::fromLatin1(salt.toHex()) + u'$' +
           QString::fromLatin1(digest(salt, pin).toHex());
}

bool matches(const QString& stored, const QString& pin) {
    const QStringList parts = stored.trimmed().split(u'$');
    if (parts.size() != 3 || parts[0] != u"sha256"_s)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[1].toLatin1());
    const QByteArray hash = QByteArray::fromHex(parts[2].toLatin1());
    if (salt.isEmpty() || hash.size() != 32)
        return false;
    return sameBytes(digest(salt, pin), hash);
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

void PinGate::setClock(Clock clock) {
    m_clock = std::move(clock);
}

void PinGate::setWallClock(Clock clock) {
    m_wallClock = std::move(clock);
}

void PinGate::reset() {
    const bool kept = m_locked;
    m_wrong = 0;
    m_locked = false;
    m_lockedUntil = 0;
    if (kept)
        keepLock(0);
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

void PinGate::keepLock(qint64 wallUntil) {
    // A settings file that cannot be written still leaves the lock in memory for this run.
    IniFile::write(settingsFile(), u"SYS"_s,
                   {{QString::fromUtf16(kLockKey), wallUntil > 0 ? QString::number(wallUntil) : QString()}});
}

void PinGate::takeKeptLock() {
    if (m_locked)
        return;
    const QString kept = IniFile::read(settingsFile(), u"SYS"_s, QString::fromUtf16(kLockKey));
    if (kept.isEmpty())
        return;
    bool ok = false;
    const qint64 until = kept.toLongLong(&ok);
    // What is left of it, never more than a whole lock: the clock may have been set back.
    const qint64 left = ok ? std::min(until - wallNow(), kLockMs) : 0;
    if (left <= 0) {
        keepLock(0);
        return;
    }
    m_wrong = kTries;
    m_locked = true;
    m_lockedUntil = now() + left;
}

PinGate::Verdict PinGate::check(const QString& pin) {
    takeKeptLock();
    if (m_locked) {
        if (now() < m_lockedUntil)
            return Verdict::Locked;
        reset();
    }
    // A setting that is not in the stored form (damaged, or typed in by hand) accepts no PIN.
    if (AdminPin::matches(settings().adminPin, pin)) {
        reset();
        return Verdict::Accepted;
    }
    if (++m_wrong >= kTries) {
        m_locked = true;
        m_lockedUntil = now() + kLockMs;
        keepLock(wallNow() + kLockMs);
        return Verdict::Locked;
    }
    return Verdict::Refused;
}

int PinGate::triesLeft() {
    takeKeptLock();
    return m_locked ? 0 : kTries - m_wrong;
}

int PinGate::secondsLocked() {
    takeKeptLock();
    if (!m_locked)
        return 0;
    const qint64 left = m_lockedUntil - now();
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}
