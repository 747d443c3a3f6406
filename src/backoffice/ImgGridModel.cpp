/*
 * Keeps the picker's entries, each with an address, a picture and a Loading, Loaded or Failed
 * state, and hands them out through roles. append adds entries as Loading; setImage and setFailed
 * change one row and emit dataChanged for it so that only that entry is drawn again.
 */
#include "backoffice/ImgGridModel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

void ImgGridModel::clear() {
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

// With no addresses nothing is signalled and the current count comes back, a row that does not
// exist yet.
int ImgGridModel::append(const QStringList& urls) {
    const int first = static_cast<int>(m_entries.size());
    if (urls.isEmpty())
        return first;
    beginInsertRows({}, first, first + static_cast<int>(urls.size()) - 1);
    for (const QString& u : urls)
        m_entries.append({u, {}, State::Loading});
    endInsertRows();
    return first;
}

// Rows out of range are ignored, for example a picture that arrives after clear.
void ImgGridModel::setImage(int row, const QImage& image) {
    if (row < 0 || row >= m_entries.size())
        return;
    m_entries[row].image = image;
    m_entries[row].state = State::Loaded;
    Q_EMIT dataChanged(index(row), index(row));
}

void ImgGridModel::setFailed(int row) {
    if (row < 0 || row >= m_entries.size())
        return;
    m_entries[row].state = State::Failed;
    Q_EMIT dataChanged(index(row), index(row));
}

int ImgGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant ImgGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry& e = m_entries.at(index.row());
    switch (role) {
    case UrlRole:
    // The tooltip shows the address.
    case Qt::ToolTipRole:
        return e.url;
    case ImageRole:
        return e.image;
    case StateRole:
        return static_cast<int>(e.state);
    default:
        return {};
    }
}
