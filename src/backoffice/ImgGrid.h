#pragma once

#include "ui/FramedItemDelegate.h"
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

// Draws an entry: the picture filling it with a margin of 6, the button "选择" (btnSel) in its
// lower right corner.
class ImgGridDelegate : public FramedItemDelegate {
    Q_OBJECT
public:
    static constexpr QSize EntrySize{146, 122};
    static constexpr int Spacing = 3;

    using FramedItemDelegate::FramedItemDelegate;

    static QRect selectButtonRect(const QRect& itemRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

Q_SIGNALS:
    void selectClicked(const QModelIndex& index); // btnSel

private:
    QPersistentModelIndex m_pressed;
};
