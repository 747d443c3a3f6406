/*
 * Shows the class tree beside an editor for adding, renaming and deleting classes. Clicking an
 * item stores its code in m_selClsCode and copies its name and order into the editor. The buttons
 * pass that code, with the typed name and order, to ClassTree and hand the outcome to
 * applyOutcome. A successful outcome reloads the tree through the shared BackOfficeClasses, which
 * selects the first top-level class again. Every outcome is shown as a message and may move focus
 * to the field at fault, and a deletion is checked before it is confirmed through ConfirmPad.
 */
#include "backoffice/ClassesPage.h"

#include "backoffice/BackOfficeClasses.h"
#include "backoffice/BackOfficeParts.h"
#include "base/Messages.h"
#include "ui/ConfirmPad.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using BackOfficeParts::button;
using BackOfficeParts::fieldLabel;
using BackOfficeParts::lineEdit;

ClassesPage::ClassesPage(BackOfficeClasses* classes, QWidget* parent) : QWidget(parent), m_classes(classes) {
    setObjectName(u"tbSpFl"_s);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(16, 16, 16, 16);
    h->setSpacing(16);

    // The third column holds each row's delete button.
    m_tvCls = BackOfficeClasses::newTree(u"tvCls"_s, this, 3);
    h->addWidget(m_tvCls, 3);

    auto* editor = new QWidget(this);
    editor->setObjectName(u"pnlClsEdit"_s);
    editor->setProperty("role", u"panel"_s);
    editor->setAttribute(Qt::WA_StyledBackground);
    auto* v = new QVBoxLayout(editor);
    v->addWidget(BackOfficeParts::pageTitle(u"商品分类"_s, editor));
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_edtSelCls = lineEdit(u"edtSelCls"_s, editor);
    // This field only shows the selected class; clicks and reloads fill it, and it cannot be typed
    // into.
    m_edtSelCls->setEnabled(false);
    m_edtClsName = lineEdit(u"edtClsName"_s, editor);
    // Digits only; it starts at 99 until a clicked item's own order replaces it.
    m_edtClsAscDesc = lineEdit(u"edtClsAscDesc"_s, editor, u"\\d*"_s);
    m_edtClsAscDesc->setText(u"99"_s);
    form->addRow(fieldLabel(u"当前选中："_s, editor), m_edtSelCls);
    form->addRow(fieldLabel(u"类别名称："_s, editor), m_edtClsName);
    form->addRow(fieldLabel(u"显示排序："_s, editor), m_edtClsAscDesc);
    v->addLayout(form);
    auto* buttons = new QGridLayout;
    auto* add = button(u"btnAddCls"_s, u"增为同级"_s, editor, u"primary"_s);
    auto* addSub = button(u"btnAddSubCls"_s, u"增为下级"_s, editor, u"primary"_s);
    auto* rename = button(u"btnEditClsName"_s, u"修改名称"_s, editor);
    buttons->addWidget(add, 0, 0);
    buttons->addWidget(addSub, 0, 1);
    buttons->addWidget(rename, 1, 0, 1, 2);
    v->addLayout(buttons);
    auto* hint = new QLabel(u"点击左侧类别选中；类别行右侧的“删除”按钮删除该类别。"_s, editor);
    hint->setProperty("role", u"hint"_s);
    hint->setWordWrap(true);
    v->addWidget(hint);
    v->addStretch(1);
    h->addWidget(editor, 2);

    connect(m_tvCls, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { tvClsClickItem(item); });
    connect(add, &QPushButton::clicked, this, &ClassesPage::btnAddClsClick);
    connect(addSub, &QPushButton::clicked, this, &ClassesPage::btnAddSubClsClick);
    connect(rename, &QPushButton::clicked, this, &ClassesPage::btnEditClsNameClick);
}

void ClassesPage::loadClassTree() {
    // When the catalogue cannot be read, the tree keeps what it showed and the selection is
    // unchanged.
    if (!m_classes->reload())
        return;
    m_classes->fillTree(m_tvCls, [this](QTreeWidgetItem* item, const ClassTree::ClassRow& row, int level) {
        auto* del = new QToolButton(m_tvCls);
        // Top-level rows get a differently named button from deeper rows, but both delete through
        // btnDelClsClick.
        del->setObjectName(level == 0 ? u"btnDelCls"_s : u"btnDelClsNode"_s);
        del->setText(u"删除"_s);
        del->setProperty("role", u"danger"_s);
        del->setMinimumSize(64, BackOfficeParts::kTouch - 8);
        m_tvCls->setItemWidget(item, 2, del);
        // Queued: the handler reloads the tree, which destroys this button.
        connect(
            del, &QToolButton::clicked, this, [this, code = row.code] { btnDelClsClick(code); },
            Qt::QueuedConnection);
    });
    m_tvCls->setColumnWidth(2, 80);

    QTreeWidgetItem* first = m_tvCls->topLevelItem(0);
    // An empty catalogue leaves m_selClsCode and the editor as they were.
    if (!first)
        return;
    // After every reload the first top-level class is selected again, so a following add or rename
    // works on it unless the clerk picks another class.
    m_tvCls->setCurrentItem(first);
    m_selClsCode = first->data(0, BackOfficeClasses::kCodeRole).toString();
    m_edtSelCls->setText(first->text(0));
    m_edtSelCls->setToolTip(m_selClsCode);
    m_edtClsName->setFocus();
    m_edtClsName->end(false);
}

void ClassesPage::tvClsClickItem(QTreeWidgetItem* item) {
    if (!item)
        return;
    m_selClsCode = item->data(0, BackOfficeClasses::kCodeRole).toString();
    m_edtSelCls->setText(item->text(0));
    m_edtSelCls->setToolTip(m_selClsCode);
    m_edtClsName->clear();
    // The name field is cleared for a new name, while the order field takes the clicked item's
    // order.
    m_edtClsAscDesc->setText(item->data(0, BackOfficeClasses::kOrderRole).toString());
    m_edtClsName->setFocus();
}

void ClassesPage::applyOutcome(const ClassTree::Outcome& out) {
    if (out.ok)
        loadClassTree();
    fShowMsg(out.ok ? MsgToast : MsgRefusal, out.message);
    if (out.focus == ClassTree::Focus::Name)
        m_edtClsName->setFocus();
    else if (out.focus == ClassTree::Focus::Order)
        m_edtClsAscDesc->setFocus();
}

void ClassesPage::btnAddClsClick() {
    applyOutcome(ClassTree::addSibling(m_selClsCode, m_edtClsName->text(), m_edtClsAscDesc->text()));
}

void ClassesPage::btnAddSubClsClick() {
    applyOutcome(ClassTree::addChild(m_selClsCode, m_edtClsName->text(), m_edtClsAscDesc->text()));
}

void ClassesPage::btnEditClsNameClick() {
    applyOutcome(ClassTree::rename(m_selClsCode, m_edtClsName->text(), m_edtClsAscDesc->text()));
}

void ClassesPage::btnDelClsClick(const QString& itemCode) {
    // A class that must stay is refused at once; only a deletion that would happen is asked about.
    if (const ClassTree::Outcome check = ClassTree::checkDelete(itemCode); !check.ok) {
        applyOutcome(check);
        return;
    }
    QString name = itemCode;
    // The name shown in the question comes from the tree; when no item has this code, the code
    // itself is shown.
    for (QTreeWidgetItemIterator it(m_tvCls); *it; ++it)
        if ((*it)->data(0, BackOfficeClasses::kCodeRole).toString() == itemCode)
            name = (*it)->text(0);
    ConfirmPad::ask(BackOfficeParts::hostWindow(this), u"删除类别“%1”？"_s.arg(name), u"删除"_s,
                    [self = QPointer<ClassesPage>(this), itemCode] {
                        if (self)
                            self->applyOutcome(ClassTree::removeProduct(itemCode));
                    });
}
