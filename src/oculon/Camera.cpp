/*
 * Provides two frame sources behind the Camera interface: a V4L2 device read through OpenCV, and a
 * replay source that plays a folder of pictures or a video file at a fixed rate. Each is used as
 * open, then repeated read calls, then close. The OpenCV state of each lives in a private Impl.
 * makeCamera chooses the kind from the source's prefix and resolves replay paths against a base
 * folder.
 */
#include "oculon/Camera.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

struct V4l2Camera::Impl {
    cv::VideoCapture capture;
};

V4l2Camera::V4l2Camera(Options options) : m_options(std::move(options)), d(std::make_unique<Impl>()) {}

V4l2Camera::~V4l2Camera() = default;

bool V4l2Camera::open(QString* error) {
    // The path is checked first, so a missing device gets its own message rather than OpenCV's
    // open failure.
    if (!QFileInfo::exists(m_options.device)) {
        *error = u"no camera at "_s + m_options.device;
        return false;
    }
    if (!d->capture.open(m_options.device.toStdString(), cv::CAP_V4L2)) {
        *error = u"cannot open the camera "_s + m_options.device;
        return false;
    }
    d->capture.set(cv::CAP_PROP_FRAME_WIDTH, m_options.width);
    d->capture.set(cv::CAP_PROP_FRAME_HEIGHT, m_options.height);
    // One frame in the driver's queue at most: the newest frame is the one that counts.
    d->capture.set(cv::CAP_PROP_BUFFERSIZE, 1);
    // A negative exposure or white balance leaves the driver's automatic setting in place.
    if (m_options.exposure >= 0) {
        d->capture.set(cv::CAP_PROP_AUTO_EXPOSURE, 1); // V4L2 "manual"
        d->capture.set(cv::CAP_PROP_EXPOSURE, m_options.exposure);
    }
    if (m_options.whiteBalance >= 0) {
        d->capture.set(cv::CAP_PROP_AUTO_WB, 0);
        d->capture.set(cv::CAP_PROP_WB_TEMPERATURE, m_options.whiteBalance);
    }
    return true;
}

bool V4l2Camera::read(cv::Mat& frame, QString* error) {
    // An empty frame counts as a failure even when read itself succeeded.
    if (!d->capture.read(frame) || frame.empty()) {
        *error = u"the camera "_s + m_options.device + u" sends no picture"_s;
        return false;
    }
    return true;
}

void V4l2Camera::close() {
    d->capture.release();
}

QString V4l2Camera::describe() const {
    return u"v4l2:"_s + m_options.device;
}

struct ReplayCamera::Impl {
    bool isFolder = false;
    cv::VideoCapture video;
    QStringList files;
    // Index of the next file to play. Reaching files.size() makes read list the folder again.
    qsizetype next = 0;
    struct Cached {
        QDateTime modified;
        qint64 size = -1;
        cv::Mat image;
    };
    // Decoded pictures keyed by full path, each with the modification time and size it was read
    // at. Entries stay until close.
    QHash<QString, Cached> cache;
    // The earliest time the next frame may be returned.
    std::chrono::steady_clock::time_point due{};
};

// A rate of zero or less becomes 10 frames a second.
ReplayCamera::ReplayCamera(QString path, double framesPerSecond)
    : m_path(std::move(path)), m_fps(framesPerSecond > 0 ? framesPerSecond : 10),
      d(std::make_unique<Impl>()) {}

ReplayCamera::~ReplayCamera() = default;

namespace {
const QStringList kPictureFilters{u"*.png"_s, u"*.jpg"_s, u"*.jpeg"_s, u"*.bmp"_s};
}

bool ReplayCamera::open(QString* error) {
    const QFileInfo info(m_path);
    d->files.clear();
    d->next = 0;
    // The first read after open returns at once.
    d->due = std::chrono::steady_clock::now();
    if (info.isDir()) {
        d->isFolder = true;
        // Files are taken in name order, and only the four picture patterns count.
        d->files = QDir(m_path).entryList(kPictureFilters, QDir::Files, QDir::Name);
        if (d->files.isEmpty()) {
            *error = u"no pictures in "_s + m_path;
            return false;
        }
        return true;
    }
    d->isFolder = false;
    if (!info.isFile() || !d->video.open(m_path.toStdString())) {
        *error = u"no replay source at "_s + m_path;
        return false;
    }
    return true;
}

bool ReplayCamera::read(cv::Mat& frame, QString* error) {
    // Paced like a camera: a frame every 1/fps seconds.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / m_fps));
    const auto now = std::chrono::steady_clock::now();
    if (d->due > now)
        std::this_thread::sleep_for(d->due - now);
    // If the caller was late, the next deadline counts from now rather than from the missed one,
    // so a stall is not made up by a burst of frames. At 10 fps the period is 100 ms.
    d->due = std::max(d->due + period, now);

    if (!d->isFolder) {
        if (!d->video.read(frame) || frame.empty()) {
            // At the end of the video it rewinds to frame 0 and plays again. A second failed read
            // means the video gives no frames at all.
            d->video.set(cv::CAP_PROP_POS_FRAMES, 0);
            if (!d->video.read(frame) || frame.empty()) {
                *error = u"the replay video "_s + m_path + u" gives no picture"_s;
                return false;
            }
        }
        return true;
    }
    // A folder is looked at again at the start of every round, so pictures may come and go.
    if (d->next >= d->files.size()) {
        d->files = QDir(m_path).entryList(kPictureFilters, QDir::Files, QDir::Name);
        d->next = 0;
        if (d->files.isEmpty()) {
            *error = QFileInfo(m_path).isDir() ? u"no pictures in "_s + m_path
                                               : u"the replay folder "_s + m_path + u" is gone"_s;
            return false;
        }
    }
    const QString file = QDir(m_path).filePath(d->files.at(d->next++));
    const QFileInfo info(file);
    if (!info.exists()) {
        // Skips the rest of the round, so the next read lists the folder again.
        d->next = d->files.size(); // look again next time
        *error = u"the replay picture "_s + file + u" is gone"_s;
        return false;
    }
    Impl::Cached& cached = d->cache[file];
    // A cached picture is decoded again only when its file's modification time or size has
    // changed.
    if (cached.image.empty() || cached.modified != info.lastModified() || cached.size != info.size()) {
        cv::Mat image = cv::imread(file.toStdString(), cv::IMREAD_COLOR);
        // The index has already moved on, so after an unreadable picture the next read goes to the
        // following file.
        if (image.empty()) {
            *error = u"cannot read the replay picture "_s + file;
            return false;
        }
        cached = {info.lastModified(), info.size(), image};
    }
    // Assigning a cv::Mat shares the cached pixels instead of copying them, so later rounds do no
    // decoding.
    frame = cached.image;
    return true;
}

void ReplayCamera::close() {
    d->video.release();
    // The cache is dropped here, so a reopened replay decodes its pictures again.
    d->cache.clear();
    d->files.clear();
}

QString ReplayCamera::describe() const {
    return u"replay:"_s + m_path;
}

std::unique_ptr<Camera> makeCamera(const QString& source, const QString& base,
                                   const V4l2Camera::Options& v4l2, double replayFps, QString* error) {
    // Relative replay paths are taken from base, and absolute ones stay as they are.
    const auto pathOf = [&](const QString& rest) { return QDir(base).absoluteFilePath(rest.trimmed()); };
    if (source.startsWith(u"v4l2:"_s)) {
        V4l2Camera::Options o = v4l2;
        o.device = source.mid(5).trimmed();
        // "v4l2:" alone means /dev/video0.
        if (o.device.isEmpty())
            o.device = u"/dev/video0"_s;
        return std::make_unique<V4l2Camera>(o);
    }
    // "replay:" with nothing after it falls through to the error, which is the only case that sets
    // error.
    if (source.startsWith(u"replay:"_s) && !source.mid(7).trimmed().isEmpty())
        return std::make_unique<ReplayCamera>(pathOf(source.mid(7)), replayFps);
    *error = u"unknown camera source \""_s + source + u"\" (v4l2:<device> or replay:<folder or video>)"_s;
    return nullptr;
}
