#pragma once

#include <QString>

// Tells whether a process with the service's program file name runs, by the same rule as
// fFindProcess (file name compared without regard to letter case, with or without ".exe", any
// folder). The poller asks twenty times a second, so the process found last is remembered and
// looked at first: one link read instead of a walk of the whole process list.
class ServiceProcess {
public:
    bool isRunning(const QString& fileName);
    // A process just started under that name (its id from the start call).
    void remember(const QString& fileName, qint64 pid);

private:
    QString m_fileName;
    qint64 m_pid = 0;
};

// Id of a process whose program file has that name, 0 when there is none.
qint64 findProcessId(const QString& fileName);
bool processHasName(qint64 pid, const QString& fileName);
