#pragma once

#include "catalogue/SaleCatalogue.h"

#include <QList>
#include <QListWidget>
#include <QString>

// The class strip under the proposals (lsbBigCls): "更多结果" first, which holds the proposals
// beyond the first three, then "常用" (the products the owner pinned in the back office, else the
// best sellers of the last 30 days from the journal; left out while it would be empty), then the
// catalogue's classes of the first two levels.
class ClassStrip : public QListWidget {
    Q_OBJECT
public:
    explicit ClassStrip(QWidget* parent = nullptr);

    static constexpr int kBestSellerDays = 30;
    static constexpr int kBestSellers = 20;
    // The code of the "常用" entry; no class of the catalogue has it.
    static QString favouritesCode() { return QStringLiteral("*fav"); }

    // Reads the classes and the 常用 products again. With any entry after "更多结果" the first one
    // is chosen and true returned; without one nothing is chosen. A catalogue fault is told to the
    // clerk.
    bool refill();
    // The products of "常用" as refill read them.
    const QList<SaleProduct>& favourites() const { return m_favourites; }
    static bool isFavourites(const QListWidgetItem* item);
    // The class code an entry stands for; "0" for "更多结果".
    static QString classCode(const QListWidgetItem* item);
    static bool isMoreResults(const QListWidgetItem* item);
    // The entry of a class, or none.
    QListWidgetItem* findClass(const QString& code) const;

private:
    QList<SaleProduct> m_favourites;
};
