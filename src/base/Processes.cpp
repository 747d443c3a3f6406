#include "base/Processes.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {
// Compares bytes without regard to ASCII letter case; the station's program names are ASCII, and
// other bytes must match exactly.
bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}
std::string_view dropExe(std::string_view s) {
    if (s.size() >= 4 && sameNoCase(s.substr(s.size() - 4), ".exe"))
        s.remove_suffix(4);
    return s;
}
std::string_view baseOf(std::string_view s) {
    const size_t slash = s.rfind('/');
    return slash == std::string_view::npos ? s : s.substr(slash + 1);
}
} // namespace

bool fFindProcess(const QString& name) {
    // Walk /proc and compare each process's program file (its exe link; the kernel's command name
    // when the link may not be read) without regard to letter case, with or without ".exe". This
    // runs up to twenty times a second, so it works on bytes and allocates nothing per process.
    QString normalized = name;
    normalized.replace(u'\\', u'/');
    const std::string wanted = normalized.toLocal8Bit().toStdString();
    const std::string_view wantWhole = dropExe(wanted);
    const std::string_view wantBase = dropExe(baseOf(wanted));
    if (wantBase.empty())
        return false;
    DIR* dir = opendir("/proc");
    if (!dir)
        return false;
    const int procFd = dirfd(dir);
    bool found = false;
    char path[300];
    char target[4096];
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        // Relative to the open /proc: the kernel resolves only "<pid>/exe".
        snprintf(path, sizeof path, "%s/exe", e->d_name);
        ssize_t n = readlinkat(procFd, path, target, sizeof target - 1);
        std::string_view exe;
        if (n > 0) {
            exe = std::string_view(target, static_cast<size_t>(n));
            constexpr std::string_view deleted = " (deleted)";
            if (exe.size() > deleted.size() && exe.substr(exe.size() - deleted.size()) == deleted)
                exe.remove_suffix(deleted.size());
        } else if (errno == EACCES || errno == EPERM) {
            // Another user's process: its command name is all we may read.
            snprintf(path, sizeof path, "%s/comm", e->d_name);
            const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            n = ::read(fd, target, sizeof target - 1);
            ::close(fd);
            while (n > 0 && target[n - 1] == '\n')
                --n;
            if (n <= 0)
                continue;
            exe = std::string_view(target, static_cast<size_t>(n));
        } else {
            continue; // kernel threads and processes gone meanwhile
        }
        const std::string_view exeNoExt = dropExe(exe);
        if (sameNoCase(dropExe(baseOf(exe)), wantBase) || sameNoCase(exeNoExt, wantWhole)) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool fEnablePrivilege(const QString& name, bool enable) {
    (void)name;
    (void)enable;
    return false;
}
