/*
 * Runs the back-office products page: a class tree, a searchable product list and a two-tab
 * editor, with all catalogue work handed to ProductStore. A class click or a search reloads the
 * list from the search text and the class code in the class chooser's text; a list tap loads that
 * product into the editor, and saving gathers the editor into ProductStore::Fields. m_picture and
 * m_imgSource hold the picture waiting to be saved, whether it came from a stored file, a chosen
 * file or a cloud URL; save rewrites both. m_favCode is the pinned product that the move buttons
 * act on.
 */
#include "backoffice/ProductsPage.h"

#include "backoffice/BackOfficeClasses.h"
#include "backoffice/BackOfficeParts.h"
#include "backoffice/ProductItemDelegate.h"
#include "backoffice/ProductListModel.h"
#include "backoffice/ProductStore.h"
#include "backoffice/TfamImgSel.h"
#include "base/Messages.h"
#include "base/SaleMath.h"
#include "catalogue/Catalogue.h"
#include "ui/ConfirmPad.h"
#include "ui/FileDialog.h"
#include "ui/Frames.h"
#include "ui/StationHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using BackOfficeParts::button;
using BackOfficeParts::fieldLabel;
using BackOfficeParts::kTouch;
using BackOfficeParts::lineEdit;

// m_classes is used here, not created: reloading, tree filling and the classesLoaded signal all
// come from it.
ProductsPage::ProductsPage(BackOfficeClasses* classes, QWidget* parent)
    : QWidget(parent), m_classes(classes) {
    setObjectName(u"tbSpGl"_s);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(12, 12, 12, 12);
    h->setSpacing(12);

    // The tree is built with two columns; only column 0, the name, stays visible, and each item's
    // code is read through kCodeRole.
    m_tvProCls = BackOfficeClasses::newTree(u"tvProCls"_s, this, 2);
    m_tvProCls->setMinimumWidth(170);
    // Narrow beside the list and the editor: names only; the chooser shows the codes.
    m_tvProCls->setHeaderHidden(true);
    m_tvProCls->setColumnHidden(1, true);
    h->addWidget(m_tvProCls, 2);

    auto* middle = new QVBoxLayout;
    auto* searchRow = new QHBoxLayout;
    m_edtSearch = lineEdit(u"edtSearch"_s, this);
    m_edtSearch->setPlaceholderText(u"条码,品名,拼音码"_s);
    auto* search = button(u"btnSearch"_s, u"查询"_s, this, u"primary"_s);
    searchRow->addWidget(m_edtSearch, 1);
    searchRow->addWidget(search);
    middle->addLayout(searchRow);
    // The model holds ProductStore::ListRow values; rows are handed to it whole by
    // loadProductList, and handlers read codes back from it by row number.
    m_proModel = new ProductListModel(this);
    m_lsbPro = new QListView(this);
    m_lsbPro->setObjectName(u"lsbPro"_s);
    m_lsbPro->setModel(m_proModel);
    m_lsbPro->setUniformItemSizes(true);
    m_lsbPro->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_lsbPro->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lsbPro->setSelectionMode(QAbstractItemView::SingleSelection);
    // Taps on a row and on its delete control arrive through this delegate's signals, connected
    // below, as model indexes whose row is passed on.
    auto* delegate = new ProductItemDelegate(m_lsbPro);
    m_lsbPro->setItemDelegate(delegate);
    middle->addWidget(m_lsbPro, 1);
    h->addLayout(middle, 4);
    // Stretch factors 2:4:3 split the width between tree, list and editor. buildEditor creates
    // every editor widget the handlers below use.
    h->addWidget(buildEditor(), 3);

    connect(m_tvProCls, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { tvProClsClickItem(item); });
    connect(delegate, &ProductItemDelegate::itemClicked, this,
            [this](const QModelIndex& i) { lsbProClickItem(i.row()); });
    connect(delegate, &ProductItemDelegate::deleteClicked, this,
            [this](const QModelIndex& i) { btnDelProClick(i.row()); });
    // The button and Enter in the search field run the same reload.
    connect(search, &QPushButton::clicked, this, &ProductsPage::btnSearchClick);
    connect(m_edtSearch, &QLineEdit::returnPressed, this, &ProductsPage::btnSearchClick);
    // Whichever page reads the classes, the chooser offers them.
    connect(m_classes, &BackOfficeClasses::classesLoaded, this, &ProductsPage::showClassChoices);
}

// Builds the editor panel and creates every editor member; it must run before any handler touches
// them. The scale tab is built inside it, after m_pgProEdit exists, because it is that tab's
// parent.
QWidget* ProductsPage::buildEditor() {
    auto* editor = new QWidget(this);
    editor->setObjectName(u"pnlProEdit"_s);
    editor->setProperty("role", u"panel"_s);
    editor->setAttribute(Qt::WA_StyledBackground);
    editor->setMinimumWidth(350); // two markdown periods side by side on the scale tab
    auto* ev = new QVBoxLayout(editor);
    ev->setSpacing(6);
    // The product on one tab, what a label scale keeps of it on another: both together would not
    // fit a 768-line screen.
    m_pgProEdit = new QTabWidget(editor);
    m_pgProEdit->setObjectName(u"pgProEdit"_s);
    m_pgProEdit->setDocumentMode(true);
    m_tbProBasic = new QWidget(m_pgProEdit);
    m_tbProBasic->setObjectName(u"tbProBasic"_s);
    auto* bv = new QVBoxLayout(m_tbProBasic);
    bv->setContentsMargins(0, 8, 0, 0);
    bv->setSpacing(6);

    auto* picRow = new QHBoxLayout;
    m_imgPro = new QLabel(editor);
    m_imgPro->setObjectName(u"imgPro"_s);
    m_imgPro->setFixedSize(150, 150);
    m_imgPro->setAlignment(Qt::AlignCenter);
    m_imgPro->setFrameShape(QFrame::StyledPanel);
    m_imgPro->setProperty("role", u"hint"_s);
    // The button is a child of the picture label, laid over it 10 px from each side of the 150 px
    // width (10 + 130 + 10). showPicture shows it only while no picture source is set.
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
    bv->addLayout(picRow);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setVerticalSpacing(6);
    m_edtProId = lineEdit(u"edtProId"_s, editor);
    m_edtProName = lineEdit(u"edtProName"_s, editor);
    // The pattern limits typing to digits and dots; whether the text is a price is checked on
    // saving.
    m_edtProSalePrice = lineEdit(u"edtProSalePrice"_s, editor, u"[0-9.]*"_s);
    m_edtProCls = new QComboBox(editor);
    m_edtProCls->setObjectName(u"edtProCls"_s);
    // Editable so that setEditText can show a class text that is not among the entries, such as a
    // class set from the tree or from a product before the classes are offered. Its current text
    // is what classCodeOf reads for both the list filter and the saved class.
    m_edtProCls->setEditable(true);
    m_edtProCls->lineEdit()->setReadOnly(true); // chosen from the list; the program sets other texts
    m_edtProCls->setInsertPolicy(QComboBox::NoInsert);
    m_edtProCls->setMinimumHeight(kTouch);
    m_edtProAscDesc = lineEdit(u"edtProAscDesc"_s, editor, u"\\d*"_s);
    m_edtProUnit = new QComboBox(editor);
    m_edtProUnit->setObjectName(u"edtProUnit"_s);
    // The clerk may type a unit; NoInsert keeps typed units out of the entries, which showUnit
    // rebuilds for each product.
    m_edtProUnit->setEditable(true);
    m_edtProUnit->setInsertPolicy(QComboBox::NoInsert);
    m_edtProUnit->setMinimumHeight(kTouch);
    // The editor starts as a new product with the first offered unit.
    showUnit(offeredUnits().first());
    form->addRow(fieldLabel(u"商品条码"_s, editor), m_edtProId);
    form->addRow(fieldLabel(u"商品名称"_s, editor), m_edtProName);
    form->addRow(fieldLabel(u"零售价格"_s, editor), m_edtProSalePrice);
    form->addRow(fieldLabel(u"所属分类"_s, editor), m_edtProCls);
    form->addRow(fieldLabel(u"显示排序"_s, editor), m_edtProAscDesc);
    form->addRow(fieldLabel(u"商品单位"_s, editor), m_edtProUnit);
    // 常用: pinned to the sales screen's first class (taken with 保存编辑); its place moves at once.
    auto* favRow = new QHBoxLayout;
    m_chkProFav = new QCheckBox(u"放入销售页“常用”"_s, editor);
    m_chkProFav->setObjectName(u"chkProFav"_s);
    m_chkProFav->setMinimumHeight(kTouch);
    m_lblProFav = new QLabel(editor);
    m_lblProFav->setObjectName(u"lblProFav"_s);
    m_lblProFav->setProperty("role", u"hint"_s);
    m_btnFavUp = button(u"btnFavUp"_s, u"前移"_s, editor);
    m_btnFavDown = button(u"btnFavDown"_s, u"后移"_s, editor);
    favRow->addWidget(m_chkProFav);
    favRow->addWidget(m_lblProFav, 1);
    favRow->addWidget(m_btnFavUp);
    favRow->addWidget(m_btnFavDown);
    form->addRow(fieldLabel(u"常用"_s, editor), favRow);
    bv->addLayout(form);
    bv->addStretch(1);
    m_pgProEdit->addTab(m_tbProBasic, u"基本信息"_s);
    m_pgProEdit->addTab(buildScaleFields(), u"标签秤"_s);
    ev->addWidget(m_pgProEdit, 1);
    auto* actions = new QHBoxLayout;
    auto* addPro = button(u"btnAddPro"_s, u"继续新增"_s, editor);
    auto* savePro = button(u"btnSavePro"_s, u"保存编辑"_s, editor, u"primary"_s);
    actions->addWidget(addPro);
    actions->addWidget(savePro);
    ev->addLayout(actions);

    connect(addPro, &QPushButton::clicked, this, &ProductsPage::btnAddProClick);
    connect(savePro, &QPushButton::clicked, this, &ProductsPage::btnSaveProClick);
    connect(m_btnAddImg, &QPushButton::clicked, this, &ProductsPage::btnAddImgClick);
    connect(delImg, &QPushButton::clicked, this, &ProductsPage::btnDelImgClick);
    connect(openImg, &QPushButton::clicked, this, &ProductsPage::btnOpenImgClick);
    connect(cloudImg, &QPushButton::clicked, this, &ProductsPage::btnCloudImgClick);
    connect(m_btnFavUp, &QPushButton::clicked, this, [this] { moveFavourite(-1); });
    connect(m_btnFavDown, &QPushButton::clicked, this, [this] { moveFavourite(+1); });
    // Starts unpinned: box clear, no place shown, move buttons disabled.
    showFavourite({});
    return editor;
}

// Builds the label-scale tab as a grid of four columns: labels in columns 0 and 2, fields in 1 and
// 3.
QWidget* ProductsPage::buildScaleFields() {
    m_tbProScale = new QWidget(m_pgProEdit);
    m_tbProScale->setObjectName(u"tbProScale"_s);
    auto* grid = new QGridLayout(m_tbProScale);
    grid->setContentsMargins(0, 8, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    QWidget* tab = m_tbProScale;
    // Digits only; the range is checked on saving, where a wrong number is said in words.
    m_edtProItemCode = lineEdit(u"edtProItemCode"_s, tab, u"\\d*"_s);
    m_edtProTare = lineEdit(u"edtProTare"_s, tab, u"\\d*"_s);
    m_edtProShelfDays = lineEdit(u"edtProShelfDays"_s, tab, u"\\d*"_s);
    m_edtProLabelNo = lineEdit(u"edtProLabelNo"_s, tab, u"\\d*"_s);
    m_edtProItemCode->setPlaceholderText(u"最多7位数字"_s);
    m_edtProLabelNo->setPlaceholderText(u"0 预包装"_s);
    auto* designLabel = button(u"btnDesignLabel"_s, u"设计标签"_s, tab);
    m_cbbProMarkdown = new QComboBox(tab);
    m_cbbProMarkdown->setObjectName(u"cbbProMarkdown"_s);
    m_cbbProMarkdown->addItems({u"不打折"_s, u"定时打折，不可改价"_s, u"定时打折，可改价"_s});
    m_cbbProMarkdown->setMinimumHeight(kTouch);
    m_cbbProMarkdown->setMinimumContentsLength(6);
    m_cbbProMarkdown->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // One field per markdown period; names, placeholders and tooltips count from 1.
    for (size_t i = 0; i < m_edtProPeriods.size(); ++i) {
        m_edtProPeriods[i] = lineEdit(u"edtProPeriod%1"_s.arg(i + 1), tab);
        m_edtProPeriods[i]->setPlaceholderText(u"时段%1"_s.arg(i + 1));
        m_edtProPeriods[i]->setToolTip(
            u"打折时段%1：开始时-结束时 折扣%，如 17-20 30% 即 17 点到 20 点打 7 折"_s.arg(i + 1));
    }
    m_edtProName2 = lineEdit(u"edtProName2"_s, tab);
    m_edtProName3 = lineEdit(u"edtProName3"_s, tab);
    m_lblProScaleInfo = new QLabel(tab);
    m_lblProScaleInfo->setObjectName(u"lblProScaleInfo"_s);
    m_lblProScaleInfo->setProperty("role", u"hint"_s);
    m_lblProScaleInfo->setWordWrap(true);

    // Every label on this tab is right-aligned beside its field.
    const auto label = [tab](const QString& text) {
        QLabel* l = fieldLabel(text, tab);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    // row is advanced after the last widget placed on each grid row.
    int row = 0;
    grid->addWidget(label(u"商品代码"_s), row, 0);
    grid->addWidget(m_edtProItemCode, row++, 1, 1, 3);
    grid->addWidget(label(u"皮重(克)"_s), row, 0);
    grid->addWidget(m_edtProTare, row, 1);
    grid->addWidget(label(u"保质期(天)"_s), row, 2);
    grid->addWidget(m_edtProShelfDays, row++, 3);
    grid->addWidget(label(u"标签号"_s), row, 0);
    grid->addWidget(m_edtProLabelNo, row, 1);
    grid->addWidget(designLabel, row++, 2, 1, 2);
    grid->addWidget(label(u"改价方式"_s), row, 0);
    grid->addWidget(m_cbbProMarkdown, row++, 1, 1, 3);
    grid->addWidget(label(u"打折时段"_s), row, 0);
    // Two periods a row, each as wide as the other, whatever the labels above make of the columns.
    for (size_t i = 0; i < m_edtProPeriods.size(); i += 2) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(6);
        pair->addWidget(m_edtProPeriods[i], 1);
        pair->addWidget(m_edtProPeriods[i + 1], 1);
        grid->addLayout(pair, row++, 1, 1, 3);
    }
    auto* periodHint = new QLabel(u"时段写作“17-20 30%”：17 点至 20 点减价 30%"_s, tab);
    periodHint->setProperty("role", u"hint"_s);
    periodHint->setWordWrap(true);
    grid->addWidget(periodHint, row++, 1, 1, 3);
    grid->addWidget(label(u"名称2"_s), row, 0);
    grid->addWidget(m_edtProName2, row++, 1, 1, 3);
    grid->addWidget(label(u"名称3"_s), row, 0);
    grid->addWidget(m_edtProName3, row++, 1, 1, 3);
    // The shown-only fields span all four columns under the editable ones.
    grid->addWidget(m_lblProScaleInfo, row++, 0, 1, 4);
    // The row after the last takes any spare height; columns 1 and 3 share spare width equally.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // Fills the tab with the empty state, the info label showing its none-values.
    showPluFields({});

    connect(designLabel, &QPushButton::clicked, this, &ProductsPage::btnDesignLabelClick);
    return m_tbProScale;
}

// --- classes and list ---------------------------------------------------------------------------

void ProductsPage::showClassChoices(const QList<ClassTree::ClassRow>& rows) {
    // The chooser keeps what it shows; only its entries are refreshed.
    const QString chooserText = m_edtProCls->currentText();
    // clear() also empties the edit text, which is why the text was taken before and is put back
    // after.
    m_edtProCls->clear();
    // Only classes whose code is longer than two characters are offered: "0101" is listed, "01" is
    // not.
    for (const ClassTree::ClassRow& r : rows)
        if (r.code.size() > 2)
            m_edtProCls->addItem(r.code + u'-' + r.name);
    // setEditText restores the text even when it is no longer among the entries.
    m_edtProCls->setEditText(chooserText);
}

// When reload fails, the tree, chooser and list keep what they showed.
void ProductsPage::loadClassTree() {
    if (!m_classes->reload())
        return;
    m_classes->fillTree(m_tvProCls);
    // With no classes the chooser text and the list stay as they were.
    QTreeWidgetItem* first = m_tvProCls->topLevelItem(0);
    if (!first)
        return;
    m_tvProCls->setCurrentItem(first);
    // The chooser gets "code-name" of the first class, e.g. "01-Fruit", and the list follows it.
    m_edtProCls->setEditText(first->data(0, BackOfficeClasses::kCodeRole).toString() + u'-' + first->text(0));
    loadProductList();
}

void ProductsPage::loadProductList() {
    // With a search text the search decides the rows; with an empty one the chooser's class and
    // its sub-classes do.
    try {
        m_proModel->setRows(ProductStore::loadList(m_edtSearch->text(),
                                                   ProductStore::classCodeOf(m_edtProCls->currentText())));
    } catch (const CatalogueError& e) {
        // On a catalogue error the list is emptied rather than left showing rows of an earlier
        // query.
        m_proModel->setRows({});
        fShowMsg(0, e.message());
    }
}

void ProductsPage::tvProClsClickItem(QTreeWidgetItem* item) {
    if (!item)
        return;
    // Code and name are trimmed before joining, so classCodeOf gets a clean code before the "-".
    m_edtProCls->setEditText(item->data(0, BackOfficeClasses::kCodeRole).toString().trimmed() + u'-' +
                             item->text(0).trimmed());
    loadProductList();
}

void ProductsPage::btnSearchClick() {
    loadProductList();
}

// Reloads the list and restores the scroll position; with a code, that product's row is selected
// and brought into view.
void ProductsPage::reloadListAt(const QString& code) {
    // The clerk's place in the list is kept: it stays scrolled where it was, and the product just
    // saved is selected and in view.
    const int scrolled = m_lsbPro->verticalScrollBar()->value();
    loadProductList();
    // Lays the rows out now, so the scroll bar's range fits the new rows before the old value is
    // set back instead of being cut to a stale range.
    m_lsbPro->doItemsLayout();
    m_lsbPro->verticalScrollBar()->setValue(scrolled);
    // An empty code, as after a delete, only restores the scroll position.
    if (code.isEmpty())
        return;
    // Linear search for the first row with this exact code; when none matches, nothing is
    // selected.
    for (int i = 0; i < m_proModel->rowCount(); ++i) {
        if (m_proModel->row(i).code != code)
            continue;
        const QModelIndex index = m_proModel->index(i);
        m_lsbPro->setCurrentIndex(index);
        m_lsbPro->scrollTo(index); // moves only when the row is out of view
        return;
    }
}

// --- one product ----------------------------------------------------------------------------------

void ProductsPage::lsbProClickItem(int row) {
    // The row number comes from the delegate; one outside the model is ignored.
    if (row < 0 || row >= m_proModel->rowCount())
        return;
    ProductStore::Product p;
    try {
        // False means the product no longer exists for this code, although it was listed.
        if (!ProductStore::loadProduct(m_proModel->row(row).code, p)) {
            fShowMsg(MsgRefusal, u"条码不存在"_s);
            return;
        }
    } catch (const CatalogueError& e) {
        fShowMsg(0, e.message());
        return;
    }
    // The chooser now shows the product's class, so a later empty search lists that class.
    m_edtProCls->setEditText(p.clsText);
    m_edtProId->setText(p.code);
    m_edtProName->setText(p.name);
    showUnit(p.unit);
    m_edtProSalePrice->setText(p.price);
    m_edtProAscDesc->setText(p.order);
    showPluFields(p.plu);
    showFavourite(p.code);

    // An empty path or a file that does not load clears picture and source, so the previous
    // product's picture never carries over into this one's save.
    const QString path = ProductPictures::pictureOfCode(p.code);
    ProductPictures::Picture picture;
    if (!path.isEmpty() && ProductPictures::load(path, picture)) {
        m_picture = std::move(picture);
        m_imgSource = path;
        showPicture();
    } else {
        clearPicture();
    }
}

// Rebuilds the unit entries and shows unit, adding it as an entry of its own when it is not among
// the offered units.
void ProductsPage::showUnit(const QString& unit) {
    // The units the station reckons with, and a product's own unit that is not among them (older
    // data, a download: "g", "千克", "KG") as an entry of its own while that product is edited, so
    // that it shows and saving the product keeps it.
    const QSignalBlocker block(m_edtProUnit);
    m_edtProUnit->clear();
    m_edtProUnit->addItems(offeredUnits());
    // An exact, case-sensitive match; e.g. "KG" not among the offered units is appended and
    // becomes the last index.
    int i = m_edtProUnit->findText(unit);
    // An empty unit adds no entry: the index stays -1, so nothing is selected and the edit text is
    // empty.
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

// Resets the editor to an empty new product on the basic tab, with the code field focused.
void ProductsPage::btnAddProClick() {
    // A new product gets one of the offered units: the last one chosen, if it is one.
    const QString unit = m_edtProUnit->currentText();
    // E.g. after a product with its own unit "KG", the new one falls back to the first offered
    // unit.
    showUnit(offeredUnits().contains(unit) ? unit : offeredUnits().first());
    clearPicture();
    m_edtProId->clear();
    m_edtProName->clear();
    m_edtProSalePrice->clear();
    // A new product's order starts at 99.
    m_edtProAscDesc->setText(u"99"_s);
    showPluFields({});
    showFavourite({});
    m_pgProEdit->setCurrentWidget(m_tbProBasic);
    m_edtProId->setFocus();
}

// Shows whether code is pinned and at what place; an empty code is treated as unpinned without
// asking the catalogue.
void ProductsPage::showFavourite(const QString& code) {
    const int place = code.isEmpty() ? 0 : ProductStore::favouritePlace(code);
    // m_favCode is set only for a pinned product, so the move buttons do nothing for an unpinned
    // one.
    m_favCode = place > 0 ? code : QString();
    m_chkProFav->setChecked(place > 0);
    m_lblProFav->setText(place > 0 ? u"第 %1 个"_s.arg(place) : QString());
    m_btnFavUp->setEnabled(place > 0);
    m_btnFavDown->setEnabled(place > 0);
}

// Moves the pinned product one place; e.g. from place 3, -1 asks for place 2. The place shown
// afterwards is read back from the catalogue, also after an error.
void ProductsPage::moveFavourite(int step) {
    if (m_favCode.isEmpty())
        return;
    const QString error = ProductStore::moveFavourite(m_favCode, step);
    if (!error.isEmpty())
        fShowMsg(MsgRefusal, u"常用设置失败："_s + error);
    showFavourite(m_favCode);
}

// Shows stored label-scale fields: the editable ones through pluEditOf, the shown-only ones in the
// info label.
void ProductsPage::showPluFields(const PluFields& f) {
    const ProductStore::PluEdit e = ProductStore::pluEditOf(f);
    m_edtProItemCode->setText(e.itemCode);
    m_edtProTare->setText(e.tareGrams);
    m_edtProShelfDays->setText(e.shelfDays);
    m_edtProLabelNo->setText(e.labelNo);
    // A markdown value outside the combo's entries, including NoMarkdown if negative, shows the
    // first entry.
    m_cbbProMarkdown->setCurrentIndex(e.markdown >= 0 && e.markdown < m_cbbProMarkdown->count() ? e.markdown
                                                                                                : 0);
    for (size_t i = 0; i < m_edtProPeriods.size(); ++i)
        m_edtProPeriods[i]->setText(e.periods[i]);
    m_edtProName2->setText(e.name2);
    m_edtProName3->setText(e.name3);
    // What the point-of-sale system decides and the page only shows.
    static const QString modes[] = {u"称重"_s, u"计数"_s, u"定重"_s};
    // Weighing modes 0-2 get their names; any other value is shown as its number, e.g. 5 as "5".
    const QString mode =
        f.weighMode >= 0 && f.weighMode < 3 ? modes[f.weighMode] : QString::number(f.weighMode);
    const auto orNone = [](const QString& t) { return t.isEmpty() ? u"无"_s : t; };
    m_lblProScaleInfo->setText(u"称重方式：%1　部门：%2　店名号：%3\n13位条码：%4"_s.arg(
        mode, orNone(f.department), orNone(f.storeNo), orNone(f.ean13)));
}

// Collects the scale fields exactly as typed; their range and format are checked by
// ProductStore::save.
ProductStore::PluEdit ProductsPage::pluEdit() const {
    ProductStore::PluEdit e;
    e.itemCode = m_edtProItemCode->text();
    e.tareGrams = m_edtProTare->text();
    e.shelfDays = m_edtProShelfDays->text();
    e.labelNo = m_edtProLabelNo->text();
    e.markdown = m_cbbProMarkdown->currentIndex();
    for (size_t i = 0; i < m_edtProPeriods.size(); ++i)
        e.periods[i] = m_edtProPeriods[i]->text();
    e.name2 = m_edtProName2->text();
    e.name3 = m_edtProName3->text();
    return e;
}

// Brings the field that save or the label check named into view and focus. period is used only
// with Field::Period.
void ProductsPage::focusField(ProductStore::Field field, int period) {
    using F = ProductStore::Field;
    QWidget* w = nullptr;
    switch (field) {
    case F::Code:
        w = m_edtProId;
        break;
    case F::Name:
        w = m_edtProName;
        break;
    case F::Price:
        w = m_edtProSalePrice;
        break;
    case F::Order:
        w = m_edtProAscDesc;
        break;
    case F::ItemCode:
        w = m_edtProItemCode;
        break;
    case F::Tare:
        w = m_edtProTare;
        break;
    case F::ShelfDays:
        w = m_edtProShelfDays;
        break;
    case F::LabelNo:
        w = m_edtProLabelNo;
        break;
    case F::Period:
        // Clamped to 0-3, so -1 focuses the first period and 7 the last.
        w = m_edtProPeriods[size_t(std::clamp(period, 0, 3))];
        break;
    case F::Name2:
        w = m_edtProName2;
        break;
    case F::Name3:
        w = m_edtProName3;
        break;
    // None moves neither the tab nor the focus.
    case F::None:
        return;
    }
    // The field at fault may be on the other tab: that tab is shown first.
    m_pgProEdit->setCurrentWidget(m_tbProScale->isAncestorOf(w) ? m_tbProScale : m_tbProBasic);
    w->setFocus();
}

// Saves the editor. Only when the row is saved are the pin, the picture, the scale fields and the
// list brought up to date; a refusal changes nothing but the focus.
void ProductsPage::btnSaveProClick() {
    // Aggregate order follows ProductStore::Fields: class code, code, name, price, unit, order,
    // scale edit. The unit is the combo's edit text, typed or chosen.
    const ProductStore::Fields fields{ProductStore::classCodeOf(m_edtProCls->currentText()),
                                      m_edtProId->text(),
                                      m_edtProName->text(),
                                      m_edtProSalePrice->text(),
                                      m_edtProUnit->currentText(),
                                      m_edtProAscDesc->text(),
                                      pluEdit()};
    // m_picture and m_imgSource are passed by reference and come back as what was stored, e.g. a
    // cloud URL replaced by the downloaded picture.
    const ProductStore::SaveOutcome out = ProductStore::save(fields, m_picture, m_imgSource);
    if (!out.rowSaved) {
        fShowMsg(MsgRefusal, out.message);
        focusField(out.focus, out.period);
        return;
    }
    // The pin goes with the saved row; a new pin goes last.
    const QString code = fields.code.trimmed();
    // The pin is written only when the check box differs from what the catalogue holds, so an
    // unchanged pin is not written again.
    if (m_chkProFav->isChecked() != (ProductStore::favouritePlace(code) > 0)) {
        const QString pinError = ProductStore::setFavourite(code, m_chkProFav->isChecked());
        if (!pinError.isEmpty())
            fShowMsg(MsgRefusal, u"常用设置失败："_s + pinError);
    }
    showFavourite(code);
    // Redraws the picture from what save left in m_picture and m_imgSource.
    showPicture();
    // The section shows what the catalogue now keeps for the code, the shown-only fields included.
    try {
        showPluFields(ProductStore::loadPluFields(fields.code));
    } catch (const CatalogueError&) {
        // The row was saved; what the section shows was saved with it.
    }
    reloadListAt(fields.code.trimmed());
    // A warning, such as a code that cannot go into the in-store barcode, is shown as a refusal
    // although the product was saved.
    fShowMsg(out.warning ? MsgRefusal : MsgToast, out.message);
}

// Asks before deleting the listed product; the deletion runs only on confirmation.
void ProductsPage::btnDelProClick(int row) {
    if (row < 0 || row >= m_proModel->rowCount())
        return;
    // A copy of the row is taken now, since the list may be reloaded while the pad is open.
    const ProductStore::ListRow product = m_proModel->row(row);
    ConfirmPad::ask(BackOfficeParts::hostWindow(this),
                    u"删除商品“%1”（%2）？"_s.arg(product.name, product.code), u"删除"_s,
                    [self = QPointer<ProductsPage>(this), code = product.code] {
                        if (self)
                            self->deleteProduct(code);
                    });
}

// On success the editor is reset to a new product and the list reloaded at the same scroll
// position; on error the editor stays as it was.
void ProductsPage::deleteProduct(const QString& code) {
    const QString error = ProductStore::removeProduct(code);
    if (!error.isEmpty()) {
        fShowMsg(MsgRefusal, error);
        return;
    }
    btnAddProClick();
    reloadListAt({});
}

// --- the product's picture ------------------------------------------------------------------------

void ProductsPage::showPicture() {
    if (m_picture.image.isNull()) {
        m_imgPro->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        m_imgPro->setText(m_imgSource.isEmpty() ? u"暂无图片"_s : u"保存时下载"_s);
    } else {
        m_imgPro->setAlignment(Qt::AlignCenter);
        // Scaled to 146 x 146 inside the label's frame, keeping proportions: e.g. 800 x 400
        // becomes 146 x 73.
        m_imgPro->setPixmap(QPixmap::fromImage(m_picture.image.scaled(
            m_imgPro->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    m_imgPro->setToolTip(m_imgSource);
    // With a source set the add button hides, and a tap on the label itself chooses another
    // picture through eventFilter.
    m_btnAddImg->setVisible(m_imgSource.isEmpty());
}

// Picture and source are always cleared together, so a source never stands for another product's
// image.
void ProductsPage::clearPicture() {
    m_picture = {};
    m_imgSource.clear();
    showPicture();
}

// Lets the clerk pick a local image; on success it replaces the picture waiting to be saved, and
// on failure the previous one stays.
void ProductsPage::btnAddImgClick() {
    const QString file =
        FileDialog::getOpenFileName(this, u"选择商品图片"_s,
                                    u"图片 (*.png *.jpg *.jpeg *.PNG *.JPG *.JPEG);;所有文件 (*)"_s)
            .trimmed();
    if (file.isEmpty())
        return;
    ProductPictures::Picture picture;
    if (!ProductPictures::load(file, picture)) {
        fShowMsg(MsgRefusal, u"请选择 JPG 或 PNG 格式图片"_s);
        return;
    }
    // The target is the picture folder plus the code typed now and the lower-case type: code
    // "6901234" with type "JPG" gives "6901234.jpg" there.
    m_imgSource = ProductPictures::folder() + m_edtProId->text().trimmed() + u'.' + picture.type.toLower();
    m_picture = std::move(picture);
    showPicture();
}

// Only a left-button release on the picture label while the add button is hidden opens the
// chooser; true keeps that event from going further.
bool ProductsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_imgPro && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !m_btnAddImg->isVisible()) {
        btnAddImgClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ProductsPage::btnDelImgClick() {
    // Only a file of the picture folder is ever removed.
    ProductPictures::remove(m_imgSource);
    clearPicture();
}

void ProductsPage::btnOpenImgClick() {
    FileDialog::openFolder(ProductPictures::folder());
}

// Opens the shared image-selection frame over the host window, then starts it with this page's
// option name.
void ProductsPage::btnCloudImgClick() {
    fShowFrame(famImgSel, BackOfficeParts::hostWindow(this));
    famImgSel->famImgSel_Int(u"famOption_ProImg"_s);
}

// Opens the label designer for the typed label number, creating its template first when the shop
// has none.
void ProductsPage::btnDesignLabelClick() {
    const std::optional<int> labelNo = ProductStore::labelNoOf(m_edtProLabelNo->text());
    // Checked before any file is touched: e.g. "100" is refused and the label field focused, which
    // brings its tab forward; an empty field counts as 0.
    if (!labelNo) {
        fShowMsg(MsgRefusal, ProductStore::labelNoRefusal());
        focusField(ProductStore::Field::LabelNo, -1);
        return;
    }
    const ProductStore::LabelTemplateFile file = ProductStore::labelTemplateToDesign(*labelNo);
    if (!file.error.isEmpty()) {
        fShowMsg(MsgRefusal, file.error);
        return;
    }
    // The new file is named after the number, e.g. label 5 gives 5.fr3.
    if (file.created)
        fShowMsg(MsgToast, u"标签号 %1 还没有格式，已按预包装.fr3 新建 %2.fr3"_s.arg(*labelNo).arg(*labelNo));
    // Without a station nothing is opened; the template name goes with the typed code and price,
    // both trimmed.
    if (station())
        station()->designLabel(ProductStore::labelTemplateName(*labelNo), m_edtProId->text().trimmed(),
                               m_edtProSalePrice->text().trimmed());
}

// Takes a picture from the cloud library: only the image is kept, and the URL becomes the source
// that save downloads from.
void ProductsPage::setCloudPicture(const QString& url, const QImage& image) {
    m_picture = {};
    m_picture.image = image;
    m_imgSource = url;
    showPicture();
}
