/*
 * Loads product pictures off the UI thread and keeps them in a cache bounded by bytes, keyed by
 * the folder, code, name and fallback given to picture(). picture() answers from the cache at
 * once, or queues a job and starts a pool task. runOne() on a worker takes the newest job, decodes
 * and shrinks the file, and posts the result back so that finish() stores it and emits
 * pictureReady on the UI thread. m_pending is touched by picture(), finish() and waitIdle() but
 * never by runOne(), and it stops a key being queued twice while its load is under way. A
 * file-system watcher removes cached entries by key prefix when a watched folder changes.
 */
#include "sales/PictureCache.h"

#include "sales/SalesRules.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileSystemWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QScroller>

using namespace Qt::StringLiterals;

namespace {
// Holds the single instance. Being a QPointer, it turns null when the instance is deleted with the
// application, and instance() would then make a new one.
QPointer<PictureCache> g_cache;
// Requests beyond this many are dropped oldest first: they belong to rows long scrolled away.
constexpr std::size_t kMaxQueued = 256;
} // namespace

PictureCache* PictureCache::instance() {
    if (!g_cache)
        g_cache = new PictureCache(QCoreApplication::instance());
    return g_cache;
}

PictureCache::PictureCache(QObject* parent) : QObject(parent) {
    // The default is 64 MiB. A full-size 360 x 270 picture at 4 bytes a pixel costs 388,800, so
    // about 172 of them fit.
    m_cache.setMaxCost(64 * 1024 * 1024);
    // At most two decodes run at once; further pool tasks wait inside the pool.
    m_pool.setMaxThreadCount(2);
}

PictureCache::~PictureCache() {
    {
        // Emptying the queue first makes every pool task that has not yet run return at once, so
        // waitForDone only waits for decodes already under way.
        QMutexLocker lock(&m_queueLock);
        m_queue.clear();
    }
    m_pool.waitForDone();
}

void PictureCache::setCapacityBytes(qint64 bytes) {
    m_cache.setMaxCost(bytes);
}
qint64 PictureCache::capacityBytes() const {
    return m_cache.maxCost();
}
qint64 PictureCache::usedBytes() const {
    return m_cache.totalCost();
}

void PictureCache::clear() {
    m_cache.clear();
}

PictureCache::Lookup PictureCache::picture(const QString& folder, const QString& code, const QString& name,
                                           const QString& fallback) {
    // The fields are joined with a separator character so that different splits cannot collide:
    // code "ab" with name "c" and code "a" with name "bc" give different keys.
    const QString key = folder + u'\x1f' + code + u'\x1f' + name + u'\x1f' + fallback;
    // A cached null image is a known answer too. The file was missing or unreadable, and it is not
    // read again until the entry is evicted or cleared.
    if (const QImage* img = m_cache.object(key))
        return {true, *img};
    // The key is already queued or decoding, so the caller waits for pictureReady and nothing is
    // queued twice.
    if (m_pending.contains(key))
        return {};
    watchFolder(folder);
    m_pending.insert(key);
    {
        QMutexLocker lock(&m_queueLock);
        m_queue.push_back({key, folder, code, name, fallback});
        // The oldest jobs are dropped from the front and their keys leave m_pending, so a later
        // picture() call for them queues them afresh. Their pool tasks still run and take another
        // job or find the queue empty.
        while (m_queue.size() > kMaxQueued) {
            m_pending.remove(m_queue.front().key);
            m_queue.pop_front();
        }
    }
    // Each job gets one pool task. A task does not carry its job: it takes whichever job is newest
    // when it runs.
    m_pool.start([this] { runOne(); });
    return {};
}

void PictureCache::runOne() {
    Job job;
    {
        QMutexLocker lock(&m_queueLock);
        if (m_queue.empty())
            return;
        // The back of the deque holds the newest request, so recent rows load first.
        job = std::move(m_queue.back());
        m_queue.pop_back();
    }
    QImage image;
    const QString path = SalesRules::proPicturePath(job.folder, job.code, job.name, job.fallback);
    if (!path.isEmpty()) {
        QImageReader reader(path);
        const QSize size = reader.size();
        // When the header gives the size, the reader decodes straight to the reduced size: 1440 x
        // 1080 becomes 360 x 270, and 1000 x 1000 becomes 270 x 270.
        if (size.isValid() && (size.width() > pictureBox().width() || size.height() > pictureBox().height()))
            reader.setScaledSize(size.scaled(pictureBox(), Qt::KeepAspectRatio));
        // A broken or empty file simply gives no picture.
        if (reader.read(&image)) {
            // This catches files whose size was not known before decoding, or that decoded larger
            // than asked.
            if (image.width() > pictureBox().width() || image.height() > pictureBox().height())
                image = image.scaled(pictureBox(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // Every decoded picture ends in one 32-bit format, so the sizeInBytes that finish()
            // charges comes to about 4 bytes a pixel.
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        } else {
            image = QImage();
        }
    }
    // finish() must run on the UI thread, where m_pending and m_cache are used without a lock. The
    // queued call delivers the key and image there by value.
    QMetaObject::invokeMethod(
        this, [this, key = job.key, image] { finish(key, image); }, Qt::QueuedConnection);
}

void PictureCache::finish(const QString& key, const QImage& image) {
    m_pending.remove(key);
    // A no-picture result still costs 64, so it counts against the capacity like any other entry.
    const qint64 cost = image.isNull() ? 64 : image.sizeInBytes();
    m_cache.insert(key, new QImage(image), cost);
    Q_EMIT pictureReady(key);
}

// Loops until nothing is pending or time runs out. Each pass waits up to 1 ms on the pool, then
// delivers the posted finish() calls so that m_pending shrinks. Returns false if loads are still
// outstanding at the deadline.
bool PictureCache::waitIdle(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!m_pending.isEmpty() && !deadline.hasExpired()) {
        m_pool.waitForDone(1);
        QCoreApplication::sendPostedEvents(this);
        QCoreApplication::processEvents();
    }
    return m_pending.isEmpty();
}

void PictureCache::watchFolder(const QString& folder) {
    // A picture saved, renamed or removed in the back office shows at the next draw.
    if (m_watched.contains(folder))
        return;
    // Each folder is added to the watcher once, guarded by m_watched. The watcher itself is made
    // on first use.
    m_watched.insert(folder);
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& changed) {
            // Builds a prefix from the changed path, a '/' and the separator, and removes every
            // cached key that starts with it. Nothing is emitted here.
            QString prefix = changed;
            if (!prefix.endsWith(u'/'))
                prefix += u'/';
            prefix += u'\x1f';
            for (const QString& key : m_cache.keys())
                if (key.startsWith(prefix))
                    m_cache.remove(key);
        });
    }
    m_watcher->addPath(folder);
}
