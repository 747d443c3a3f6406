/*
 * Backs a product grid with a flat list of ProductEntry rows. data maps each role to one string
 * field of the entry. setEntries and clear swap the whole list inside one model reset. The picture
 * folder and fallback are only stored here, for whatever draws the entries.
 */
#include "sales/SaleProductModel.h"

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

SaleProductModel::SaleProductModel(QObject* parent) : QAbstractListModel(parent) {}

int SaleProductModel::rowCount(const QModelIndex& parent) const {
    // A list model has no children, so any valid parent yields no rows.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant SaleProductModel::data(const QModelIndex& index, int role) const {
    // An index beyond the current list answers an empty QVariant instead of reading out of range.
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const ProductEntry& e = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return e.caption;
    case DetailRole:
        return e.detail;
    case Detail1Role:
        return e.detail1;
    case Detail6Role:
        return e.detail6;
    case UnitRole:
        return e.unit;
    default:
        return {};
    }
}

void SaleProductModel::setEntries(QList<ProductEntry> entries) {
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

void SaleProductModel::clear() {
    // An already empty list emits no reset, so the views are not redrawn for nothing.
    if (m_entries.isEmpty())
        return;
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

void SaleProductModel::setPictureSource(const QString& folder, const QString& fallback) {
    m_folder = folder;
    m_fallback = fallback;
}
