#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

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
    enum Role { DetailRole = Qt::UserRole + 1, Detail1Role, Detail6Role, UnitRole };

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
