#pragma once

#include <QString>

// Running programs, looked up by name.

// True when a process runs the named program (its file name or whole path, letter case and a
// trailing ".exe" ignored).
bool fFindProcess(const QString& name);
// No process privileges here; kept so that the start-up reads as it does on the other platform.
bool fEnablePrivilege(const QString& name, bool enable);
