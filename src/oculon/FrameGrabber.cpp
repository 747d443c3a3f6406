#include "oculon/FrameGrabber.h"

#include <QMutexLocker>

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
        cv::Mat image;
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
