// A product name typed in pinyin, as a shop owner types it: the back office's product page on a
// display of its own (Xvfb), fcitx5 with pinyin as the second input method on a private session
// bus, and real key presses sent through the X server (xdotool). The input method has to be up
// before the application starts, so this program has its own main.

#include "backoffice/BackOfficeFixture.h"

#include "backoffice/TfamOption.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Runs a program to its end while the caller's event loop keeps turning, so that the station
// answers the X server and the input method in the meantime.
struct Outcome {
    bool finished = false;
    int code = -1;
    QString out; // standard output and error, trimmed
};
Outcome runPumping(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                   int timeoutMs = 10000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Outcome o;
    if (!p.waitForStarted(timeoutMs)) {
        o.out = p.errorString();
        return o;
    }
    const QDeadlineTimer deadline(timeoutMs);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        p.waitForFinished(5);
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
    o.finished = p.state() == QProcess::NotRunning;
    if (!o.finished) {
        p.kill();
        p.waitForFinished();
    }
    o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAll()).trimmed();
    return o;
}

// Xvfb on a free display number, a session bus and fcitx5, all private to this run: their own
// folders for configuration, data and run-time files, removed at the end.
class InputMethodDesktop {
public:
    // Empty when everything runs; otherwise why it could not start.
    QString start();
    void stop();
    QProcessEnvironment env() const { return m_env; }
    QString display() const { return m_display; }
    QString busAddress() const { return m_bus; }
    // What fcitx5 has printed so far, for failure messages.
    QString fcitxLog() const { return readAll(u"fcitx5.log"_s); }
    // What fcitx5-remote says about the focused field: "0" no field, "1" typing plain letters,
    // "2" the input method is on; an error text when fcitx5 does not answer.
    QString state() const {
        const Outcome o = runPumping(u"fcitx5-remote"_s, {}, m_env, 3000);
        return o.finished && o.code == 0 ? o.out : u"error: "_s + o.out;
    }

private:
    bool writeFile(const QString& relative, const QByteArray& text);
    QString readAll(const QString& relative) const {
        QFile f(m_dir.filePath(relative));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }
    static QString readLine(QProcess& p, int timeoutMs);

    QTemporaryDir m_dir;
    QProcess m_xvfb, m_dbus, m_fcitx;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    QString m_display, m_bus;
};

// The first line a program prints, waiting at most timeoutMs for it.
QString InputMethodDesktop::readLine(QProcess& p, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    p.waitForStarted(timeoutMs);
    while (!p.canReadLine() && p.state() == QProcess::Running && !deadline.hasExpired())
        p.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    return p.canReadLine() ? QString::fromUtf8(p.readLine()).trimmed() : QString();
}

bool InputMethodDesktop::writeFile(const QString& relative, const QByteArray& text) {
    const QString path = m_dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

QString InputMethodDesktop::start() {
    for (const QString& program : {u"Xvfb"_s, u"dbus-daemon"_s, u"fcitx5"_s})
        if (QStandardPaths::findExecutable(program).isEmpty())
            return program + u" is not installed (scripts/deps installs it)"_s;
    if (!m_dir.isValid())
        return u"no temporary folder"_s;

    // -displayfd picks a display number nobody uses and prints it once the server listens.
    m_xvfb.setStandardErrorFile(m_dir.filePath(u"xvfb.log"_s));
    m_xvfb.start(u"Xvfb"_s,
                 {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s, u"-nolisten"_s, u"tcp"_s});
    const QString number = readLine(m_xvfb, 15000);
    if (number.isEmpty())
        return u"Xvfb did not start: "_s + m_xvfb.errorString() + u' ' + readAll(u"xvfb.log"_s);
    m_display = u':' + number;

    // A bus that starts nothing by itself: with the system's session configuration, the first
    // call to fcitx5 before it is up would start a second one (it installs a D-Bus service), and
    // the two then race for the name.
    if (!writeFile(u"bus.conf"_s,
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=" +
                       m_dir.path().toUtf8() +
                       "</listen><auth>EXTERNAL</auth>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n"))
        return u"cannot write the bus configuration in "_s + m_dir.path();
    m_dbus.setStandardErrorFile(m_dir.filePath(u"dbus.log"_s));
    m_dbus.start(u"dbus-daemon"_s, {u"--config-file="_s + m_dir.filePath(u"bus.conf"_s), u"--nofork"_s,
                                    u"--print-address=1"_s});
    m_bus = readLine(m_dbus, 15000);
    if (m_bus.isEmpty())
        return u"no session bus: "_s + m_dbus.errorString() + u' ' + readAll(u"dbus.log"_s);

    // Plain letters first, pinyin second: Ctrl+Space switches between them, as on a shop's
    // machine set up with the configuration tool.
    const bool written = writeFile(u"config/fcitx5/profile"_s,
                                   "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                                   "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                                   "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
                                   "[GroupOrder]\n0=Default\n") &&
                         writeFile(u"config/fcitx5/config"_s, "[Hotkey/TriggerKeys]\n0=Control+space\n");
    if (!written)
        return u"cannot write the fcitx5 profile in "_s + m_dir.path();
    QDir().mkpath(m_dir.filePath(u"run"_s));
    QFile::setPermissions(m_dir.filePath(u"run"_s),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_env.insert(u"DISPLAY"_s, m_display);
    m_env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_bus);
    m_env.insert(u"HOME"_s, m_dir.path());
    m_env.insert(u"XDG_CONFIG_HOME"_s, m_dir.filePath(u"config"_s));
    m_env.insert(u"XDG_DATA_HOME"_s, m_dir.filePath(u"data"_s));
    m_env.insert(u"XDG_CACHE_HOME"_s, m_dir.filePath(u"cache"_s));
    m_env.insert(u"XDG_RUNTIME_DIR"_s, m_dir.filePath(u"run"_s));
    m_env.remove(u"WAYLAND_DISPLAY"_s);

    m_fcitx.setProcessEnvironment(m_env);
    // Into a file: nothing reads a pipe while the tests run, and a full pipe would stop fcitx5.
    m_fcitx.setProcessChannelMode(QProcess::MergedChannels);
    m_fcitx.setStandardOutputFile(m_dir.filePath(u"fcitx5.log"_s));
    // Addons a counter never needs stay off: the tray, notifications, the clipboard, Wayland.
    m_fcitx.start(u"fcitx5"_s, {u"-D"_s, u"--verbose"_s, u"key_trace=5"_s, u"--disable"_s,
                                u"wayland,waylandim,notificationitem,notifications,kimpanel,clipboard"_s});
    if (!m_fcitx.waitForStarted(10000))
        return u"fcitx5 did not start: "_s + m_fcitx.errorString();
    // Ready once it answers on the bus.
    const QDeadlineTimer deadline(30000);
    QString answer;
    while (!deadline.hasExpired() && m_fcitx.state() == QProcess::Running) {
        answer = state();
        if (!answer.startsWith(u"error"_s))
            return {};
        QThread::msleep(50);
    }
    return u"fcitx5 did not come up on the session bus (last answer: "_s + answer + u")\n"_s + fcitxLog();
}

void InputMethodDesktop::stop() {
    for (QProcess* p : {&m_fcitx, &m_dbus, &m_xvfb}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

InputMethodDesktop* desktop = nullptr;
QString desktopMissing; // why the input method could not be set up; the tests skip with it

class PinyinInputTest : public BackOfficeTest {
protected:
    void SetUp() override {
        if (!desktopMissing.isEmpty())
            GTEST_SKIP() << "no X display with fcitx5 here: " << desktopMissing.toStdString();
        BackOfficeTest::SetUp();
        click(u"btnSpGl");
        // The real window must hold the X input focus: that is where the key presses go.
        m_host->window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_host->window));
    }

    bool waitForState(const QString& want, QString* last) {
        return QTest::qWaitFor(
            [&] {
                *last = desktop->state();
                return *last == want;
            },
            10000);
    }
    Outcome xdotool(const QStringList& args) { return runPumping(u"xdotool"_s, args, desktop->env()); }
};

TEST_F(PinyinInputTest, PinyinTypedIntoTheProductNameIsSavedInChinese) {
    auto* name = find<QLineEdit>(u"edtProName");
    ASSERT_NE(name, nullptr);
    auto* classes = find<QTreeWidget>(u"tvProCls");
    QTreeWidgetItem* fruit = itemOf(classes, u"0001"_s);
    ASSERT_NE(fruit, nullptr);
    QTest::mouseClick(classes->viewport(), Qt::LeftButton, {}, classes->visualItemRect(fruit).center());
    setText(u"edtProId", u"01234"_s);
    setText(u"edtProSalePrice", u"12.5"_s);
    name->setFocus();
    QString state;
    // The field reaches fcitx5 through Qt's input method module: fcitx5 now sees a field.
    ASSERT_TRUE(waitForState(u"1"_s, &state))
        << "fcitx5 does not see the product name field (fcitx5-remote: " << state.toStdString()
        << "); is fcitx5-frontend-qt6 installed?";

    Outcome o = xdotool({u"key"_s, u"--clearmodifiers"_s, u"ctrl+space"_s});
    ASSERT_EQ(o.code, 0) << o.out.toStdString();
    ASSERT_TRUE(waitForState(u"2"_s, &state))
        << "Ctrl+Space did not switch to pinyin: " << state.toStdString() << "\n"
        << desktop->fcitxLog().toStdString();

    o = xdotool({u"type"_s, u"--delay"_s, u"40"_s, u"pingguo"_s});
    ASSERT_EQ(o.code, 0) << o.out.toStdString();
    o = xdotool({u"key"_s, u"space"_s});
    ASSERT_EQ(o.code, 0) << o.out.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return name->text() == u"苹果"_s; }, 10000))
        << "the field holds \"" << name->text().toStdString() << '"';

    // Back to plain letters, the same field takes Latin text after the Chinese.
    o = xdotool({u"key"_s, u"--clearmodifiers"_s, u"ctrl+space"_s});
    ASSERT_EQ(o.code, 0) << o.out.toStdString();
    ASSERT_TRUE(waitForState(u"1"_s, &state))
        << "Ctrl+Space did not switch pinyin off: " << state.toStdString();
    o = xdotool({u"type"_s, u"--delay"_s, u"40"_s, u"A1"_s});
    ASSERT_EQ(o.code, 0) << o.out.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return name->text() == u"苹果A1"_s; }, 10000))
        << "the field holds \"" << name->text().toStdString() << '"';

    click(u"btnSavePro");
    EXPECT_EQ(m_toasts->texts(), QStringList{u"保存成功"_s});
    EXPECT_EQ(m_station->rows(u"select pro_id, pro_name, pym from pro_info"_s),
              QStringList{u"01234|苹果A1|PGA1"_s});
}

} // namespace

int main(int argc, char** argv) {
    InputMethodDesktop session;
    desktop = &session;
    desktopMissing = session.start();
    if (desktopMissing.isEmpty()) {
        // What the station's launcher and kiosk session set, on the private display and bus.
        const QProcessEnvironment env = session.env();
        for (const QString& key : {u"DISPLAY"_s, u"DBUS_SESSION_BUS_ADDRESS"_s, u"XDG_RUNTIME_DIR"_s})
            qputenv(key.toUtf8().constData(), env.value(key).toUtf8());
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_IM_MODULE", "fcitx");
        qputenv("XMODIFIERS", "@im=fcitx");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int rc = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    session.stop();
    return rc;
}
