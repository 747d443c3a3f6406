/*
 * Checks how the station finds a running service on Linux. processHasName compares a process with
 * a program name as a Windows process list would, findProcessId searches the list, and
 * ServiceProcess::isRunning falls back to the list when its remembered process no longer matches.
 */
#include "recognition/ServiceProcess.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testsupport::TempStation;

namespace {

TEST(ServiceProcessLookup, NameRuleIsThatOfTheProcessList) {
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Case, a trailing ".exe" and a backslash-separated folder are ignored; a longer name or pid 0
    // does not match.
    EXPECT_TRUE(processHasName(getpid(), self));
    EXPECT_TRUE(processHasName(getpid(), self.toUpper() + u".EXE"_s));
    EXPECT_TRUE(processHasName(getpid(), u"C:\\station\\"_s + self + u".exe"_s));
    EXPECT_FALSE(processHasName(getpid(), self + u"x"_s));
    EXPECT_FALSE(processHasName(0, self));
    EXPECT_NE(findProcessId(self), 0);
    EXPECT_EQ(findProcessId(u"no-such-"_s + QUuid::createUuid().toString(QUuid::Id128)), 0);
    EXPECT_EQ(findProcessId({}), 0);
}

TEST(ServiceProcessLookup, EndedProcessNotYetReapedDoesNotCount) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        prctl(PR_SET_NAME, "zombiesvc");
        _exit(0);
    }
    // Until it is reaped the kernel still lists it, under that name.
    siginfo_t info{};
    // WNOWAIT leaves the child exited but unreaped, so processHasName sees a process that has
    // ended and must not count it.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(processHasName(child, u"zombiesvc"_s));
    waitpid(child, nullptr, 0);
}

// The remembered process is only a short cut: when it has ended the answer follows the process list.
TEST(ServiceProcessLookup, RememberedProcessThatEndsIsNoLongerRunning) {
    TempStation station(false);
    const QString name = u"svc-"_s + QUuid::createUuid().toString(QUuid::Id128).left(10);
    const QString program = station.root() + name;
    ASSERT_TRUE(QFile::copy(u"/bin/sleep"_s, program));
    QProcess p;
    p.start(program, {u"30"_s});
    ASSERT_TRUE(p.waitForStarted());

    ServiceProcess service;
    // The copied sleep is still found through the list, in either case, until it is killed.
    service.remember(name, 999999999); // a stale id is looked past
    EXPECT_TRUE(service.isRunning(name));
    EXPECT_TRUE(service.isRunning(name.toUpper()));
    p.kill();
    p.waitForFinished();
    EXPECT_FALSE(service.isRunning(name));
    EXPECT_FALSE(service.isRunning(name.toUpper()));
}

} // namespace
