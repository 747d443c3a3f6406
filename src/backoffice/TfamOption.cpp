#include "backoffice/TfamOption.h"

#include "backoffice/OptionSettings.h"
#include "backoffice/ProductItemDelegate.h"
#include "backoffice/ProductListModel.h"
#include "backoffice/ProductStore.h"
#include "backoffice/StationBackup.h"
#include "backoffice/TfamImgSel.h"
#include "backoffice/TfamSaleStat.h"
#include "base/DesktopEntry.h"
#include "base/Messages.h"
#include "base/PinGate.h"
#include "base/SaleMath.h"
#include "base/TextHelpers.h"
#include "catalogue/Catalogue.h"
#include "catalogue/ClassTree.h"
#include "ui/ConfirmPad.h"
#include "ui/FileDialog.h"
#include "ui/Frames.h"
#include "ui/PinPad.h"
#include "ui/StationHost.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TfamOption* famOption = nullptr;

namespace {

constexpr int kTouch = 48;
constexpr int kCodeRole = Qt::UserRole + 1;
constexpr int kOrderRole = Qt::UserRole + 2;

QPushButton* button(const QString& name, const QString& text, QWidget* parent, const QString& role = {}) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumHeight(kTouch);
    if (!role.isEmpty())
        b->setProperty("role", role);
    return b;
}

QLineEdit* lineEdit(const QString& name, QWidget* parent, const QString& pattern = {}) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMinimumHeight(kTouch);
    if (!pattern.isEmpty())
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), e));
    return e;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setProperty("role", u"fieldLabel"_s);
    return l;
}

QLabel* pageTitle(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setProperty("role", u"pageTitle"_s);
    return l;
}

QTreeWidget* classTree(const QString& name, QWidget* parent, int columns) {
    auto* t = new QTreeWidget(parent);
    t->setObjectName(name);
    t->setColumnCount(columns);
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

// Sets a drop-down to a stored value; a value that is not among the entries is added, so that
// saving the page does not silently replace it.
void pSetComboValue(QComboBox* box, const QString& value) {
    if (box->isEditable()) {
        box->setEditText(value);
        return;
    }
    if (value.isEmpty()) {
        box->setCurrentIndex(-1);
        return;
    }
    int i = box->findText(value);
    if (i < 0) {
        box->addItem(value);
        i = box->count() - 1;
    }
    box->setCurrentIndex(i);
}

} // namespace

TfamOption::TfamOption(QWidget* parent) : QWidget(parent) {
    setObjectName(u"famOption"_s);
    setAttribute(Qt::WA_StyledBackground);

    m_pgMain = new QStackedWidget(this);
    m_pgMain->setObjectName(u"pgMain"_s);
    m_functionsPage = buildFunctionPage();
    m_classesPage = buildClassPage();
    m_productsPage = buildProductPage();
    m_settingsPage = buildOptionPage();
    m_salesStatsPage = new TfamSaleStat(m_pgMain);
    for (QWidget* page : {m_functionsPage, m_classesPage, m_productsPage, m_settingsPage,
                          static_cast<QWidget*>(m_salesStatsPage)})
        m_pgMain->addWidget(page);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildNav());
    layout->addWidget(m_pgMain, 1);
}

TfamOption::~TfamOption() {
    if (famOption == this)
        famOption = nullptr;
}

QWidget* TfamOption::hostWindow() {
    if (station() && station()->hostWindow())
        return station()->hostWindow();
    return parentWidget() ? parentWidget() : window();
}

// --- navigation -------------------------------------------------------------------------------

QWidget* TfamOption::buildNav() {
    auto* nav = new QWidget(this);
    nav->setObjectName(u"pnlNav"_s);
    nav->setProperty("role", u"panel"_s);
    nav->setAttribute(Qt::WA_StyledBackground);
    nav->setFixedWidth(150);
    auto* col = new QVBoxLayout(nav);
    col->setContentsMargins(8, 12, 8, 12);
    col->setSpacing(8);

    auto* back = button(u"btnBack"_s, u"〈 返回"_s, nav);
    back->setToolTip(u"返回收银"_s);
    col->addWidget(back);
    col->addSpacing(12);

    m_navGroup = new QButtonGroup(this);
    m_navGroup->setExclusive(true);
    const auto navButton = [&](const QString& name, const QString& text) {
        auto* b = button(name, text, nav, u"nav"_s);
        b->setCheckable(true);
        b->setMinimumHeight(56);
        m_navGroup->addButton(b);
        col->addWidget(b);
        return b;
    };
    m_functionsNav = navButton(u"btnGdGn"_s, u"更多功能"_s);
    m_classesNav = navButton(u"btnSpFl"_s, u"商品分类"_s);
    m_productsNav = navButton(u"btnSpGl"_s, u"商品管理"_s);
    m_settingsNav = navButton(u"btnCsSz"_s, u"参数设置"_s);
    m_salesStatsNav = navButton(u"btnXsTj"_s, u"销售统计"_s);
    col->addStretch(1);

    connect(back, &QPushButton::clicked, this, &TfamOption::btnBackClick);
    connect(m_functionsNav, &QPushButton::clicked, this, &TfamOption::btnGdGnClick);
    connect(m_classesNav, &QPushButton::clicked, this, &TfamOption::btnSpFlClick);
    connect(m_productsNav, &QPushButton::clicked, this, &TfamOption::btnSpGlClick);
    connect(m_settingsNav, &QPushButton::clicked, this, &TfamOption::btnCsSzClick);
    connect(m_salesStatsNav, &QPushButton::clicked, this, [this] {
        pShowPage(m_salesStatsPage, m_salesStatsNav);
        m_salesStatsPage->pRefresh();
    });
    return nav;
}

void TfamOption::pShowPage(QWidget* page, QPushButton* navButton) {
    navButton->setChecked(true);
    m_pgMain->setCurrentWidget(page);
}

void TfamOption::famOptionInt() {
    m_cbbYbzPrintName->clear();
    m_cbbYbzPrintName->addItem(u"无打印机"_s);
    m_cbbYbzPrintName->addItems(QPrinterInfo::availablePrinterNames());

    btnSpFlClick();

    const SysOptions o = fCurrentSysOptions();
    pSetComboValue(m_cbbYbzPrintName, o.printerName);
    m_edtShowProCol->setText(o.showProCol);
    m_edtBarcodePrefix->setText(o.tmcQz);
    pSetComboValue(m_cbbSaleName, o.saleName);
    pSetComboValue(m_cbbSalePort, o.salePort);
    m_chkKgToJin->setChecked(o.kgToG);
    m_chkEditPriceYn->setChecked(o.editPrice);
    m_chkEditNumYn->setChecked(o.editNum);
    m_chkAI->setChecked(o.ai);
    m_chkAutoStart->setChecked(AutoStart::fIsOn());
    pShowPinState();
    pDisarm();
}

void TfamOption::btnGdGnClick() {
    pDisarm();
    pShowPage(m_functionsPage, m_functionsNav);
}

void TfamOption::btnSpFlClick() {
    pShowPage(m_classesPage, m_classesNav);
    pLoadClsTree(m_tvCls);
}

void TfamOption::btnSpGlClick() {
    pShowPage(m_productsPage, m_productsNav);
    pLoadClsTree(m_tvProCls);
    btnAddProClick();
}

void TfamOption::btnCsSzClick() {
    pShowPage(m_settingsPage, m_settingsNav);
}

void TfamOption::btnBackClick() {
    if (station())
        station()->pReturnToSales(this);
}

// --- function page ----------------------------------------------------------------------------

QWidget* TfamOption::buildFunctionPage() {
    auto* page = new QWidget(m_pgMain);
    page->setObjectName(u"tbGdGn"_s);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(24, 16, 24, 16);
    v->addWidget(pageTitle(u"功能按钮"_s, page));
    auto* grid = new QGridLayout;
    grid->setSpacing(16);
    auto* close = button(u"btnClose"_s, u"关闭系统"_s, page, u"danger"_s);
    auto* dyGs = button(u"btnDyGs"_s, u"打印格式"_s, page);
    auto* spCc = button(u"btnSpCc"_s, u"商品传称"_s, page);
    auto* backup = button(u"btnBackup"_s, u"备份数据"_s, page);
    m_btnRestore = button(u"btnRestore"_s, u"恢复数据"_s, page);
    m_btnClose = close;
    int col = 0;
    for (QPushButton* b : {dyGs, spCc, close}) {
        b->setMinimumSize(180, 96);
        grid->addWidget(b, 0, col++);
    }
    backup->setMinimumSize(180, 96);
    m_btnRestore->setMinimumSize(180, 96);
    grid->addWidget(backup, 1, 0);
    grid->addWidget(m_btnRestore, 1, 1);
    grid->setColumnStretch(col, 1);
    v->addLayout(grid);
    m_lblBackupHint = new QLabel(page);
    m_lblBackupHint->setObjectName(u"lblBackupHint"_s);
    m_lblBackupHint->setWordWrap(true);
    v->addWidget(m_lblBackupHint);
    v->addStretch(1);
    connect(backup, &QPushButton::clicked, this, &TfamOption::btnBackupClick);
    connect(m_btnRestore, &QPushButton::clicked, this, &TfamOption::btnRestoreClick);
    connect(close, &QPushButton::clicked, this, &TfamOption::btnCloseClick);
    connect(dyGs, &QPushButton::clicked, this, &TfamOption::btnDyGsClick);
    connect(spCc, &QPushButton::clicked, this, &TfamOption::btnSpCcClick);
    return page;
}

void TfamOption::btnCloseClick() {
    if (!station())
        return;
    const auto closeStation = [] {
        if (station())
            station()->pCloseStation();
    };
    if (AdminPin::fIsSet()) {
        PinPad::pAskPin(hostWindow(), u"请输入店主密码以关闭系统"_s, closeStation);
        return;
    }
    // Without a PIN a single tap must not end the station: the second tap does.
    if (!m_closeArmed) {
        pDisarm();
        m_closeArmed = true;
        m_btnClose->setText(u"确认关闭"_s);
        m_lblBackupHint->setText(u"再按一次“确认关闭”关闭系统。"_s);
        return;
    }
    pDisarm();
    closeStation();
}

void TfamOption::pDisarm() {
    m_closeArmed = false;
    m_restoreArchive.clear();
    if (m_btnClose) {
        m_btnClose->setText(u"关闭系统"_s);
        m_btnRestore->setText(u"恢复数据"_s);
        m_lblBackupHint->clear();
    }
}

void TfamOption::btnBackupClick() {
    pDisarm();
    const QString folder =
        FileDialog::getExistingDirectory(hostWindow(), u"选择备份位置（如U盘）"_s, u"/media"_s);
    if (folder.isEmpty())
        return;
    const StationBackup::Outcome out = StationBackup::fBackup(folder);
    const QString text = out.ok() ? u"备份完成："_s + out.archive : u"备份失败："_s + out.error;
    m_lblBackupHint->setText(text);
    fShowMsg(out.ok() ? MsgToast : MsgRefusal, text);
}

void TfamOption::btnRestoreClick() {
    if (m_restoreArchive.isEmpty()) {
        const QString archive = FileDialog::getOpenFileName(
            hostWindow(), u"选择备份文件"_s,
            u"备份文件 (*"_s + QString::fromUtf16(StationBackup::kSuffix) + u")"_s);
        pDisarm();
        if (archive.isEmpty())
            return;
        // Checked whole, and what it does to the sales counted from the two journals.
        const StationBackup::Outcome check = StationBackup::fPreview(archive);
        if (!check.ok()) {
            m_lblBackupHint->setText(check.error);
            fShowMsg(MsgRefusal, check.error);
            return;
        }
        m_restoreArchive = archive;
        m_btnRestore->setText(u"确认恢复"_s);
        QString sales = u"销售记录保留（备份后新增 %1 条）"_s.arg(check.salesKept);
        if (check.salesRecovered > 0)
            sales += u"，并找回备份中的 %1 条"_s.arg(check.salesRecovered);
        m_lblBackupHint->setText(u"将恢复 "_s + check.created + u" 的商品、图片、打印格式和设置；"_s + sales +
                                 u"。系统随后重新启动，再按一次“确认恢复”执行。"_s);
        return;
    }
    const QString archive = m_restoreArchive;
    pDisarm();
    const StationBackup::Outcome out = StationBackup::fRestore(archive);
    if (!out.ok()) {
        m_lblBackupHint->setText(out.error);
        fShowMsg(MsgRefusal, out.error);
        return;
    }
    fShowMsg(0, u"恢复完成，系统重新启动"_s);
    if (station())
        station()->pRestartStation();
}

void TfamOption::btnDyGsClick() {
    if (station())
        station()->pOpenLabelDesigner();
}

void TfamOption::btnSpCcClick() {
    if (station())
        station()->pShowScaleLink();
}

// --- class page -------------------------------------------------------------------------------

QWidget* TfamOption::buildClassPage() {
    auto* page = new QWidget(m_pgMain);
    page->setObjectName(u"tbSpFl"_s);
    auto* h = new QHBoxLayout(page);
    h->setContentsMargins(16, 16, 16, 16);
    h->setSpacing(16);

    m_tvCls = classTree(u"tvCls"_s, page, 3);
    h->addWidget(m_tvCls, 3);

    auto* editor = new QWidget(page);
    editor->setObjectName(u"pnlClsEdit"_s);
    editor->setProperty("role", u"panel"_s);
    editor->setAttribute(Qt::WA_StyledBackground);
    auto* v = new QVBoxLayout(editor);
    v->addWidget(pageTitle(u"商品分类"_s, editor));
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_edtSelCls = lineEdit(u"edtSelCls"_s, editor);
    m_edtSelCls->setEnabled(false);
    m_edtClsName = lineEdit(u"edtClsName"_s, editor);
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
    connect(add, &QPushButton::clicked, this, &TfamOption::btnAddClsClick);
    connect(addSub, &QPushButton::clicked, this, &TfamOption::btnAddSubClsClick);
    connect(rename, &QPushButton::clicked, this, &TfamOption::btnEditClsNameClick);
    return page;
}

void TfamOption::pLoadClsTree(QTreeWidget* tree) {
    QList<ClassTree::ClassRow> rows;
    try {
        rows = ClassTree::fLoadClasses();
    } catch (const CatalogueError& e) {
        fShowMsg(0, e.message());
        return;
    }
    const bool withDelete = tree == m_tvCls;
    tree->clear();
    // The chooser keeps what it shows; only its entries are refreshed.
    const QString chooserText = m_edtProCls->currentText();
    m_edtProCls->clear();

    QTreeWidgetItem* last[4] = {};
    for (const ClassTree::ClassRow& r : std::as_const(rows)) {
        if (r.code.size() > 2)
            m_edtProCls->addItem(r.code + u'-' + r.name);
        const qsizetype len = r.code.size();
        int level = -1;
        if (len == 2)
            level = 0;
        else if (len == 4)
            level = 1;
        else if (len == 6)
            level = 2;
        else if (len >= 8)
            level = 3;
        if (level < 0 || (level > 0 && !last[level - 1]))
            continue;
        auto* item = level == 0 ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(last[level - 1]);
        item->setText(0, r.name);
        item->setText(1, r.code);
        item->setData(0, kCodeRole, r.code);
        item->setData(0, kOrderRole, r.order);
        item->setSizeHint(0, QSize(0, kTouch));
        item->setToolTip(0, r.code);
        last[level] = item;
        for (int deeper = level + 1; deeper < 4; ++deeper)
            last[deeper] = nullptr;
        if (withDelete) {
            auto* del = new QToolButton(tree);
            del->setObjectName(level == 0 ? u"btnDelCls"_s : u"btnDelClsNode"_s);
            del->setText(u"删除"_s);
            del->setProperty("role", u"danger"_s);
            del->setMinimumSize(64, kTouch - 8);
            tree->setItemWidget(item, 2, del);
            // Queued: the handler reloads the tree, which destroys this button.
            connect(
                del, &QToolButton::clicked, this, [this, code = r.code] { btnDelClsClick(code); },
                Qt::QueuedConnection);
        }
    }
    m_edtProCls->setEditText(chooserText);
    tree->expandAll();
    if (withDelete)
        tree->setColumnWidth(2, 80);

    QTreeWidgetItem* first = tree->topLevelItem(0);
    if (!first)
        return;
    tree->setCurrentItem(first);
    if (tree == m_tvCls) {
        m_selClsCode = first->data(0, kCodeRole).toString();
        m_edtSelCls->setText(first->text(0));
        m_edtSelCls->setToolTip(m_selClsCode);
        m_edtClsName->setFocus();
        m_edtClsName->end(false);
    } else {
        m_edtProCls->setEditText(first->data(0, kCodeRole).toString() + u'-' + first->text(0));
        pLoadProList();
    }
}

void TfamOption::tvClsClickItem(QTreeWidgetItem* item) {
    if (!item)
        return;
    m_selClsCode = item->data(0, kCodeRole).toString();
    m_edtSelCls->setText(item->text(0));
    m_edtSelCls->setToolTip(m_selClsCode);
    m_edtClsName->clear();
    m_edtClsAscDesc->setText(item->data(0, kOrderRole).toString());
    m_edtClsName->setFocus();
}

void TfamOption::pApplyClassOutcome(const ClassTree::Outcome& out) {
    if (out.ok)
        pLoadClsTree(m_tvCls);
    fShowMsg(out.ok ? MsgToast : MsgRefusal, out.message);
    if (out.focus == ClassTree::Focus::Name)
        m_edtClsName->setFocus();
    else if (out.focus == ClassTree::Focus::Order)
        m_edtClsAscDesc->setFocus();
}

void TfamOption::btnAddClsClick() {
    pApplyClassOutcome(ClassTree::fAddSibling(m_selClsCode, m_edtClsName->text(), m_edtClsAscDesc->text()));
}

void TfamOption::btnAddSubClsClick() {
    pApplyClassOutcome(ClassTree::fAddChild(m_selClsCode, m_edtClsName->text(), m_edtClsAscDesc->text()));
}

void TfamOption::btnEditClsNameClick() {
    pApplyClassOutcome(ClassTree::fRename(m_selClsCode, m_edtClsName->text(), m_edtClsAscDesc->text()));
}

void TfamOption::btnDelClsClick(const QString& itemCode) {
    // A class that must stay is refused at once; only a deletion that would happen is asked about.
    if (const ClassTree::Outcome check = ClassTree::fCheckDelete(itemCode); !check.ok) {
        pApplyClassOutcome(check);
        return;
    }
    QString name = itemCode;
    for (QTreeWidgetItemIterator it(m_tvCls); *it; ++it)
        if ((*it)->data(0, kCodeRole).toString() == itemCode)
            name = (*it)->text(0);
    ConfirmPad::pAsk(hostWindow(), u"删除类别“%1”？"_s.arg(name), u"删除"_s,
                     [self = QPointer<TfamOption>(this), itemCode] {
                         if (self)
                             self->pApplyClassOutcome(ClassTree::fDelete(itemCode));
                     });
}

// --- product page -----------------------------------------------------------------------------

QWidget* TfamOption::buildProductPage() {
    auto* page = new QWidget(m_pgMain);
    page->setObjectName(u"tbSpGl"_s);
    auto* h = new QHBoxLayout(page);
    h->setContentsMargins(12, 12, 12, 12);
    h->setSpacing(12);

    m_tvProCls = classTree(u"tvProCls"_s, page, 2);
    m_tvProCls->setMinimumWidth(170);
    // Narrow beside the list and the editor: names only; the chooser shows the codes.
    m_tvProCls->setHeaderHidden(true);
    m_tvProCls->setColumnHidden(1, true);
    h->addWidget(m_tvProCls, 2);

    auto* middle = new QVBoxLayout;
    auto* searchRow = new QHBoxLayout;
    m_edtSearch = lineEdit(u"edtSearch"_s, page);
    m_edtSearch->setPlaceholderText(u"条码,品名,拼音码"_s);
    auto* search = button(u"btnSearch"_s, u"查询"_s, page, u"primary"_s);
    searchRow->addWidget(m_edtSearch, 1);
    searchRow->addWidget(search);
    middle->addLayout(searchRow);
    m_proModel = new ProductListModel(this);
    m_lsbPro = new QListView(page);
    m_lsbPro->setObjectName(u"lsbPro"_s);
    m_lsbPro->setModel(m_proModel);
    m_lsbPro->setUniformItemSizes(true);
    m_lsbPro->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_lsbPro->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lsbPro->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* delegate = new ProductItemDelegate(m_lsbPro);
    m_lsbPro->setItemDelegate(delegate);
    middle->addWidget(m_lsbPro, 1);
    h->addLayout(middle, 4);

    auto* editor = new QWidget(page);
    editor->setObjectName(u"pnlProEdit"_s);
    editor->setProperty("role", u"panel"_s);
    editor->setAttribute(Qt::WA_StyledBackground);
    editor->setMinimumWidth(330);
    auto* ev = new QVBoxLayout(editor);
    ev->setSpacing(6);

    auto* picRow = new QHBoxLayout;
    m_imgPro = new QLabel(editor);
    m_imgPro->setObjectName(u"imgPro"_s);
    m_imgPro->setFixedSize(150, 150);
    m_imgPro->setAlignment(Qt::AlignCenter);
    m_imgPro->setFrameShape(QFrame::StyledPanel);
    m_imgPro->setProperty("role", u"hint"_s);
    m_btnAddImg = button(u"btnAddImg"_s, u"添加图片"_s, m_imgPro, u"primary"_s);
    m_btnAddImg->setGeometry(10, 51, 130, kTouch);
    // Tapping a shown picture chooses another one.
    m_imgPro->installEventFilter(this);
    m_imgPro->setCursor(Qt::PointingHandCursor);
    picRow->addWidget(m_imgPro);
    auto* picButtons = new QVBoxLayout;
    auto* delImg = button(u"btnDelImg"_s, u"删除图片"_s, editor);
    auto* cloudImg = button(u"btnCloudImg"_s, u"云图库"_s, editor);
    auto* openImg = button(u"btnOpenImg"_s, u"图片目录"_s, editor);
    for (QPushButton* b : {cloudImg, delImg, openImg})
        picButtons->addWidget(b);
    picRow->addLayout(picButtons);
    ev->addLayout(picRow);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setVerticalSpacing(6);
    m_edtProId = lineEdit(u"edtProId"_s, editor);
    m_edtProName = lineEdit(u"edtProName"_s, editor);
    m_edtProSalePrice = lineEdit(u"edtProSalePrice"_s, editor, u"[0-9.]*"_s);
    m_edtProCls = new QComboBox(editor);
    m_edtProCls->setObjectName(u"edtProCls"_s);
    m_edtProCls->setEditable(true);
    m_edtProCls->lineEdit()->setReadOnly(true); // chosen from the list; the program sets other texts
    m_edtProCls->setInsertPolicy(QComboBox::NoInsert);
    m_edtProCls->setMinimumHeight(kTouch);
    m_edtProAscDesc = lineEdit(u"edtProAscDesc"_s, editor, u"\\d*"_s);
    m_edtProUnit = new QComboBox(editor);
    m_edtProUnit->setObjectName(u"edtProUnit"_s);
    m_edtProUnit->setEditable(true);
    m_edtProUnit->setInsertPolicy(QComboBox::NoInsert);
    m_edtProUnit->setMinimumHeight(kTouch);
    pShowUnit(fOfferedUnits().first());
    form->addRow(fieldLabel(u"商品条码"_s, editor), m_edtProId);
    form->addRow(fieldLabel(u"商品名称"_s, editor), m_edtProName);
    form->addRow(fieldLabel(u"零售价格"_s, editor), m_edtProSalePrice);
    form->addRow(fieldLabel(u"所属分类"_s, editor), m_edtProCls);
    form->addRow(fieldLabel(u"显示排序"_s, editor), m_edtProAscDesc);
    form->addRow(fieldLabel(u"商品单位"_s, editor), m_edtProUnit);
    ev->addLayout(form);
    ev->addStretch(1);
    auto* actions = new QHBoxLayout;
    auto* addPro = button(u"btnAddPro"_s, u"继续新增"_s, editor);
    auto* savePro = button(u"btnSavePro"_s, u"保存编辑"_s, editor, u"primary"_s);
    actions->addWidget(addPro);
    actions->addWidget(savePro);
    ev->addLayout(actions);
    h->addWidget(editor, 3);

    connect(m_tvProCls, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { tvProClsClickItem(item); });
    connect(delegate, &ProductItemDelegate::itemClicked, this,
            [this](const QModelIndex& i) { lsbProClickItem(i.row()); });
    connect(delegate, &ProductItemDelegate::deleteClicked, this,
            [this](const QModelIndex& i) { btnDelProClick(i.row()); });
    connect(search, &QPushButton::clicked, this, &TfamOption::btnSearchClick);
    connect(m_edtSearch, &QLineEdit::returnPressed, this, &TfamOption::btnSearchClick);
    connect(addPro, &QPushButton::clicked, this, &TfamOption::btnAddProClick);
    connect(savePro, &QPushButton::clicked, this, &TfamOption::btnSaveProClick);
    connect(m_btnAddImg, &QPushButton::clicked, this, &TfamOption::btnAddImgClick);
    connect(delImg, &QPushButton::clicked, this, &TfamOption::btnDelImgClick);
    connect(openImg, &QPushButton::clicked, this, &TfamOption::btnOpenImgClick);
    connect(cloudImg, &QPushButton::clicked, this, &TfamOption::btnCloudImgClick);
    return page;
}

void TfamOption::pLoadProList() {
    try {
        m_proModel->setRows(ProductStore::fLoadList(m_edtSearch->text(),
                                                    ProductStore::fClassCodeOf(m_edtProCls->currentText())));
    } catch (const CatalogueError& e) {
        m_proModel->setRows({});
        fShowMsg(0, e.message());
    }
}

void TfamOption::tvProClsClickItem(QTreeWidgetItem* item) {
    if (!item)
        return;
    m_edtProCls->setEditText(item->data(0, kCodeRole).toString().trimmed() + u'-' + item->text(0).trimmed());
    pLoadProList();
}

void TfamOption::btnSearchClick() {
    pLoadProList();
}

void TfamOption::lsbProClickItem(int row) {
    if (row < 0 || row >= m_proModel->rowCount())
        return;
    ProductStore::Product p;
    try {
        if (!ProductStore::fLoadProduct(m_proModel->row(row).code, p)) {
            fShowMsg(MsgRefusal, u"条码不存在"_s);
            return;
        }
    } catch (const CatalogueError& e) {
        fShowMsg(0, e.message());
        return;
    }
    m_edtProCls->setEditText(p.clsText);
    m_edtProId->setText(p.code);
    m_edtProName->setText(p.name);
    pShowUnit(p.unit);
    m_edtProSalePrice->setText(p.price);
    m_edtProAscDesc->setText(p.order);

    const QString path = ProductPictures::fPictureOfCode(p.code);
    ProductPictures::Picture picture;
    if (!path.isEmpty() && ProductPictures::fLoad(path, picture)) {
        m_picture = std::move(picture);
        m_imgSource = path;
        pShowPicture();
    } else {
        pClearPicture();
    }
}

void TfamOption::pShowPicture() {
    if (m_picture.image.isNull()) {
        m_imgPro->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        m_imgPro->setText(m_imgSource.isEmpty() ? u"暂无图片"_s : u"保存时下载"_s);
    } else {
        m_imgPro->setAlignment(Qt::AlignCenter);
        m_imgPro->setPixmap(QPixmap::fromImage(m_picture.image.scaled(
            m_imgPro->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    m_imgPro->setToolTip(m_imgSource);
    m_btnAddImg->setVisible(m_imgSource.isEmpty());
}

void TfamOption::pClearPicture() {
    m_picture = {};
    m_imgSource.clear();
    pShowPicture();
}

void TfamOption::pShowUnit(const QString& unit) {
    // The units the station reckons with, and a product's own unit that is not among them (older
    // data, a download: "g", "千克", "KG") as an entry of its own while that product is edited, so
    // that it shows and saving the product keeps it.
    const QSignalBlocker block(m_edtProUnit);
    m_edtProUnit->clear();
    m_edtProUnit->addItems(fOfferedUnits());
    int i = m_edtProUnit->findText(unit);
    if (i < 0 && !unit.isEmpty()) {
        m_edtProUnit->addItem(unit);
        i = m_edtProUnit->count() - 1;
    }
    // The product's own entry is the current one: leaving the field (Enter, another field) then
    // keeps the text, where the chooser would otherwise put the first entry that matches it
    // regardless of case ("kg" for "KG").
    m_edtProUnit->setCurrentIndex(i);
    m_edtProUnit->setEditText(unit);
}

void TfamOption::btnAddProClick() {
    // A new product gets one of the offered units: the last one chosen, if it is one.
    const QString unit = m_edtProUnit->currentText();
    pShowUnit(fOfferedUnits().contains(unit) ? unit : fOfferedUnits().first());
    pClearPicture();
    m_edtProId->clear();
    m_edtProName->clear();
    m_edtProSalePrice->clear();
    m_edtProAscDesc->setText(u"99"_s);
    m_edtProId->setFocus();
}

void TfamOption::btnSaveProClick() {
    const ProductStore::Fields fields{ProductStore::fClassCodeOf(m_edtProCls->currentText()),
                                      m_edtProId->text(),
                                      m_edtProName->text(),
                                      m_edtProSalePrice->text(),
                                      m_edtProUnit->currentText(),
                                      m_edtProAscDesc->text()};
    const ProductStore::SaveOutcome out = ProductStore::fSave(fields, m_picture, m_imgSource);
    if (!out.rowSaved) {
        fShowMsg(MsgRefusal, out.message);
        switch (out.focus) {
        case ProductStore::Field::Code:
            m_edtProId->setFocus();
            break;
        case ProductStore::Field::Name:
            m_edtProName->setFocus();
            break;
        case ProductStore::Field::Price:
            m_edtProSalePrice->setFocus();
            break;
        case ProductStore::Field::Order:
            m_edtProAscDesc->setFocus();
            break;
        case ProductStore::Field::None:
            break;
        }
        return;
    }
    pShowPicture();
    pReloadProListAt(fields.code.trimmed());
    fShowMsg(out.warning ? MsgRefusal : MsgToast, out.message);
}

void TfamOption::pReloadProListAt(const QString& code) {
    // The clerk's place in the list is kept: it stays scrolled where it was, and the product just
    // saved is selected and in view.
    const int scrolled = m_lsbPro->verticalScrollBar()->value();
    pLoadProList();
    m_lsbPro->doItemsLayout();
    m_lsbPro->verticalScrollBar()->setValue(scrolled);
    if (code.isEmpty())
        return;
    for (int i = 0; i < m_proModel->rowCount(); ++i) {
        if (m_proModel->row(i).code != code)
            continue;
        const QModelIndex index = m_proModel->index(i);
        m_lsbPro->setCurrentIndex(index);
        m_lsbPro->scrollTo(index); // moves only when the row is out of view
        return;
    }
}

void TfamOption::btnDelProClick(int row) {
    if (row < 0 || row >= m_proModel->rowCount())
        return;
    const ProductStore::ListRow product = m_proModel->row(row);
    ConfirmPad::pAsk(hostWindow(), u"删除商品“%1”（%2）？"_s.arg(product.name, product.code), u"删除"_s,
                     [self = QPointer<TfamOption>(this), code = product.code] {
                         if (self)
                             self->pDeleteProduct(code);
                     });
}

void TfamOption::pDeleteProduct(const QString& code) {
    const QString error = ProductStore::fDelete(code);
    if (!error.isEmpty()) {
        fShowMsg(MsgRefusal, error);
        return;
    }
    btnAddProClick();
    pReloadProListAt({});
}

void TfamOption::btnAddImgClick() {
    const QString file =
        FileDialog::getOpenFileName(this, u"选择商品图片"_s,
                                    u"图片 (*.png *.jpg *.jpeg *.PNG *.JPG *.JPEG);;所有文件 (*)"_s)
            .trimmed();
    if (file.isEmpty())
        return;
    ProductPictures::Picture picture;
    if (!ProductPictures::fLoad(file, picture)) {
        fShowMsg(MsgRefusal, u"请选择 JPG 或 PNG 格式图片"_s);
        return;
    }
    m_imgSource = ProductPictures::fFolder() + m_edtProId->text().trimmed() + u'.' + picture.type.toLower();
    m_picture = std::move(picture);
    pShowPicture();
}

bool TfamOption::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_imgPro && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !m_btnAddImg->isVisible()) {
        btnAddImgClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfamOption::btnDelImgClick() {
    // Only a file of the picture folder is ever removed.
    ProductPictures::fRemove(m_imgSource);
    pClearPicture();
}

void TfamOption::btnOpenImgClick() {
    FileDialog::pOpenFolder(ProductPictures::fFolder());
}

void TfamOption::btnCloudImgClick() {
    fShowFrame(famImgSel, hostWindow());
    famImgSel->famImgSel_Int(u"famOption_ProImg"_s);
}

void TfamOption::pSetCloudPicture(const QString& url, const QImage& image) {
    m_picture = {};
    m_picture.image = image;
    m_imgSource = url;
    pShowPicture();
}

// --- parameter page ---------------------------------------------------------------------------

QWidget* TfamOption::buildOptionPage() {
    auto* page = new QWidget(m_pgMain);
    page->setObjectName(u"tbCsSz"_s);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(24, 16, 24, 16);
    v->addWidget(pageTitle(u"参数设置"_s, page));

    auto* panel = new QWidget(page);
    panel->setProperty("role", u"panel"_s);
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setMaximumWidth(640);
    auto* form = new QFormLayout(panel);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setVerticalSpacing(10);
    const auto combo = [&](const QString& name, bool editable) {
        auto* c = new QComboBox(panel);
        c->setObjectName(name);
        c->setEditable(editable);
        c->setMinimumHeight(kTouch);
        return c;
    };
    m_cbbYbzPrintName = combo(u"cbbYbzPrintName"_s, false);
    m_cbbYbzPrintName->setPlaceholderText(u"请选择"_s);
    m_edtShowProCol = lineEdit(u"edtShoeProCol"_s, panel);
    m_edtShowProCol->setText(u"4"_s);
    m_edtBarcodePrefix = lineEdit(u"edtTmcQz"_s, panel);
    m_edtBarcodePrefix->setText(u"20"_s);
    m_cbbSaleName = combo(u"cbbSaleName"_s, false);
    for (const char16_t* n : {u"没有计价秤", u"大华计价秤", u"顶尖计价秤", u"贤宝一体称", u"银享一体秤"})
        m_cbbSaleName->addItem(QString::fromUtf16(n));
    // Editable: besides COM1..COM8 a device path (/dev/ttyUSB0) may be typed.
    m_cbbSalePort = combo(u"cbbSalePort"_s, true);
    for (int i = 1; i <= 8; ++i)
        m_cbbSalePort->addItem(u"COM"_s + QString::number(i));
    const auto check = [&](const QString& name, const QString& text) {
        auto* c = new QCheckBox(text, panel);
        c->setObjectName(name);
        c->setMinimumHeight(kTouch);
        return c;
    };
    m_chkKgToJin = check(u"chkGj2Sj"_s, u"公斤转市斤"_s);
    m_chkEditPriceYn = check(u"chkEditPriceYn"_s, u"允许修改称重价格"_s);
    m_chkEditNumYn = check(u"chkEditNumYn"_s, u"允许修改称重数量"_s);
    m_chkAI = check(u"chkAI"_s, u"启用AI识别"_s);
    m_chkAutoStart = check(u"chkAutoStart"_s, u"开机自动启动"_s);
    form->addRow(fieldLabel(u"预包装打印机"_s, panel), m_cbbYbzPrintName);
    form->addRow(fieldLabel(u"商品列数："_s, panel), m_edtShowProCol);
    form->addRow(fieldLabel(u"条码前缀："_s, panel), m_edtBarcodePrefix);
    form->addRow(fieldLabel(u"计价秤名："_s, panel), m_cbbSaleName);
    form->addRow(fieldLabel(u"称端口号："_s, panel), m_cbbSalePort);
    auto* checks = new QGridLayout;
    checks->addWidget(m_chkKgToJin, 0, 0);
    checks->addWidget(m_chkEditPriceYn, 0, 1);
    checks->addWidget(m_chkEditNumYn, 1, 0);
    checks->addWidget(m_chkAI, 1, 1);
    checks->addWidget(m_chkAutoStart, 2, 0);
    form->addRow(QString(), checks);
    auto* pinRow = new QHBoxLayout;
    m_lblPinState = new QLabel(panel);
    m_lblPinState->setObjectName(u"lblPinState"_s);
    auto* setPin = button(u"btnSetPin"_s, u"设置密码"_s, panel);
    auto* clearPin = button(u"btnClearPin"_s, u"清除密码"_s, panel);
    pinRow->addWidget(m_lblPinState, 1);
    pinRow->addWidget(setPin);
    pinRow->addWidget(clearPin);
    form->addRow(fieldLabel(u"店主密码："_s, panel), pinRow);
    connect(setPin, &QPushButton::clicked, this, &TfamOption::btnSetPinClick);
    connect(clearPin, &QPushButton::clicked, this, &TfamOption::btnClearPinClick);
    auto* save = button(u"btnSaveOption"_s, u"保存设置"_s, panel, u"primary"_s);
    save->setMinimumWidth(200);
    form->addRow(QString(), save);
    v->addWidget(panel);
    v->addStretch(1);
    connect(save, &QPushButton::clicked, this, &TfamOption::btnSaveOptionClick);
    return page;
}

void TfamOption::btnSaveOptionClick() {
    const QString error = fSaveSysOptions(
        {m_cbbYbzPrintName->currentText(), m_edtShowProCol->text(), m_edtBarcodePrefix->text(),
         m_cbbSaleName->currentText(), m_cbbSalePort->currentText(), m_chkKgToJin->isChecked(),
         m_chkEditPriceYn->isChecked(), m_chkEditNumYn->isChecked(), m_chkAI->isChecked()});
    QString autoStartError;
    if (error.isEmpty() && m_chkAutoStart->isChecked() != AutoStart::fIsOn())
        autoStartError =
            AutoStart::fApply(m_chkAutoStart->isChecked(), QCoreApplication::applicationFilePath());
    // A write that failed must not be reported as saved.
    fShowMsg(error.isEmpty() && autoStartError.isEmpty() ? MsgToast : MsgRefusal,
             !error.isEmpty()            ? u"保存参数失败："_s + error
             : !autoStartError.isEmpty() ? u"开机自动启动设置失败："_s + autoStartError
                                         : u"保存参数成功"_s);
}

void TfamOption::pShowPinState() {
    m_lblPinState->setText(AdminPin::fIsSet() ? u"已设置"_s : u"未设置（任何人可进入后台）"_s);
}

void TfamOption::btnSetPinClick() {
    PinPad::pAskNewPin(hostWindow(), [this](const QString& pin) {
        const QString error = AdminPin::fSave(AdminPin::fHash(pin));
        pShowPinState();
        fShowMsg(error.isEmpty() ? MsgToast : MsgRefusal,
                 error.isEmpty() ? u"店主密码已设置"_s : u"店主密码保存失败："_s + error);
    });
}

void TfamOption::btnClearPinClick() {
    const QString error = AdminPin::fSave({});
    pShowPinState();
    fShowMsg(error.isEmpty() ? MsgToast : MsgRefusal,
             error.isEmpty() ? u"店主密码已清除"_s : u"店主密码保存失败："_s + error);
}
