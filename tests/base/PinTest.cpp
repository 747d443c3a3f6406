#include "base/IniFile.h"
#include "base/PinGate.h"
#include "base/SafeFile.h"
#include "base/StationSettings.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using testsupport::TempStation;

namespace {

// The permission bits as the system has them.
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

void writeWithMode(const QString& path, const QByteArray& bytes, int mode) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
}

// The form stations set up before the slow hash kept: SHA-256 over the salt and the digits.
QString sha256Form(const QByteArray& salt, const QString& pin) {
    const QByteArray h = QCryptographicHash::hash(salt + pin.toUtf8(), QCryptographicHash::Sha256);
    return u"sha256$"_s + QString::fromLatin1(salt.toHex()) + u'$' + QString::fromLatin1(h.toHex());
}

QString kept(const TempStation& st, const char16_t* key) {
    return IniFile::read(st.iniPath(), u"SYS"_s, QString::fromUtf16(key));
}

// A gate as a station run has it: its own steady clock and the wall clock the test sets.
struct StationRun {
    PinGate gate;
    qint64 steady = 7'000;
    qint64 wall = 0;
    explicit StationRun(qint64 wallNow) : wall(wallNow) {
        gate.setClock([this] { return steady; });
        gate.setWallClock([this] { return wall; });
    }
    void pass(qint64 ms) {
        steady += ms;
        wall += ms;
    }
    // Three wrong PINs: the last one locks.
    void wrongRound() {
        EXPECT_EQ(gate.check(u"0000"_s), PinGate::Verdict::Refused);
        EXPECT_EQ(gate.check(u"1111"_s), PinGate::Verdict::Refused);
        EXPECT_EQ(gate.check(u"2222"_s), PinGate::Verdict::Locked);
    }
};

class PinTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One slow hash for every test; each takes a noticeable part of a second.
        static const QString stored = AdminPin::hash(u"2468"_s);
        ASSERT_TRUE(stored.startsWith(u"$argon2id$"_s)) << stored.toStdString();
        ASSERT_EQ(AdminPin::save(stored), QString());
    }
    // The gate counts the same whatever the form; the old one keeps the many wrong tries quick.
    void useQuickPin() { ASSERT_EQ(AdminPin::save(sha256Form("0123456789abcdef", u"2468"_s)), QString()); }
    TempStation m_station{false};
};

} // namespace

TEST_F(PinTest, SlowHashTakesOnlyTheRightPin) {
    const QString stored = settings().adminPin;
    EXPECT_TRUE(stored.startsWith(u"$argon2id$v=19$m=65536,t=2,p=1$"_s)) << stored.toStdString();
    EXPECT_EQ(IniFile::read(m_station.iniPath(), u"SYS"_s, u"ADMIN_PIN"_s), stored);
    EXPECT_TRUE(AdminPin::matches(stored, u"2468"_s));
    EXPECT_TRUE(AdminPin::matches(u"  "_s + stored + u" "_s, u"2468"_s)) << "blanks around the setting";
    for (const QString& wrong : {u"2469"_s, u"24680"_s, u"246"_s, QString()})
        EXPECT_FALSE(AdminPin::matches(stored, wrong)) << wrong.toStdString();
    EXPECT_FALSE(AdminPin::isOutdated(stored));

    // Damaged or altered texts let nobody in: the limits changed (a huge memory one would take the
    // station's memory), the hash cut short, a salt of another hash.
    QString otherLimits = stored;
    otherLimits.replace(u"m=65536"_s, u"m=4194304"_s);
    const QStringList damaged = {otherLimits, stored.chopped(5), stored.left(stored.lastIndexOf(u'$')),
                                 u"$argon2id$"_s, u"$argon2i$v=19$m=65536,t=2,p=1$AAAA$AAAA"_s};
    for (const QString& d : damaged)
        EXPECT_FALSE(AdminPin::matches(d, u"2468"_s)) << d.toStdString();
}

TEST_F(PinTest, OldFormsStillLetTheOwnerInAndAreReplacedAtTheNextRightPin) {
    char weak[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(weak, "2468", 4, crypto_pwhash_OPSLIMIT_MIN, 8192), 0);
    const struct {
        const char* what;
        QString stored;
    } cases[] = {
        {"sha256", sha256Form("0123456789abcdef", u"2468"_s)},
        {"argon2id with weaker limits", QString::fromLatin1(weak)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(AdminPin::save(c.stored), QString());
        EXPECT_TRUE(AdminPin::matches(c.stored, u"2468"_s));
        EXPECT_TRUE(AdminPin::isOutdated(c.stored));
        StationRun run(1'800'000'000'000);
        // A wrong PIN changes nothing of the stored form.
        EXPECT_EQ(run.gate.check(u"1357"_s), PinGate::Verdict::Refused);
        EXPECT_EQ(IniFile::read(m_station.iniPath(), u"SYS"_s, u"ADMIN_PIN"_s), c.stored);
        EXPECT_EQ(run.gate.check(u"2468"_s), PinGate::Verdict::Accepted);
        const QString upgraded = IniFile::read(m_station.iniPath(), u"SYS"_s, u"ADMIN_PIN"_s);
        EXPECT_TRUE(upgraded.startsWith(u"$argon2id$v=19$m=65536,t=2,p=1$"_s)) << upgraded.toStdString();
        EXPECT_EQ(settings().adminPin, upgraded);
        EXPECT_FALSE(AdminPin::isOutdated(upgraded));
        EXPECT_TRUE(AdminPin::matches(upgraded, u"2468"_s));
        EXPECT_FALSE(AdminPin::matches(upgraded, u"1357"_s));
        EXPECT_EQ(run.gate.check(u"2468"_s), PinGate::Verdict::Accepted);
    }
    // The old form of a wrong PIN stays wrong.
    EXPECT_FALSE(AdminPin::matches(sha256Form("0123456789abcdef", u"2468"_s), u"2460"_s));
}

TEST_F(PinTest, LocksGrowFromThirtySecondsToFiveMinutesToHalfAnHour) {
    useQuickPin();
    StationRun run(1'800'000'000'000);
    const qint64 expected[] = {30'000, 300'000, 1'800'000, 1'800'000};
    for (const qint64 ms : expected) {
        SCOPED_TRACE(ms);
        run.wrongRound();
        EXPECT_EQ(run.gate.secondsLocked(), ms / 1000);
        EXPECT_EQ(run.gate.triesLeft(), 0);
        EXPECT_EQ(kept(m_station, PinGate::kLockKey), QString::number(run.wall + ms));
        run.pass(ms - 1);
        EXPECT_EQ(run.gate.check(u"2468"_s), PinGate::Verdict::Locked) << "the right PIN waits too";
        run.pass(1);
        EXPECT_EQ(run.gate.secondsLocked(), 0);
        EXPECT_EQ(run.gate.triesLeft(), PinGate::kTries);
    }
    // The right PIN starts again from the first, short lock.
    EXPECT_EQ(run.gate.check(u"2468"_s), PinGate::Verdict::Accepted);
    EXPECT_EQ(kept(m_station, PinGate::kLocksKey), QString());
    run.wrongRound();
    EXPECT_EQ(run.gate.secondsLocked(), 30);
}

// Switching the station off and on buys nothing: not the lock, not the next lock's length, not
// the tries left; a clock set back or forward moves the lock by at most one lock of its length.
TEST_F(PinTest, LocksTheirLengthAndTheTriesLeftOutlastARestart) {
    useQuickPin();
    const qint64 start = 1'800'000'000'000;
    {
        StationRun first(start);
        first.wrongRound();
        first.pass(30'000);
        first.wrongRound(); // the second lock: five minutes
        ASSERT_EQ(first.gate.secondsLocked(), 300);
    }
    const qint64 lockedUntil = start + 30'000 + 300'000;
    const struct {
        const char* what;
        qint64 wallAtRestart;
        int secondsLeft;
    } cases[] = {
        {"a minute later", lockedUntil - 240'000, 240},
        {"clock set back a day", lockedUntil - 86'400'000, 300},
        {"clock set forward past the lock", lockedUntil + 3'600'000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(IniFile::write(m_station.iniPath(), u"SYS"_s,
                                 {{QString::fromUtf16(PinGate::kLockKey), QString::number(lockedUntil)},
                                  {QString::fromUtf16(PinGate::kLocksKey), u"2"_s}}),
                  QString());
        StationRun restarted(c.wallAtRestart);
        EXPECT_EQ(restarted.gate.secondsLocked(), c.secondsLeft);
        restarted.pass(c.secondsLeft * 1000);
        EXPECT_EQ(restarted.gate.secondsLocked(), 0);
        // The third lock is the long one, restart or not.
        restarted.wrongRound();
        EXPECT_EQ(restarted.gate.secondsLocked(), 1800);
    }

    // A restart after a lock ended keeps its length for the next one, and the wrong tries since.
    {
        StationRun run(start);
        run.gate.reset();
        run.wrongRound();
        run.pass(30'000);
        EXPECT_EQ(run.gate.check(u"0000"_s), PinGate::Verdict::Refused);
        EXPECT_EQ(run.gate.check(u"1111"_s), PinGate::Verdict::Refused);
        EXPECT_EQ(run.gate.triesLeft(), 1);
    }
    StationRun restarted(start + 40'000);
    EXPECT_EQ(restarted.gate.secondsLocked(), 0);
    EXPECT_EQ(restarted.gate.triesLeft(), 1);
    EXPECT_EQ(restarted.gate.check(u"3333"_s), PinGate::Verdict::Locked);
    EXPECT_EQ(restarted.gate.secondsLocked(), 300);
}

TEST_F(PinTest, SettingsAndDataFilesAreTheOwnersOnly) {
    // The settings file: a new one, and one another program left readable to all.
    const QString ini = m_station.iniPath();
    EXPECT_EQ(modeOf(ini), 0600) << "saving the PIN wrote it";
    writeWithMode(ini, "[SYS]\r\nA=1\r\n", 0644);
    ASSERT_EQ(IniFile::write(ini, u"SYS"_s, {{u"B"_s, u"2"_s}}), QString());
    EXPECT_EQ(modeOf(ini), 0600);
    EXPECT_EQ(IniFile::read(ini, u"SYS"_s, u"A"_s), u"1"_s);

    // Other files replaced keep what they had unless asked.
    const QString other = m_station.kavrix() + u"other.txt"_s;
    writeWithMode(other, "x", 0644);
    ASSERT_EQ(replaceFile(other, "y"), QString());
    EXPECT_EQ(modeOf(other), 0644);
    ASSERT_EQ(replaceFile(other, "z", FileAccess::OwnerOnly), QString());
    EXPECT_EQ(modeOf(other), 0600);
    const QString fresh = m_station.kavrix() + u"fresh.bin"_s;
    ASSERT_EQ(replaceFile(fresh, "z", FileAccess::OwnerOnly), QString());
    EXPECT_EQ(modeOf(fresh), 0600);

    // A data base: created owner-only, or closed with its WAL and shared memory files.
    const QString db = m_station.kavrix() + u"Data/new.db"_s;
    EXPECT_TRUE(restrictToOwner(db, false));
    EXPECT_FALSE(QFileInfo::exists(db)) << "nothing created unless asked";
    EXPECT_TRUE(restrictToOwner(db, true));
    EXPECT_EQ(modeOf(db), 0600);
    EXPECT_EQ(QFileInfo(db).size(), 0);
    const QString old = m_station.kavrix() + u"Data/old.db"_s;
    for (const QString& f : {old, old + u"-wal"_s, old + u"-shm"_s})
        writeWithMode(f, "data", 0664);
    EXPECT_TRUE(restrictToOwner(old, true));
    for (const QString& f : {old, old + u"-wal"_s, old + u"-shm"_s})
        EXPECT_EQ(modeOf(f), 0600) << f.toStdString();
    QFile data(old);
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_EQ(data.readAll(), "data") << "the contents stay";
}
