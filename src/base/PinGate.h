#pragma once

#include <QString>

#include <functional>

// The owner's PIN (setting ADMIN_PIN). It is kept only as "sha256$<salt hex>$<hash hex>", the
// hash taken over the salt followed by the PIN's digits; an empty setting means no PIN.
namespace AdminPin {

// 4 to 8 digits.
bool isValidPin(const QString& pin);
// A fresh salt from the system's random source every time.
QString hash(const QString& pin);
bool matches(const QString& stored, const QString& pin);
// True when the setting in memory holds a PIN.
bool isSet();
// Puts the stored form into memory and writes ADMIN_PIN of section SYS (empty clears it).
// Returns an empty text on success, otherwise the write's error.
QString save(const QString& stored);

} // namespace AdminPin

// Counts wrong tries: the third wrong PIN in a row locks every try for 30 seconds. One gate for
// the whole station, so that a lock holds wherever the PIN is asked for next. The lock's end is
// also kept in the settings file (PIN_LOCKED_UNTIL of section SYS, milliseconds since the epoch),
// so that switching the station off and on does not buy three more tries; a clock set back since
// then shortens nothing and lengthens nothing beyond 30 seconds from the restart.
class PinGate {
public:
    enum class Verdict { Accepted, Refused, Locked };
    using Clock = std::function<qint64()>; // milliseconds

    static constexpr int kTries = 3;
    static constexpr qint64 kLockMs = 30'000;
    static constexpr char16_t kLockKey[] = u"PIN_LOCKED_UNTIL";

    static PinGate& instance();

    // Tests replace the clocks; an empty function restores the real one. The steady clock times
    // the lock while the station runs; the wall clock only dates the lock kept in the settings.
    void setClock(Clock clock);
    void setWallClock(Clock clock);
    // Forgets wrong tries and any lock, the one kept in the settings file included.
    void reset();

    // Checks the PIN against the setting in memory. While locked, no PIN is looked at.
    Verdict check(const QString& pin);
    int triesLeft();
    // Whole seconds the lock still holds (rounded up); 0 when not locked.
    int secondsLocked();

private:
    qint64 now() const;
    qint64 wallNow() const;
    // Takes over a lock that an earlier run of the station left in the settings file.
    void takeKeptLock();
    void keepLock(qint64 wallUntil);

    Clock m_clock;
    Clock m_wallClock;
    int m_wrong = 0;
    qint64 m_lockedUntil = 0;
    bool m_locked = false;
};
