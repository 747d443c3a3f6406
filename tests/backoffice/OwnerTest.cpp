/*
 * Tests the owner's PIN on the back office. With no PIN, closing the station takes a second tap;
 * with a PIN, it goes through the keypad. Wrong entries lock the keypad for 30 s and then 5
 * minutes, and the lock is kept across a restart. The parameter page sets and clears the PIN, and
 * the start-with-machine entry is written and removed. PinGate reads the fixture's clocks, m_now
 * as the steady clock and m_wall as the wall clock, so lock time passes only when a test adds to
 * them. HOME points at the station root, and TearDown puts the clocks and environment back.
 */
#include "BackOfficeFixture.h"
#include "base/StationSettings.h"

#include "base/DesktopEntry.h"
#include "base/IniFile.h"
#include "base/PinGate.h"
#include "base/uGlobal.h"
#include "ui/FileDialog.h"
#include "ui/PinPad.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The owner's PIN, the keypad and starting with the machine, on the back office.
class OwnerTest : public BackOfficeTest {
protected:
    void SetUp() override {
        BackOfficeTest::SetUp();
        // The shared gate is reset so that one test's tries and locks do not carry into the next.
        PinGate::instance().reset();
        PinGate::instance().setClock([this] { return m_now; });
        PinGate::instance().setWallClock([this] { return m_wall; });
        // Both variables are saved for TearDown. XDG_CONFIG_HOME is unset so the config folder
        // follows HOME, which places the autostart entry under the station root.
        m_oldHome = qgetenv("HOME");
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", m_station->root().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        PinGate::instance().reset();
        PinGate::instance().setClock({});
        PinGate::instance().setWallClock({});
        qputenv("HOME", m_oldHome);
        // XDG_CONFIG_HOME is restored only if it had a value. An empty saved value leaves it
        // unset.
        if (!m_oldConfig.isEmpty())
            qputenv("XDG_CONFIG_HOME", m_oldConfig);
        BackOfficeTest::TearDown();
    }

    // The keypad is looked up by object name on the main window. The result is null once the
    // keypad has been deleted.
    PinPad* pad() const { return m_host->window.findChild<PinPad*>(u"famPinPad"_s); }
    // Taps the digits and "确定" on the keypad.
    void typePin(const QString& digits) {
        PinPad* p = pad();
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->isVisible());
        // Each digit taps the button named btnPin followed by that digit, for example btnPin2 for
        // 2.
        for (QChar d : digits)
            QTest::mouseClick(p->findChild<QAbstractButton*>(u"btnPin"_s + d), Qt::LeftButton);
        QTest::mouseClick(p->findChild<QAbstractButton*>(u"btnPinOk"_s), Qt::LeftButton);
    }
    QString padMessage() const {
        // The text is empty when no keypad exists.
        return pad() ? pad()->findChild<QLabel*>(u"lblPinMsg"_s)->text() : QString();
    }
    // The keypad closes itself later (deleteLater); gone means not visible any more.
    bool padShown() const { return pad() && pad()->isVisible(); }
    // save returns an error text, empty on success. The stored value is the hash, not the digits.
    void setPin(const QString& pin) { ASSERT_EQ(AdminPin::save(AdminPin::hash(pin)), QString()); }

    // The steady clock, in ms. Tests add to it to let lock time pass.
    qint64 m_now = 1'000'000;
    qint64 m_wall = 1'800'000'000'000; // 2027
    // The lock end kept in the settings file under PinGate::kLockKey, in wall-clock ms. It is
    // empty when no lock is kept.
    QString keptLock() const {
        return IniFile::read(m_station->iniPath(), u"SYS"_s, QString::fromUtf16(PinGate::kLockKey));
    }
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
};

} // namespace

TEST_F(OwnerTest, CloseWithoutPinWantsASecondTap) {
    click(u"btnGdGn");
    click(u"btnClose");
    EXPECT_TRUE(m_host->calls.isEmpty()) << "one tap does not end the station";
    // After the first tap, the button asks for confirmation instead of closing.
    EXPECT_EQ(find<QAbstractButton>(u"btnClose")->text(), u"确认关闭"_s);
    EXPECT_FALSE(padShown());
    // Leaving the page forgets the first tap.
    click(u"btnSpFl");
    click(u"btnGdGn");
    EXPECT_EQ(find<QAbstractButton>(u"btnClose")->text(), u"关闭系统"_s);
    click(u"btnClose");
    click(u"btnClose");
    // Only the second tap of a fresh pair records closeStation.
    EXPECT_EQ(m_host->calls, QStringList{u"closeStation"_s});
}

TEST_F(OwnerTest, CloseWithPinTakesOnlyTheRightPin) {
    setPin(u"2468"_s);
    // Never in the clear: only the salted slow hash is in the settings file.
    const QString stored = IniFile::read(m_station->iniPath(), u"SYS"_s, u"ADMIN_PIN"_s);
    EXPECT_TRUE(stored.startsWith(u"$argon2id$"_s)) << stored.toStdString();
    // The form $argon2id$version$parameters$salt$hash splits on $ into six parts, the first of
    // them empty.
    EXPECT_EQ(stored.split(u'$').size(), 6);
    EXPECT_TRUE(AdminPin::matches(stored, u"2468"_s));
    EXPECT_FALSE(AdminPin::matches(stored, u"24680"_s));
    EXPECT_NE(AdminPin::hash(u"2468"_s), AdminPin::hash(u"2468"_s)) << "a fresh salt each time";

    click(u"btnGdGn");
    click(u"btnClose");
    ASSERT_TRUE(padShown());
    // The keypad covers the whole main window.
    EXPECT_EQ(pad()->geometry(), m_host->window.rect());
    typePin(u"1357"_s);
    // One of the three tries is used, so two remain.
    EXPECT_EQ(padMessage(), u"密码错误，还可再试2次"_s);
    EXPECT_TRUE(m_host->calls.isEmpty());
    EXPECT_TRUE(pad()->findChild<QLineEdit*>(u"edtPin"_s)->text().isEmpty()) << "a wrong entry is cleared";
    QTest::mouseClick(pad()->findChild<QAbstractButton*>(u"btnPinCancel"_s), Qt::LeftButton);
    EXPECT_FALSE(padShown());
    EXPECT_TRUE(m_host->calls.isEmpty());

    click(u"btnClose");
    // Back and clear keys edit the entry before it is confirmed.
    QTest::mouseClick(pad()->findChild<QAbstractButton*>(u"btnPin9"_s), Qt::LeftButton);
    QTest::mouseClick(pad()->findChild<QAbstractButton*>(u"btnPinDel"_s), Qt::LeftButton);
    typePin(u"2468"_s);
    EXPECT_FALSE(padShown());
    EXPECT_EQ(m_host->calls, QStringList{u"closeStation"_s});
}

TEST_F(OwnerTest, ThreeWrongPinsLockForThirtySeconds) {
    setPin(u"2468"_s);
    click(u"btnGdGn");
    click(u"btnClose");
    typePin(u"0000"_s);
    typePin(u"1111"_s);
    EXPECT_EQ(padMessage(), u"密码错误，还可再试1次"_s);
    typePin(u"2222"_s);
    EXPECT_EQ(padMessage(), u"密码错误次数过多，请30秒后再试"_s);
    // 29.5 s into the 30 s lock, 500 ms remain, and the message rounds this up to 1 second.
    m_now += 29'500;
    typePin(u"2468"_s); // the right PIN is not even looked at while locked
    EXPECT_EQ(padMessage(), u"密码错误次数过多，请1秒后再试"_s);
    EXPECT_TRUE(m_host->calls.isEmpty());
    // The lock holds for the next keypad too.
    QTest::mouseClick(pad()->findChild<QAbstractButton*>(u"btnPinCancel"_s), Qt::LeftButton);
    click(u"btnClose");
    EXPECT_EQ(padMessage(), u"密码错误次数过多，请1秒后再试"_s);
    // Once the remaining 500 ms have passed, the right PIN is accepted at once.
    m_now += 500;
    typePin(u"2468"_s);
    EXPECT_EQ(m_host->calls, QStringList{u"closeStation"_s});
    // Accepted: the count starts again.
    EXPECT_EQ(PinGate::instance().triesLeft(), PinGate::kTries);
}

TEST_F(OwnerTest, LongerLocksAreToldInMinutes) {
    setPin(u"2468"_s);
    click(u"btnGdGn");
    click(u"btnClose");
    for (const QString& pin : {u"0000"_s, u"1111"_s, u"2222"_s})
        typePin(pin);
    ASSERT_EQ(padMessage(), u"密码错误次数过多，请30秒后再试"_s);
    // Both clocks move by the full lock time, so the first lock is over whichever clock is read.
    m_now += PinGate::kLockMs;
    m_wall += PinGate::kLockMs;
    typePin(u"0000"_s);
    EXPECT_EQ(padMessage(), u"密码错误，还可再试2次"_s) << "three more tries once the lock is over";
    typePin(u"1111"_s);
    typePin(u"2222"_s);
    // The second lock in a row lasts 5 minutes rather than 30 s.
    EXPECT_EQ(padMessage(), u"密码错误次数过多，请5分钟后再试"_s);
    m_now += 1'000;
    typePin(u"2468"_s);
    EXPECT_EQ(padMessage(), u"密码错误次数过多，请5分钟后再试"_s) << "4 min 59 s, rounded up";
    // 1 s plus 240 s out of 300 s leaves 59 s. Under a minute, the wait is told in seconds.
    m_now += 240'000; // 59 s left: said in seconds again
    typePin(u"2468"_s);
    EXPECT_EQ(padMessage(), u"密码错误次数过多，请59秒后再试"_s);
    EXPECT_TRUE(m_host->calls.isEmpty());
}

TEST_F(OwnerTest, TheLockOutlastsARestart) {
    setPin(u"2468"_s);
    click(u"btnGdGn");
    click(u"btnClose");
    for (const QString& pin : {u"0000"_s, u"1111"_s, u"2222"_s})
        typePin(pin);
    ASSERT_EQ(padMessage(), u"密码错误次数过多，请30秒后再试"_s);
    // The kept value is the wall-clock end of the lock: m_wall plus PinGate::kLockMs.
    EXPECT_EQ(keptLock(), QString::number(m_wall + PinGate::kLockMs));

    // The station comes up again 12 s later, with the wall clock as it was, set back an hour or
    // set forward past the lock: a lock kept in the settings, never longer than 30 s from now.
    const qint64 lockedAt = m_wall;
    // Each case writes a lock ending 30 s after lockedAt. Same clock 12 s later leaves 30 − 12 =
    // 18 s. Set back an hour, the end lies 3630 s ahead, yet the wait is capped at 30 s. Set
    // forward an hour, the end has passed, so 0 s remain.
    const struct {
        const char* what;
        qint64 wallAtRestart;
        int secondsLeft;
    } cases[] = {
        {"same clock", lockedAt + 12'000, 18},
        {"clock set back", lockedAt - 3'600'000, 30},
        {"clock set forward", lockedAt + 3'600'000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(
            IniFile::write(m_station->iniPath(), u"SYS"_s,
                           {{QString::fromUtf16(PinGate::kLockKey), QString::number(lockedAt + 30'000)}}),
            QString());
        // A separate gate, not the shared instance, stands for the freshly started process.
        PinGate restarted;
        // This steady clock starts at 5 s, unrelated to m_now, and the remaining wait is counted
        // on it from here.
        qint64 steady = 5'000; // a new process: its own steady clock
        restarted.setClock([&] { return steady; });
        restarted.setWallClock([&] { return c.wallAtRestart; });
        EXPECT_EQ(restarted.secondsLocked(), c.secondsLeft);
        // Only a positive wait refuses the right PIN. With no wait left, it is accepted at the
        // first try.
        EXPECT_EQ(restarted.check(u"2468"_s),
                  c.secondsLeft > 0 ? PinGate::Verdict::Locked : PinGate::Verdict::Accepted);
        if (c.secondsLeft > 0) {
            // One ms before the wait ends, the gate is still locked. The next ms lets the right
            // PIN in.
            steady += c.secondsLeft * 1000 - 1;
            EXPECT_EQ(restarted.check(u"2468"_s), PinGate::Verdict::Locked);
            steady += 1;
            EXPECT_EQ(restarted.check(u"2468"_s), PinGate::Verdict::Accepted);
        }
        EXPECT_EQ(keptLock(), QString()) << "an ended lock is not kept";
    }

    // The keypad of a restarted station says so before any PIN is typed.
    PinGate::instance().reset();
    ASSERT_EQ(IniFile::write(m_station->iniPath(), u"SYS"_s,
                             {{QString::fromUtf16(PinGate::kLockKey), QString::number(m_wall + 20'000)}}),
              QString());
    // The keypad from the earlier taps is still open, so it is cancelled before a new one is
    // opened.
    QTest::mouseClick(pad()->findChild<QAbstractButton*>(u"btnPinCancel"_s), Qt::LeftButton);
    click(u"btnClose");
    EXPECT_EQ(padMessage(), u"密码错误次数过多，请20秒后再试"_s);
    typePin(u"2468"_s);
    // The right PIN typed during the kept lock closes nothing.
    EXPECT_TRUE(m_host->calls.isEmpty());
}

TEST_F(OwnerTest, ParameterPageSetsAndClearsThePin) {
    click(u"btnCsSz");
    EXPECT_EQ(find<QLabel>(u"lblPinState")->text(), u"未设置（任何人可进入后台）"_s);
    click(u"btnSetPin");
    // Two digits are too short. The PIN must have 4 to 8 digits.
    typePin(u"12"_s);
    EXPECT_EQ(padMessage(), u"密码须为4至8位数字"_s);
    typePin(u"1234"_s);
    // A second entry that differs from the first is refused, and both entries start over.
    typePin(u"1235"_s);
    EXPECT_EQ(padMessage(), u"两次输入不一致，请重新输入"_s);
    // Nothing is stored after the mismatch.
    EXPECT_TRUE(settings().adminPin.isEmpty());
    typePin(u"1234"_s);
    typePin(u"1234"_s);
    EXPECT_FALSE(padShown());
    // Exactly one toast appears: the PIN-set message.
    EXPECT_EQ(m_toasts->texts(), QStringList{u"店主密码已设置"_s});
    EXPECT_EQ(find<QLabel>(u"lblPinState")->text(), u"已设置"_s);
    // Both the file and the settings in memory hold a hash that matches 1234.
    EXPECT_TRUE(AdminPin::matches(IniFile::read(m_station->iniPath(), u"SYS"_s, u"ADMIN_PIN"_s), u"1234"_s));
    EXPECT_TRUE(AdminPin::matches(settings().adminPin, u"1234"_s));

    click(u"btnClearPin");
    EXPECT_TRUE(IniFile::read(m_station->iniPath(), u"SYS"_s, u"ADMIN_PIN"_s).isEmpty());
    EXPECT_FALSE(AdminPin::isSet());
    // No PIN: the keypad is not shown and the action runs at once.
    bool ran = false;
    PinPad::askPin(&m_host->window, u"x"_s, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(padShown());
}

TEST_F(OwnerTest, DamagedPinSettingLetsNobodyIn) {
    // None of these is a valid stored hash: plain digits, and two forms under other scheme names.
    for (const QString& stored : {u"1234"_s, u"sha256$zz$00"_s, u"md5$00$00"_s}) {
        setSetting(u"ADMIN_PIN"_s, stored);
        EXPECT_FALSE(AdminPin::matches(stored, u"1234"_s)) << stored.toStdString();
        // Refused differs from both Locked and Accepted. A damaged setting lets no entry through
        // at all.
        EXPECT_EQ(PinGate::instance().check(u"1234"_s), PinGate::Verdict::Refused);
        // The gate is reset between values, so each starts with full tries.
        PinGate::instance().reset();
    }
}

TEST_F(OwnerTest, AutoStartEntryIsWrittenAndRemoved) {
    // HOME is the station root, so the entry lands in the .config/autostart folder under it.
    const QString entry = m_station->root() + u".config/autostart/lumora.desktop"_s;
    EXPECT_EQ(AutoStart::entryPath(), entry);
    click(u"btnCsSz");
    auto* box = find<QCheckBox>(u"chkAutoStart");
    EXPECT_FALSE(box->isChecked());
    box->setChecked(true);
    click(u"btnSaveOption");
    EXPECT_EQ(m_toasts->texts(), QStringList{u"保存参数成功"_s});
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith(u"[Desktop Entry]\n"_s));
    // The Exec line holds the running program's path in quotes.
    EXPECT_TRUE(text.contains(u"\nExec=\""_s + QCoreApplication::applicationFilePath() + u"\"\n"_s))
        << text.toStdString();
    // AUTO_START records the choice in the settings file alongside the entry.
    EXPECT_EQ(IniFile::read(m_station->iniPath(), u"SYS"_s, u"AUTO_START"_s), u"Y"_s);

    // The box shows the entry as it is on the disk at the next opening.
    famOption->famOptionInt();
    click(u"btnCsSz");
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    click(u"btnSaveOption");
    // Unticking removes the entry file and saves N.
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_EQ(IniFile::read(m_station->iniPath(), u"SYS"_s, u"AUTO_START"_s), u"N"_s);
}

// An installed station starts through its launcher, which sets up Chinese input; a program
// without the package marker beside it is started itself.
TEST_F(OwnerTest, InstalledStationStartsThroughItsLauncher) {
    // A temporary prefix gets lib and bin folders, each holding an empty file that stands for the
    // program or the launcher.
    QTemporaryDir usr;
    ASSERT_TRUE(QDir().mkpath(usr.path() + u"/lib/lumora"_s) && QDir().mkpath(usr.path() + u"/bin"_s));
    const QString program = usr.path() + u"/lib/lumora/tarkelin"_s;
    const QString launcher = usr.path() + u"/bin/lumora"_s;
    for (const QString& f : {program, launcher}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Returns the Exec line of the entry, or an empty string if there is none.
    auto execLine = [] {
        QFile f(AutoStart::entryPath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n'))
            if (line.startsWith(u"Exec="_s))
                return line;
        return QString();
    };
    // apply returns an error text, empty on success. Without the marker, the entry starts the
    // program itself.
    ASSERT_EQ(AutoStart::apply(true, program), QString());
    EXPECT_EQ(execLine(), u"Exec=\""_s + program + u"\""_s);

    // An empty package-install file beside the program marks it as installed.
    QFile marker(usr.path() + u"/lib/lumora/package-install"_s);
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    ASSERT_EQ(AutoStart::apply(true, program), QString());
    // With the marker, the entry starts the launcher in bin, given by its canonical path with the
    // temporary folder's links resolved.
    EXPECT_EQ(execLine(), u"Exec=\""_s + QFileInfo(launcher).canonicalFilePath() + u"\""_s);
}
