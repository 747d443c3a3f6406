#pragma once

#include "catalogue/ClassTree.h"

#include <QWidget>

class BackOfficeClasses;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

// The back office's classes page (商品分类): the class tree with a delete button on every row,
// and the editor that adds a class beside or below the selected one and renames it.
class ClassesPage : public QWidget {
    Q_OBJECT
public:
    ClassesPage(BackOfficeClasses* classes, QWidget* parent = nullptr);

    // Reads the classes again and shows them; the first class is selected.
    void loadClassTree();

    void tvClsClickItem(QTreeWidgetItem* item);
    void btnAddClsClick();
    void btnAddSubClsClick();
    void btnEditClsNameClick();
    // The delete button of the class's row: asks first, unless the class must stay.
    void btnDelClsClick(const QString& itemCode);

    QString selectedClassCode() const { return m_selClsCode; }

private:
    void applyOutcome(const ClassTree::Outcome& out);

    BackOfficeClasses* m_classes;
    QTreeWidget* m_tvCls = nullptr;
    QLineEdit* m_edtSelCls = nullptr;
    QLineEdit* m_edtClsName = nullptr;
    QLineEdit* m_edtClsAscDesc = nullptr;
    QString m_selClsCode;
};
