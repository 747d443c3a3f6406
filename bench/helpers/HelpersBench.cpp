// fGetPym runs for every product row written; fFindProcess runs up to every 50 ms while the
// recognition service is watched; the owner's PIN is checked on the UI thread at the keypad's
// "确定". Run: build/bench/helpers/bench_helpers
#include "base/Gbk.h"
#include "base/PinGate.h"
#include "base/Processes.h"
#include "catalogue/Pym.h"

#include <benchmark/benchmark.h>

#include <QDir>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

void BM_fGetPym_20Chinese(benchmark::State& state) {
    const QString name = u"新疆阿克苏冰糖心红富士苹果特级精选大果装"_s;
    const QByteArray gbk = toGbk(name);
    if (name.size() != 20 || gbk.size() != 40) {
        state.SkipWithError("fixture is not 20 GBK characters");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(fGetPym(gbk, 0, 255));
}
BENCHMARK(BM_fGetPym_20Chinese);

void BM_fPymOfName_20Chinese(benchmark::State& state) {
    const QString name = u"新疆阿克苏冰糖心红富士苹果特级精选大果装"_s;
    for (auto _ : state)
        benchmark::DoNotOptimize(pymOfName(name));
}
BENCHMARK(BM_fPymOfName_20Chinese);

// One check of the owner's PIN is one Argon2id hash: the keypad waits for it, so it must stay well
// under a second. The right and the wrong PIN cost the same.
void BM_adminPinCheck(benchmark::State& state) {
    const QString stored = AdminPin::hash(u"2468"_s);
    if (!AdminPin::matches(stored, u"2468"_s)) {
        state.SkipWithError("the slow hash does not verify");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(AdminPin::matches(stored, u"1357"_s));
}
BENCHMARK(BM_adminPinCheck)->Unit(benchmark::kMillisecond)->MinTime(3);

// 300 idle processes besides whatever the machine runs; they die with the benchmark.
class Sleepers {
public:
    static Sleepers& instance() {
        static Sleepers s;
        return s;
    }
    bool start(int count) {
        while (static_cast<int>(m_pids.size()) < count) {
            const pid_t parent = getpid();
            const pid_t pid = fork();
            if (pid < 0)
                return false;
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                    _exit(0);
                execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
                _exit(127);
            }
            m_pids.push_back(pid);
        }
        return true;
    }
    void stop() {
        for (pid_t pid : m_pids)
            kill(pid, SIGTERM);
        for (pid_t pid : m_pids)
            waitpid(pid, nullptr, 0);
        m_pids.clear();
    }
    int count() const { return static_cast<int>(m_pids.size()); }

private:
    std::vector<pid_t> m_pids;
};

int countProcesses() {
    int n = 0;
    for (const QString& e : QDir(u"/proc"_s).entryList(QDir::Dirs))
        if (!e.isEmpty() && e[0].isDigit())
            ++n;
    return n;
}

void findProcess(benchmark::State& state, const QString& name, bool expected) {
    if (!Sleepers::instance().start(300)) {
        state.SkipWithError("could not start 300 processes");
        return;
    }
    usleep(200000); // let every child reach exec, so the list holds 300 sleep programs
    if (fFindProcess(name) != expected) {
        state.SkipWithError("unexpected result");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(fFindProcess(name));
    state.counters["processes"] = countProcesses();
}

// Absent name: the whole list is walked, the case the recognition client meets before the
// service has started.
void BM_fFindProcess_300_absent(benchmark::State& state) {
    findProcess(state, u"oculon.exe"_s, false);
}
BENCHMARK(BM_fFindProcess_300_absent)->Unit(benchmark::kMicrosecond);

void BM_fFindProcess_300_present(benchmark::State& state) {
    findProcess(state, u"SLEEP.EXE"_s, true);
}
BENCHMARK(BM_fFindProcess_300_present)->Unit(benchmark::kMicrosecond);

// The kernel's share: the same /proc walk and exe links without any text handling. What
// fFindProcess costs above this is its own.
void BM_procWalkFloor_300(benchmark::State& state) {
    if (!Sleepers::instance().start(300)) {
        state.SkipWithError("could not start 300 processes");
        return;
    }
    char linkPath[300];
    char target[4096];
    for (auto _ : state) {
        DIR* dir = opendir("/proc");
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] < '1' || e->d_name[0] > '9')
                continue;
            snprintf(linkPath, sizeof linkPath, "/proc/%s/exe", e->d_name);
            benchmark::DoNotOptimize(readlink(linkPath, target, sizeof target - 1));
        }
        closedir(dir);
    }
}
BENCHMARK(BM_procWalkFloor_300)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Sleepers::instance().stop();
    return 0;
}
