#pragma once

#include "oculon/Camera.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <opencv2/core.hpp>

#include <atomic>
#include <memory>

// One picture from the camera. Frames are shared, never written to.
struct Frame {
    cv::Mat image;      // BGR
    quint64 seq = 0;    // 1, 2, 3, ... in the order the camera gave them; 0: no frame
    qint64 takenNs = 0; // steady clock, when the grabber got it
};

// Reads the camera on a thread of its own and always holds the newest frame. A camera that fails
// is closed and opened again every `retryMs` until it comes back.
class FrameGrabber : public QThread {
    Q_OBJECT

public:
    explicit FrameGrabber(std::unique_ptr<Camera> camera, int retryMs = 500, QObject* parent = nullptr);
    ~FrameGrabber() override;
    FrameGrabber(const FrameGrabber&) = delete;
    FrameGrabber& operator=(const FrameGrabber&) = delete;

    Frame newest() const;
    bool cameraUp() const { return m_up.load(); }
    // The camera has been tried at least once (up or not): before that, a caller waits.
    bool cameraTried() const { return m_tried.load(); }
    QString cameraProblem() const;
    void stop();

    static qint64 nowNs();

Q_SIGNALS:
    // Emitted from the grabber's thread; connect queued.
    void frameReady(quint64 seq);
    void cameraChanged(bool up, const QString& problem);

protected:
    void run() override;

private:
    void setProblem(const QString& problem);

    std::unique_ptr<Camera> m_camera;
    int m_retryMs;
    mutable QMutex m_mutex;
    Frame m_newest;
    QString m_problem;
    std::atomic<bool> m_up{false};
    std::atomic<bool> m_tried{false};
    std::atomic<bool> m_stop{false};
};
