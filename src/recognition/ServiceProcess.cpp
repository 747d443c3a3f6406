/*
 * Tells whether a program runs by reading /proc, comparing only the last path part, without regard
 * to case and without a trailing .exe. programName takes a pid's name from its exe link, or else
 * from its stat file; findProcessId walks the numeric /proc entries and returns the first match.
 * ServiceProcess checks the pid it found last before walking again, and forgets that pid when the
 * file name changes.
 */
#include "recognition/ServiceProcess.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString withoutExe(QString name) {
    if (name.endsWith(u".exe"_s, Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

// The program file name of a process: from its exe link, or the kernel's command name when the
// link cannot be read (another user's process). A process that has ended but not been reaped yet
// has no name: it is not running.
QString programName(qint64 pid) {
    char path[64];
    char target[4096];
    std::snprintf(path, sizeof path, "/proc/%lld/exe", static_cast<long long>(pid));
    ssize_t n = readlink(path, target, sizeof target - 1);
    if (n > 0) {
        QString exe = QString::fromLocal8Bit(target, n);
        // The kernel adds this to the link of a program file that was removed or replaced; the
        // name before it still counts as the program.
        if (exe.endsWith(u" (deleted)"_s))
            exe.chop(10);
        return exe.mid(exe.lastIndexOf(u'/') + 1);
    }
    // "pid (command name) state ..."
    std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
    FILE* f = std::fopen(path, "re");
    if (!f)
        return {};
    n = static_cast<ssize_t>(std::fread(target, 1, sizeof target - 1, f));
    std::fclose(f);
    const QByteArray stat(target, n > 0 ? n : 0);
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    // The last ')' is used because the command name may itself hold parentheses; the state letter
    // sits two bytes after it, and Z marks an ended, unreaped process.
    if (open < 0 || close < open || close + 2 >= stat.size() || stat.at(close + 2) == 'Z')
        return {};
    return QString::fromLocal8Bit(stat.mid(open + 1, close - open - 1));
}

QString wanted(const QString& fileName) {
    QString name = fileName;
    name.replace(u'\\', u'/');
    return withoutExe(name.mid(name.lastIndexOf(u'/') + 1));
}

bool sameName(const QString& program, const QString& want) {
    return !want.isEmpty() && withoutExe(program).compare(want, Qt::CaseInsensitive) == 0;
}

} // namespace

bool processHasName(qint64 pid, const QString& fileName) {
    return pid > 0 && sameName(programName(pid), wanted(fileName));
}

qint64 findProcessId(const QString& fileName) {
    const QString want = wanted(fileName);
    if (want.isEmpty())
        return 0;
    DIR* dir = opendir("/proc");
    if (!dir)
        return 0;
    qint64 found = 0;
    while (const dirent* e = readdir(dir)) {
        // Only entries that start with a digit from 1 to 9 are process ids.
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        const qint64 pid = std::strtoll(e->d_name, nullptr, 10);
        if (sameName(programName(pid), want)) {
            found = pid;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool ServiceProcess::isRunning(const QString& fileName) {
    if (fileName != m_fileName) {
        m_fileName = fileName;
        m_pid = 0;
    }
    // processHasName refuses pid 0, so a forgotten or never found pid goes straight to the walk.
    if (processHasName(m_pid, fileName))
        return true;
    m_pid = findProcessId(fileName);
    return m_pid != 0;
}

void ServiceProcess::remember(const QString& fileName, qint64 pid) {
    m_fileName = fileName;
    m_pid = pid;
}
