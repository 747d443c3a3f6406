/*
 * Serves product rows to a view and loads pictures lazily. A row's picture path is looked up the
 * first time a view asks for it; small files are decoded at once and larger ones on the global
 * thread pool. A finished background read returns to the UI thread, is cached by path, and
 * triggers dataChanged for every resolved row using that path. setRows clears all caches and
 * raises a generation counter, so reads started for an earlier list are dropped.
 */
#include "backoffice/ProductListModel.h"

#include "backoffice/ProductPictures.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

using namespace Qt::StringLiterals;

void ProductListModel::setRows(QList<ProductStore::ListRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    m_pathOfRow.clear();
    // Pictures may have been added or replaced since the last load.
    m_thumbs.clear();
    m_pending.clear();
    // A read still running for the previous list comes back with the old number, and
    // thumbnailReady ignores it.
    ++m_generation;
    endResetModel();
}

int ProductListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ProductListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ProductStore::ListRow& r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.name;
    case CodeRole:
        return r.code;
    case DetailRole:
        return r.detail;
    case PicturePathRole:
    case Qt::DecorationRole: {
        // The path is computed on first use and cached per row index until the next setRows. An
        // empty path is cached too and gives no decoration.
        auto it = m_pathOfRow.constFind(index.row());
        if (it == m_pathOfRow.constEnd())
            it = m_pathOfRow.insert(index.row(), ProductPictures::listPicture(r.code, r.name));
        if (role == PicturePathRole)
            return *it;
        return it->isEmpty() ? QVariant() : QVariant(thumbnail(*it));
    }
    default:
        return {};
    }
}

namespace {
QImage readThumbnail(const QString& path, int size) {
    QImageReader reader(path);
    const QSize full = reader.size();
    if (full.isValid())
        reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
    return reader.read();
}
} // namespace

QPixmap ProductListModel::thumbnail(const QString& path) const {
    if (const QPixmap* cached = m_thumbs.object(path))
        return *cached;
    // A missing file reports size 0, so it takes this path too and caches a null pixmap.
    if (QFileInfo(path).size() <= SyncBytes) {
        QPixmap pm = QPixmap::fromImage(readThumbnail(path, ThumbSize));
        m_thumbs.insert(path, new QPixmap(pm));
        return pm;
    }
    // m_pending allows one background read per path however often the row is painted meanwhile;
    // until the read finishes, an empty pixmap is returned.
    if (!m_pending.contains(path)) {
        m_pending.insert(path);
        // The QPointer becomes null if the model is destroyed, which lets the queued call check
        // before using it.
        QPointer<ProductListModel> self(const_cast<ProductListModel*>(this));
        const int generation = m_generation;
        QThreadPool::globalInstance()->start([self, path, generation] {
            const QImage image = readThumbnail(path, ThumbSize);
            // Back on the UI thread; the model may be gone by then.
            QMetaObject::invokeMethod(
                qApp,
                [self, path, image, generation] {
                    if (self)
                        self->thumbnailReady(path, image, generation);
                },
                Qt::QueuedConnection);
        });
    }
    return {};
}

void ProductListModel::thumbnailReady(const QString& path, const QImage& image, int generation) {
    if (generation != m_generation)
        return;
    m_pending.remove(path);
    m_thumbs.insert(path, new QPixmap(QPixmap::fromImage(image)));
    // Every row with a matching path is refreshed, so several products sharing the default picture
    // all update from one read.
    for (auto it = m_pathOfRow.constBegin(); it != m_pathOfRow.constEnd(); ++it)
        if (it.value() == path)
            Q_EMIT dataChanged(index(it.key()), index(it.key()), {Qt::DecorationRole});
}
