#pragma once

#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QListView>
#include <QMutex>
#include <QSet>
#include <QStyledItemDelegate>
#include <QThreadPool>

#include <deque>

class QFileSystemWatcher;

// One product as the sales lists show it.
struct ProductEntry {
    QString caption; // pro_name, trimmed
    QString detail;  // pro_id, trimmed
    QString detail1; // sale_price as "0.00#"
    QString detail6; // cls_id, trimmed
    QString unit;    // pro_unit, trimmed (empty where the query has no such column)
};

// The products of one list. Pictures are not held here: the delegate asks the picture cache for
// them by name when an entry is drawn, so filling ten thousand entries costs no file access.
class SaleProductModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { DetailRole = Qt::UserRole + 1, Detail1Role, Detail6Role };

    explicit SaleProductModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Replaces every entry in one reset, so the view redraws once.
    void setEntries(QList<ProductEntry> entries);
    void clear();
    const ProductEntry& entry(int row) const { return m_entries.at(row); }
    const QList<ProductEntry>& entries() const { return m_entries; }

    // Where the pictures of this list are looked up and which file stands in for a missing one.
    void setPictureSource(const QString& folder, const QString& fallback);
    QString pictureFolder() const { return m_folder; }
    QString pictureFallback() const { return m_fallback; }

private:
    QList<ProductEntry> m_entries;
    QString m_folder;
    QString m_fallback;
};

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
    // The picture of a product: by its code first, then by its name (see fProPicturePath).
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

// Draws one product as a card: picture, name, price.
class SaleProductDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A grid of product cards, a fixed number per row, filling the width.
class ProductListView : public QListView {
    Q_OBJECT
public:
    explicit ProductListView(const QString& name, QWidget* parent = nullptr);

    SaleProductModel* products() const { return m_model; }
    void setColumns(int columns);
    int columns() const { return m_columns; }
    // 0 makes one row fill the view's height.
    void setEntryHeight(int height);
    int entryHeight() const { return m_entryHeight; }
    void setEntrySpacing(int spacing);
    int entrySpacing() const { return m_spacing; }
    QSize entrySize() const { return gridSize(); }
    // The first entry highlighted, as after a fill; no click is raised.
    void selectFirst();
    // Entry rectangle of a row in viewport coordinates (tests tap there).
    QRect entryRect(int row) const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateGrid();
    SaleProductModel* m_model;
    int m_columns = 4;
    int m_entryHeight = 0;
    int m_spacing = 6;
};
