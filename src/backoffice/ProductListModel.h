#pragma once

#include "backoffice/ProductStore.h"

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QSet>

// The product list of the product page (lsbPro): one row per product, pictures found by name and
// loaded only when a row is drawn, so that ten thousand products cost ten thousand small records
// and no widgets.
class ProductListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CodeRole = Qt::UserRole + 1, DetailRole, PicturePathRole };
    static constexpr int ThumbSize = 56;
    // Pictures up to this size are read while the row is drawn; larger ones in the background,
    // so that a shop's full-size photos never stall scrolling.
    static constexpr qint64 SyncBytes = 256 * 1024;

    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<ProductStore::ListRow> rows);
    const ProductStore::ListRow& row(int i) const { return m_rows.at(i); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QPixmap thumbnail(const QString& path) const;
    void thumbnailReady(const QString& path, const QImage& image, int generation);

    QList<ProductStore::ListRow> m_rows;
    mutable QHash<int, QString> m_pathOfRow;        // resolved on first draw
    mutable QCache<QString, QPixmap> m_thumbs{400}; // by path; the default picture is shared
    mutable QSet<QString> m_pending;                // being read in the background
    int m_generation = 0;                           // a reload drops late pictures of the last one
};
