#pragma once

#include <QAbstractListModel>
#include <QImage>

// The picker's thumbnail grid (lvPro): one entry per cloud picture, its web address as detail and
// its picture once it has arrived.
class ImgGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { UrlRole = Qt::UserRole + 1, ImageRole, StateRole };
    enum class State { Loading, Loaded, Failed };

    using QAbstractListModel::QAbstractListModel;

    void clear();
    // Appends entries; returns the row of the first one.
    int append(const QStringList& urls);
    void setImage(int row, const QImage& image);
    void setFailed(int row);

    QString url(int row) const { return m_entries.at(row).url; }
    QImage image(int row) const { return m_entries.at(row).image; }
    State state(int row) const { return m_entries.at(row).state; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Entry {
        QString url;
        QImage image;
        State state = State::Loading;
    };
    QList<Entry> m_entries;
};
