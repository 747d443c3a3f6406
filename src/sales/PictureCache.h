#pragma once

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <deque>

class QFileSystemWatcher;

// Product pictures, decoded and scaled on worker threads into a cache bounded by bytes. The
// newest request is served first, so that typing fast or scrolling does not leave the clerk
// waiting for pictures of rows that have gone. UI thread only, apart from its workers.
class PictureCache : public QObject {
    Q_OBJECT
public:
    static PictureCache* instance();

    // Pictures are scaled to fit this box when decoded.
    static QSize pictureBox() { return {360, 270}; }

    struct Lookup {
        bool known = false; // false: not decoded yet (a load has been asked for)
        QImage image;       // null when the entry has no picture
    };
    // The picture of a product: by its code first, then by its name (see proPicturePath).
    Lookup picture(const QString& folder, const QString& code, const QString& name, const QString& fallback);

    void setCapacityBytes(qint64 bytes);
    qint64 capacityBytes() const;
    qint64 usedBytes() const;
    int pendingCount() const { return int(m_pending.size()); }
    void clear();
    // Waits until every asked-for picture has arrived (tools and benchmarks).
    bool waitIdle(int timeoutMs);

Q_SIGNALS:
    void pictureReady(const QString& key);

private:
    explicit PictureCache(QObject* parent);
    ~PictureCache() override;
    struct Job {
        QString key;
        QString folder;
        QString code;
        QString name;
        QString fallback;
    };
    void runOne();
    void finish(const QString& key, const QImage& image);
    void watchFolder(const QString& folder);

    QCache<QString, QImage> m_cache;
    QSet<QString> m_pending;
    QMutex m_queueLock;
    std::deque<Job> m_queue;
    QThreadPool m_pool;
    QFileSystemWatcher* m_watcher = nullptr;
    QSet<QString> m_watched;
};
