/*
 * Runs posted jobs one at a time on a thread started at construction, with the lock released while
 * each runs; drain waits until the queue is empty and nothing is running, and the destructor ends
 * the thread only once the queue is empty.
 */
#include "oculon/DiskWriter.h"

DiskWriter::DiskWriter() : m_thread([this] { run(); }) {}

DiskWriter::~DiskWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void DiskWriter::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void DiskWriter::drain() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_running; });
}

void DiskWriter::run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_jobs.empty()) // and stopping
            break;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Set before unlocking, so drain cannot see an empty queue while this job is still
        // running.
        m_running = true;
        lock.unlock();
        job();
        lock.lock();
        m_running = false;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
    m_idle.notify_all();
}
