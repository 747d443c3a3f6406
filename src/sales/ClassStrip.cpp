/*
 * Builds and reads the class strip. refill clears it and rebuilds the entries in a fixed order,
 * each keeping its code under Qt::UserRole. The static helpers read those codes back to tell
 * "更多结果", "常用" and catalogue classes apart. The 常用 products come from the catalogue's favourites,
 * else from the journal's best sellers, and are kept for favourites().
 */
#include "sales/ClassStrip.h"

#include "base/Messages.h"
#include "catalogue/Catalogue.h"
#include "catalogue/SaleCatalogue.h"
#include "journal/SaleJournal.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

ClassStrip::ClassStrip(QWidget* parent) : QListWidget(parent) {
    setObjectName(u"lsbBigCls"_s);
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setFixedHeight(60);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

bool ClassStrip::refill() {
    clear();
    // "更多结果" is added before the catalogue is read, so it stays at row 0 even when reading throws.
    auto* more = new QListWidgetItem(u"更多结果"_s, this);
    more->setData(Qt::UserRole, u"0"_s);
    more->setTextAlignment(Qt::AlignCenter);
    bool any = false;
    m_favourites.clear();
    try {
        SaleCatalogue catalogue;
        m_favourites = catalogue.favourites();
        if (m_favourites.isEmpty()) {
            // With no pinned favourites, the codes of the journal's best sellers since
            // kBestSellerDays days ago (at most kBestSellers) are turned into products by the
            // catalogue.
            const QDateTime since = QDateTime::currentDateTime().addDays(-kBestSellerDays);
            m_favourites =
                catalogue.productsWithCodes(SaleJournal::station().bestSellers(since, kBestSellers));
        }
        if (!m_favourites.isEmpty()) {
            auto* favourites = new QListWidgetItem(u"常用"_s, this);
            favourites->setData(Qt::UserRole, favouritesCode());
            favourites->setTextAlignment(Qt::AlignCenter);
        }
        const QList<SaleClass> rows = catalogue.classesOfFirstTwoLevels();
        for (const SaleClass& c : rows) {
            auto* item = new QListWidgetItem(c.name, this);
            item->setData(Qt::UserRole, c.code);
            item->setTextAlignment(Qt::AlignCenter);
        }
        any = !rows.isEmpty() || !m_favourites.isEmpty();
    } catch (const CatalogueError& e) {
        fShowMsg(0, e.message());
    }
    if (any) {
        // Row 1 is the first entry after "更多结果": 常用 when it has products, else the first class.
        setCurrentRow(1);
    } else {
        setCurrentRow(-1);
        clearSelection();
    }
    return any;
}

QString ClassStrip::classCode(const QListWidgetItem* item) {
    return item ? item->data(Qt::UserRole).toString() : QString();
}

bool ClassStrip::isFavourites(const QListWidgetItem* item) {
    return classCode(item) == favouritesCode();
}

bool ClassStrip::isMoreResults(const QListWidgetItem* item) {
    // The code is trimmed and compared case-insensitively, so a stored " 0" also counts as "更多结果".
    return classCode(item).trimmed().compare(u"0"_s, Qt::CaseInsensitive) == 0;
}

QListWidgetItem* ClassStrip::findClass(const QString& code) const {
    if (code.isEmpty())
        return nullptr;
    for (int i = 0; i < count(); ++i)
        if (classCode(item(i)) == code)
            return item(i);
    return nullptr;
}
