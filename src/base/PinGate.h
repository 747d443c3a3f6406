#pragma once

#include <QString>

#include <array>
#include <functional>

// The owner's PIN (setting ADMIN_PIN). It is kept only as a slow, salted hash: Argon2id in
// libsodium's own text form ("$argon2id$v=19$m=...,t=...,p=1$<salt>$<hash>"), so that a copy of the
// settings file (a backup on a stick) does not give the PIN away in moments. Stations set up
// earlier keep "sha256$<salt hex>$<hash hex>" until the PIN is next entered right, when the slow
// form replaces it. An empty setting means no PIN.
namespace AdminPin {

// 4 to 8 digits.
bool isValidPin(const QString& pin);
// The slow form, with a fresh salt from the system's random source every time.
QString hash(const QString& pin);
bool matches(const QString& stored, const QString& pin);
// True for a stored form that should be replaced by a fresh hash(): the old SHA-256 form, or a
// slow form made with weaker limits than hash() uses now.
bool isOutdated(const QString& stored);
// True when the setting in memory holds a PIN.
bool isSet();
// Puts the stored form into memory and writes ADMIN_PIN of section SYS (empty clears it).
// Returns an empty text on success, otherwise the write's error.
QString save(const QString& stored);

} // namespace AdminPin

// Counts wrong tries: the third wrong PIN in a row locks every try, for 30 seconds the first time,
// 5 minutes after the next three wrong tries and 30 minutes after every further three, until the
// right PIN starts the count again. One gate for the whole station, so that a lock holds wherever
// the PIN is asked for next. The lock's end, the number of locks so far and the wrong tries are
// also kept in the settings file (section SYS), so that switching the station off and on buys
// neither tries nor a shorter lock; a clock set back since then shortens nothing and lengthens
// nothing beyond one lock of the current length from the restart.
class PinGate {
public:
    enum class Verdict { Accepted, Refused, Locked };
    using Clock = std::function<qint64()>; // milliseconds

    static constexpr int kTries = 3;
    // The first lock, then the second, then every further one.
    static constexpr std::array<qint64, 3> kLockSteps = {30'000, 300'000, 1'800'000};
    static constexpr qint64 kLockMs = kLockSteps[0];
    static constexpr char16_t kLockKey[] = u"PIN_LOCKED_UNTIL"; // milliseconds since the epoch
    static constexpr char16_t kLocksKey[] = u"PIN_LOCKS";       // locks since the last right PIN
    static constexpr char16_t kWrongKey[] = u"PIN_WRONG_TRIES"; // wrong tries since the last lock

    // How long the lock after `locksBefore` earlier locks holds.
    static qint64 lockMs(int locksBefore);

    static PinGate& instance();

    // Tests replace the clocks; an empty function restores the real one. The steady clock times
    // the lock while the station runs; the wall clock only dates the lock kept in the settings.
    void setClock(Clock clock);
    void setWallClock(Clock clock);
    // Forgets wrong tries, locks and any lock in force, what is kept in the settings file included.
    void reset();

    // Checks the PIN against the setting in memory. While locked, no PIN is looked at. The right
    // PIN in an outdated stored form is saved again in the slow form.
    Verdict check(const QString& pin);
    int triesLeft();
    // Whole seconds the lock still holds (rounded up); 0 when not locked.
    int secondsLocked();

private:
    qint64 now() const;
    qint64 wallNow() const;
    // Takes over what an earlier run of the station (or another gate) left in the settings file.
    void takeKept();
    // Writes the count and any lock in force to the settings file.
    void keep();

    Clock m_clock;
    Clock m_wallClock;
    int m_wrong = 0; // wrong tries since the last lock ended
    int m_locks = 0; // locks since the last right PIN
    bool m_locked = false;
    qint64 m_lockedUntil = 0; // steady clock
    qint64 m_wallUntil = 0;   // wall clock, as kept
};
