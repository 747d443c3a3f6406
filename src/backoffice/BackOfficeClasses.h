#pragma once

#include "catalogue/ClassTree.h"

#include <QList>
#include <QObject>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

// The product classes as the back office last read them, shared by the classes page (its tree
// and editor) and the products page (its tree and class chooser). Whichever page reads them,
// the other hears of it through classesLoaded.
class BackOfficeClasses : public QObject {
    Q_OBJECT
public:
    // Where a tree item keeps its class code and display order.
    static constexpr int kCodeRole = Qt::UserRole + 1;
    static constexpr int kOrderRole = Qt::UserRole + 2;

    explicit BackOfficeClasses(QObject* parent = nullptr);

    // Reads the classes from the catalogue (adding the default ones). A catalogue that cannot be
    // read is said to the clerk and changes nothing; returns whether the classes were read.
    bool reload();
    const QList<ClassTree::ClassRow>& rows() const { return m_rows; }

    // A class tree: name and code columns, and a third one when columns is 3 (the row's button).
    static QTreeWidget* newTree(const QString& name, QWidget* parent, int columns);
    // Shows the rows last read in tree, four levels deep (codes of 2, 4, 6 and 8 or more
    // characters); a row whose parent is not shown is left out. eachItem is called for every item
    // made, with its row and level.
    using ItemHook = std::function<void(QTreeWidgetItem* item, const ClassTree::ClassRow& row, int level)>;
    void fillTree(QTreeWidget* tree, const ItemHook& eachItem = {}) const;

Q_SIGNALS:
    void classesLoaded(const QList<ClassTree::ClassRow>& rows);

private:
    QList<ClassTree::ClassRow> m_rows;
};
