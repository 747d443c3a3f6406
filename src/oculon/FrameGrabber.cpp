#include "oculon/FrameGrabber.h"

#include <QMutexLocker>

#include <array>
#include <chrono>

using namespace Qt::StringLiterals;

FrameGrabber::FrameGrabber(std::unique_ptr<Camera> camera, int retryMs, QObject* parent)
    : QThread(parent), m_camera(std::move(camera)), m_retryMs(retryMs) {
    m_problem = u"the camera is not open yet"_s;
}

FrameGrabber::~FrameGrabber() {
    stop();
}

void FrameGrabber::stop() {
    m_stop = true;
    wait();
}

qint64 FrameGrabber::nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Frame FrameGrabber::newest() const {
    QMutexLocker lock(&m_mutex);
    return m_newest;
}

QString FrameGrabber::cameraProblem() const {
    QMutexLocker lock(&m_mutex);
    return m_problem;
}

void FrameGrabber::setProblem(const QString& problem) {
    const bool up = problem.isEmpty();
    {
        QMutexLocker lock(&m_mutex);
        if (m_problem == problem && m_up == up && m_tried)
            return;
        m_problem = problem;
    }
    m_up = up;
    m_tried = true;
    Q_EMIT cameraChanged(up, problem);
}

void FrameGrabber::run() {
    bool open = false;
    quint64 seq = 0;
    std::array<cv::Mat, 4> pool;
    std::size_t next = 0;
    {
        QMutexLocker lock(&m_mutex);
        seq = m_newest.seq;
    }
    while (!m_stop) {
        QString error;
        if (!open) {
            open = m_camera->open(&error);
            if (!open) {
                setProblem(error);
                for (int waited = 0; waited < m_retryMs && !m_stop; waited += 20)
                    msleep(20);
                continue;
            }
        }
        // The frames' buffers are used again once nobody holds them any more (the newest frame
        // and whatever the service still looks at stay untouched): a camera giving 25 frames a
        // second does not allocate a frame's worth 25 times a second.
        cv::Mat* slot = nullptr;
        for (cv::Mat& m : pool)
            if (m.empty() || (m.u && m.u->refcount == 1)) {
                slot = &m;
                break;
            }
        if (!slot) {
            slot = &pool[next++ % pool.size()];
            slot->release(); // every buffer still held: this one is let go to its holders
        }
        cv::Mat& image = *slot;
        if (!m_camera->read(image, &error)) {
            m_camera->close();
            open = false;
            setProblem(error);
            continue;
        }
        {
            QMutexLocker lock(&m_mutex);
            m_newest = Frame{image, ++seq, nowNs()};
        }
        setProblem({});
        Q_EMIT frameReady(seq);
    }
    m_camera->close();
}
