#pragma once

#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>

#include <memory>

// Where frames come from. A camera is used by one thread at a time (the grabber's).
class Camera {
public:
    virtual ~Camera() = default;
    // false with a reason when the source cannot be opened now; the grabber tries again later.
    virtual bool open(QString* error) = 0;
    // The next frame (BGR, 8 bit); false with a reason when the source has gone away, after which
    // the grabber closes it and opens it anew.
    virtual bool read(cv::Mat& frame, QString* error) = 0;
    virtual void close() = 0;
    virtual QString describe() const = 0;
};

// A USB camera through V4L2. Resolution and exposure are fixed at open so that colours stay
// comparable from one day to the next; the camera's automatic white balance is turned off too.
class V4l2Camera : public Camera {
public:
    struct Options {
        QString device = QStringLiteral("/dev/video0");
        int width = 640;
        int height = 480;
        int exposure = -1;     // the driver's absolute exposure units; below 0 leaves the camera's own
        int whiteBalance = -1; // Kelvin; below 0 leaves the camera's own
    };
    explicit V4l2Camera(Options options);
    ~V4l2Camera() override;
    bool open(QString* error) override;
    bool read(cv::Mat& frame, QString* error) override;
    void close() override;
    QString describe() const override;

private:
    struct Impl;
    Options m_options;
    std::unique_ptr<Impl> d;
};

// Frames from pictures: a folder of images (shown in name order, over and over; a picture that
// is replaced is read again) or a video file (played over and over), paced at a fixed rate.
// The demo and the tests put the view of the pan into a folder; removing the folder is a camera
// that has gone away.
class ReplayCamera : public Camera {
public:
    ReplayCamera(QString path, double framesPerSecond);
    ~ReplayCamera() override;
    bool open(QString* error) override;
    bool read(cv::Mat& frame, QString* error) override;
    void close() override;
    QString describe() const override;

private:
    struct Impl;
    QString m_path;
    double m_fps;
    std::unique_ptr<Impl> d;
};

// "v4l2:/dev/video0" or "replay:<folder or video file>"; a relative path is taken from `base`.
// nullptr with a reason for any other text.
std::unique_ptr<Camera> makeCamera(const QString& source, const QString& base,
                                   const V4l2Camera::Options& v4l2, double replayFps, QString* error);
