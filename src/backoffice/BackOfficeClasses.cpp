/*
 * Keeps the class rows last read from the catalogue and draws them into tree widgets. reload
 * replaces the rows and announces them through classesLoaded. fillTree rebuilds any tree from
 * those rows, so every tree shows what the last successful reload read.
 */
#include "backoffice/BackOfficeClasses.h"

#include "backoffice/BackOfficeParts.h"
#include "base/Messages.h"
#include "catalogue/Catalogue.h"

#include <QHeaderView>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

BackOfficeClasses::BackOfficeClasses(QObject* parent) : QObject(parent) {}

bool BackOfficeClasses::reload() {
    try {
        // On a catalogue error, m_rows keeps its old rows and classesLoaded is not emitted.
        m_rows = ClassTree::loadClasses();
    } catch (const CatalogueError& e) {
        fShowMsg(0, e.message());
        return false;
    }
    Q_EMIT classesLoaded(m_rows);
    return true;
}

QTreeWidget* BackOfficeClasses::newTree(const QString& name, QWidget* parent, int columns) {
    auto* t = new QTreeWidget(parent);
    t->setObjectName(name);
    t->setColumnCount(columns);
    // When there is a third column, it gets an empty header and a fixed width, and holds the row's
    // widget.
    QStringList headers = {u"类别名称"_s, u"编码"_s};
    if (columns > 2)
        headers << QString();
    t->setHeaderLabels(headers);
    t->header()->setStretchLastSection(false);
    t->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    t->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    if (columns > 2)
        t->header()->setSectionResizeMode(2, QHeaderView::Fixed);
    t->setUniformRowHeights(true);
    t->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    return t;
}

void BackOfficeClasses::fillTree(QTreeWidget* tree, const ItemHook& eachItem) const {
    tree->clear();
    QTreeWidgetItem* last[4] = {};
    for (const ClassTree::ClassRow& r : m_rows) {
        const qsizetype len = r.code.size();
        // The level follows the code length: "01" is 0, "0102" is 1, "010203" is 2, and any code
        // of 8 or more characters is 3. Lengths such as 3 or 5 are skipped.
        int level = -1;
        if (len == 2)
            level = 0;
        else if (len == 4)
            level = 1;
        else if (len == 6)
            level = 2;
        else if (len >= 8)
            level = 3;
        // A row nests under the most recent item one level up, not under the item its code names.
        // Rows must therefore arrive with each child after its parent; a row with no item above it
        // is dropped.
        if (level < 0 || (level > 0 && !last[level - 1]))
            continue;
        auto* item = level == 0 ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(last[level - 1]);
        item->setText(0, r.name);
        item->setText(1, r.code);
        item->setData(0, kCodeRole, r.code);
        item->setData(0, kOrderRole, r.order);
        item->setSizeHint(0, QSize(0, BackOfficeParts::kTouch));
        item->setToolTip(0, r.code);
        last[level] = item;
        // Clearing the deeper slots stops a later row from hanging under the previous branch. For
        // example, after "01", "0101" and "02", a row "020101" is dropped instead of joining
        // "0101".
        for (int deeper = level + 1; deeper < 4; ++deeper)
            last[deeper] = nullptr;
        if (eachItem)
            eachItem(item, r, level);
    }
    tree->expandAll();
}
