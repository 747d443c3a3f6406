#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread of its own for the slow part of keeping things on disk (syncing, snapshots, pictures,
// logs), so that a reply to the station never waits for the disk. Jobs run one at a time in the
// order posted. The bytes that must survive the service being killed are written by the caller
// before it posts (a write reaches the system at once; only the sync waits).
class DiskWriter {
public:
    DiskWriter();
    ~DiskWriter(); // runs what is posted, then ends
    DiskWriter(const DiskWriter&) = delete;
    DiskWriter& operator=(const DiskWriter&) = delete;

    void post(std::function<void()> job);
    // Waits until every job posted so far has run.
    void drain();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false; // a job is being run
    bool m_stop = false;
    std::thread m_thread;
};
