/*
 * Builds and runs the recognition sales screen. The left column holds the proposal, search and
 * class grids in two stacks above a class strip; the right column holds the readout, the
 * recognition and pre-packing keys, and a digit keypad. Readings enter through showReading, and a
 * weight change past the threshold sends a recognition request through the station. The answer
 * arrives in pFrmAiSelProShowPro, which fills the proposal and class grids. A tapped product is
 * sold through station()->sellProduct, handed to famProEdit in price-change mode, or counted into
 * a pre-packing run.
 */
#include "sales/TfamAI.h"
#include "base/StationSettings.h"

#include "base/AppFolder.h"
#include "base/Messages.h"
#include "base/SaleRequest.h"
#include "base/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "catalogue/SaleCatalogue.h"
#include "sales/ClassStrip.h"
#include "sales/LastLabelsStrip.h"
#include "sales/PictureCache.h"
#include "sales/ProductListView.h"
#include "sales/SaleProductDelegate.h"
#include "sales/SaleProductModel.h"
#include "sales/SaleReadout.h"
#include "sales/SaleRows.h"
#include "sales/SalesRules.h"
#include "sales/SalesWidgets.h"
#include "sales/SearchPanel.h"
#include "sales/TfamProEdit.h"
#include "ui/Frames.h"
#include "ui/KeyGrid.h"
#include "ui/Look.h"
#include "ui/StationHost.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

// Set by the constructor and cleared by the destructor only while it still points at that
// instance.
TfamAI* famAI = nullptr;

namespace {
// Products of this class code never send a learning request after printing.
const QString kSpecialOfferClass = u"0002"_s;
constexpr int kEntryHeight = 150;
constexpr int kWideEntryHeight = 200;

QString picturesFolder() {
    return fGetAppPath(u"KAVRIX/商品图片"_s);
}

// The setting is clamped to 4..8, and wide layouts use at least 5: a setting of 3 gives 4 narrow
// and 5 wide, and a setting of 10 gives 8 either way.
int productColumns(bool wide) {
    const int cols = std::clamp(settings().productColumns, 4, 8);
    return wide ? std::max(cols, 5) : cols;
}

// A page of the stack that holds one product grid, edge to edge.
ProductListView* listPage(const QString& pageName, const QString& listName, const char16_t* fallback,
                          QStackedWidget* stack, QWidget** pageOut) {
    // The page is parented to the stack and added to it, and it is also returned through pageOut,
    // so the caller can switch to it later.
    QWidget* p = namedWidget(pageName, stack);
    auto* layout = new QVBoxLayout(p);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new ProductListView(listName, p);
    // Each grid gets the pictures folder and its own fallback picture name.
    list->products()->setPictureSource(picturesFolder(), QString::fromUtf16(fallback));
    layout->addWidget(list);
    stack->addWidget(p);
    *pageOut = p;
    return list;
}
} // namespace

TfamAI::TfamAI(QWidget* parent) : QWidget(parent) {
    setObjectName(u"famAI"_s);
    setAttribute(Qt::WA_StyledBackground);
    // buildUi runs first because m_pgPro, m_pgMain and their pages exist only afterwards.
    buildUi();
    m_pgPro->setCurrentWidget(m_tbEmpty);
    m_pgMain->setCurrentWidget(m_tbClsPro);
    // Registered only after buildUi, so anything that reaches the screen through famAI or the
    // weight display finds every widget built.
    famAI = this;
    setWeightDisplay(this);
    if (settings().recognition && station()) {
        station()->pStartAiServer(true);
        station()->pReceiveAiData(true);
    }
}

TfamAI::~TfamAI() {
    // Each registration is undone only while it still points here, so a registration made by a
    // newer instance stays in place.
    if (weightDisplay() == this)
        setWeightDisplay(nullptr);
    if (famAI == this)
        famAI = nullptr;
}

// --- construction -----------------------------------------------------------------------------

void TfamAI::buildUi() {
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_pnlDimLeft = namedWidget(u"pnlDimLeft"_s, this);
    // A starting width only; applyLayout sets 76 for wide layouts and 64 otherwise.
    m_pnlDimLeft->setFixedWidth(64);
    auto* dimLayout = new QVBoxLayout(m_pnlDimLeft);
    dimLayout->setContentsMargins(6, 8, 6, 8);
    m_btnMore = new QPushButton(m_pnlDimLeft);
    m_btnMore->setObjectName(u"btnMore"_s);
    m_btnMore->setIcon(stationIcon(u"more"_s));
    m_btnMore->setIconSize({30, 30});
    m_btnMore->setFixedSize(52, 52);
    m_btnMore->setFocusPolicy(Qt::NoFocus);
    dimLayout->addWidget(m_btnMore);
    dimLayout->addStretch(1);
    root->addWidget(m_pnlDimLeft);

    // The left column takes all spare width (stretch 1). The right column has a fixed width that
    // applyLayout sets to a third of the screen.
    root->addWidget(buildLeft(), 1);
    root->addWidget(buildRight());

    connect(m_btnMore, &QPushButton::clicked, this, &TfamAI::btnMoreClick);
}

QWidget* TfamAI::buildLeft() {
    auto* left = namedWidget(u"pnlLeft"_s, this);
    auto* v = new QVBoxLayout(left);
    v->setContentsMargins(4, 8, 8, 8);
    v->setSpacing(6);

    m_pnlTitle = roleLabel(u"pnlTitle"_s, u"请点击您要打印的商品"_s, "pageTitle", left);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(m_pnlTitle);
    m_lastLabels = new LastLabelsStrip(this, left);
    titleRow->addWidget(m_lastLabels, 1);
    v->addLayout(titleRow);

    m_pgPro = new QStackedWidget(left);
    m_pgPro->setObjectName(u"pgPro"_s);

    m_tbEmpty = namedWidget(u"tbEmpty"_s, m_pgPro);
    m_tbEmpty->setProperty("role", u"panel"_s);
    m_tbEmpty->setAttribute(Qt::WA_StyledBackground);
    auto* emptyLayout = new QVBoxLayout(m_tbEmpty);
    auto* imgEmpty = new QLabel(m_tbEmpty);
    imgEmpty->setObjectName(u"imgEmpty"_s);
    imgEmpty->setPixmap(stationIcon(u"recognise"_s).pixmap(96, 96));
    imgEmpty->setAlignment(Qt::AlignCenter);
    QLabel* lblEmpty =
        roleLabel(u"lblEmpty"_s, u"请将物品放置在称盘上，将自动为您识别~"_s, "hint", m_tbEmpty);
    lblEmpty->setAlignment(Qt::AlignCenter);
    lblEmpty->setWordWrap(true);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(imgEmpty);
    emptyLayout->addWidget(lblEmpty);
    emptyLayout->addStretch(1);
    m_pgPro->addWidget(m_tbEmpty);

    m_lvSbPro =
        listPage(u"tbSbResult"_s, u"lvSbPro"_s, SalesRules::kProposalFallback, m_pgPro, &m_tbSbResult);
    m_tbSbResult->setWindowTitle(u"识别结果"_s);
    m_lvSbPro->setColumns(3);
    m_lvSbPro->setEntryHeight(0);
    m_lvSbPro->setEntrySpacing(14);
    m_lvSearchPro = listPage(u"tbSearchResult"_s, u"lvSearchPro"_s, SalesRules::kListFallback, m_pgPro,
                             &m_tbSearchResult);
    m_lvSearchPro->setColumns(4);
    m_lvSearchPro->setEntryHeight(kEntryHeight);
    // The proposal stack and the bottom part share the column's height in the ratio 42 to 58.
    v->addWidget(m_pgPro, 42);

    m_pnlLeftBottom = namedWidget(u"pnlLeftBottom"_s, left);
    auto* bottom = new QVBoxLayout(m_pnlLeftBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(6);
    auto* strip = new QHBoxLayout;
    strip->setSpacing(6);
    m_lsbBigCls = new ClassStrip(m_pnlLeftBottom);
    strip->addWidget(m_lsbBigCls, 1);
    m_btnSearch = new QPushButton(m_pnlLeftBottom);
    m_btnSearch->setObjectName(u"btnSearch"_s);
    m_btnSearch->setProperty("role", u"nav"_s);
    m_btnSearch->setCheckable(true);
    m_btnSearch->setFocusPolicy(Qt::NoFocus);
    m_btnSearch->setIconSize({28, 28});
    m_btnSearch->setMinimumSize(120, 52);
    strip->addWidget(m_btnSearch);
    bottom->addLayout(strip);

    m_pgMain = new QStackedWidget(m_pnlLeftBottom);
    m_pgMain->setObjectName(u"pgMain"_s);
    m_lvClsPro = listPage(u"tbClsPro"_s, u"lvClsPro"_s, SalesRules::kListFallback, m_pgMain, &m_tbClsPro);
    m_lvClsPro->setColumns(4);
    m_lvClsPro->setEntryHeight(kEntryHeight);
    m_search = new SearchPanel(m_pgMain);
    m_pgMain->addWidget(m_search);
    bottom->addWidget(m_pgMain, 1);
    v->addWidget(m_pnlLeftBottom, 58);
    // A tapped last label offers its actions over the top of the proposals.
    m_lastLabels->setActionsArea(m_pgPro);

    // Sets the search button's icon, text and checked state from m_searchMode before any click.
    showSearchIcon();

    // Each grid's click reaches productTapped together with its own list, which decides the source
    // of the sale.
    connect(m_lvSbPro, &QListView::clicked, this, &TfamAI::lvSbProClickItem);
    connect(m_lvClsPro, &QListView::clicked, this, &TfamAI::lvClsProClickItem);
    connect(m_lvSearchPro, &QListView::clicked, this, &TfamAI::lvSearchProClickItem);
    connect(m_lsbBigCls, &QListWidget::itemClicked, this, &TfamAI::lsbBigClsClickItem);
    connect(m_btnSearch, &QPushButton::clicked, this, &TfamAI::btnSearchClick);
    connect(m_search, &SearchPanel::textChanged, this, &TfamAI::edtSrChangeTracking);
    return left;
}

QWidget* TfamAI::buildRight() {
    m_pnlRight = namedWidget(u"pnlRight"_s, this);
    m_pnlRight->setFixedWidth(341);
    auto* v = new QVBoxLayout(m_pnlRight);
    v->setContentsMargins(4, 8, 10, 8);
    v->setSpacing(8);

    m_readout = new SaleReadout(m_pnlRight);
    // The figures keep their height; the keypad gives way to the pre-packing line.
    m_readout->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    v->addWidget(m_readout);

    m_btnSb = new QPushButton(u"重新识别"_s, m_pnlRight);
    m_btnSb->setObjectName(u"btnSb"_s);
    m_btnSb->setProperty("role", u"primary"_s);
    m_btnSb->setFocusPolicy(Qt::NoFocus);
    m_btnSb->setMinimumHeight(56);
    // 预包装模式 beside it: on, the run's line stands where the hint stands.
    m_btnYbz = new QPushButton(u"预包装模式"_s, m_pnlRight);
    m_btnYbz->setObjectName(u"btnYbz"_s);
    m_btnYbz->setProperty("role", u"nav"_s);
    m_btnYbz->setCheckable(true);
    m_btnYbz->setFocusPolicy(Qt::NoFocus);
    m_btnYbz->setMinimumHeight(56);
    auto* keysRow = new QHBoxLayout;
    keysRow->setSpacing(8);
    keysRow->addWidget(m_btnSb, 1);
    keysRow->addWidget(m_btnYbz, 1);
    v->addLayout(keysRow);

    m_lvNum = new KeyGrid(
        u"lvNum"_s,
        {u"7"_s, u"8"_s, u"9"_s, u"4"_s, u"5"_s, u"6"_s, u"1"_s, u"2"_s, u"3"_s, u"0"_s, u"00"_s, u"."_s}, 3,
        m_pnlRight);
    v->addWidget(m_lvNum, 1);

    m_lblHint = roleLabel(u"lblHint"_s, u"放上商品自动识别；找不到时点分类或搜索"_s, "hint", m_pnlRight);
    m_lblHint->setAlignment(Qt::AlignCenter);
    m_lblHint->setWordWrap(true);
    v->addWidget(m_lblHint);
    m_lblYbz = roleLabel(u"lblYbz"_s, QString(), "prepackLine", m_pnlRight);
    m_lblYbz->setAlignment(Qt::AlignCenter);
    m_lblYbz->setWordWrap(true);
    m_lblYbz->setVisible(false);
    v->addWidget(m_lblYbz);

    // weightChanged drives recognition through followWeight; the readout's zero and tare keys are
    // served by the station.
    connect(m_readout, &SaleReadout::weightChanged, this, &TfamAI::followWeight);
    connect(m_readout, &SaleReadout::zeroRequested, this, &TfamAI::btnZlClick);
    connect(m_readout, &SaleReadout::tareRequested, this, &TfamAI::btnQpClick);
    // toggled, not clicked, so a setChecked made inside setPrepackMode also comes back into
    // setPrepackMode.
    connect(m_btnYbz, &QPushButton::toggled, this, &TfamAI::setPrepackMode);
    connect(m_readout, &SaleReadout::figuresShown, this, &TfamAI::figuresShown);
    connect(m_btnSb, &QPushButton::clicked, this, &TfamAI::btnSbClick);
    connect(m_lvNum, &KeyGrid::keyClicked, this, &TfamAI::lvNumClickItem);
    return m_pnlRight;
}

// --- interface --------------------------------------------------------------------------------

void TfamAI::famAIInt() {
    // The layout comes first, so the grids have their columns before they are filled.
    applyLayout();
    // A start-up cut short by a missing catalogue has said so once already.
    if (!station() || !station()->startupCutShort()) {
        pFillClsList();
        fillLastLabels();
    }
}

void TfamAI::fillLastLabels() {
    m_lastLabels->refill();
}

void TfamAI::applyLayout() {
    QWidget* host = station() && station()->hostWindow() ? station()->hostWindow() : window();
    // Before the screen is shown its own width may be zero, so the width of the host window is
    // used instead.
    const int width = isVisible() && this->width() > 0 ? this->width() : host->width();
    // A 1920-pixel width gives a 640-pixel right column and the wide layout; 1280 gives 426 and
    // the narrow layout.
    m_pnlRight->setFixedWidth(width / 3);
    m_wide = width > 1600;
    m_lvSbPro->setEntrySpacing(m_wide ? 60 : 14);
    for (ProductListView* list : {m_lvClsPro, m_lvSearchPro}) {
        list->setColumns(productColumns(m_wide));
        list->setEntryHeight(m_wide ? kWideEntryHeight + 8 : kEntryHeight);
    }
    m_lvClsPro->setEntrySpacing(m_wide ? 8 : 6);
    m_pnlLeftBottom->setMinimumHeight(m_wide ? 10 : 0);
    m_btnSb->setMinimumHeight(m_wide ? 72 : 56);
    m_pnlDimLeft->setFixedWidth(m_wide ? 76 : 64);
    m_readout->applyLayout(m_wide);
    // The property is set, and the whole tree repolished, only when wide changes or was never set,
    // so a resize that keeps the layout class does not repolish every widget.
    if (property("wide").toBool() != m_wide || !property("wide").isValid()) {
        setProperty("wide", m_wide);
        repolishTree(this);
    }
}

void TfamAI::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The first show does nothing more. Every later show lays the screen out again and reloads the
    // catalogue through backToFront.
    if (!m_shownBefore) {
        m_shownBefore = true;
        return; // the first show is followed by famAIInt
    }
    backToFront();
}

void TfamAI::backToFront() {
    applyLayout();
    reloadCatalogue();
}

void TfamAI::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Resizes that come before the first show are ignored; famAIInt lays the screen out
    // afterwards.
    if (m_shownBefore)
        applyLayout();
}

void TfamAI::reloadCatalogue() {
    // A start-up cut short has no catalogue to reload.
    if (station() && station()->startupCutShort())
        return;
    // The class strip, keeping the chosen class where it still exists.
    const QListWidgetItem* current = m_lsbBigCls->currentItem();
    // "更多结果" held proposals, which are asked for again below: start from the first class.
    QString chosen = ClassStrip::classCode(current);
    if (chosen == u"0"_s)
        chosen.clear();
    pFillClsList();
    // With no kept class the strip stays where pFillClsList left it, which is item 1 after a
    // successful refill.
    if (QListWidgetItem* again = m_lsbBigCls->findClass(chosen)) {
        m_lsbBigCls->setCurrentItem(again);
        lsbBigClsClickItem(again);
    }
    // In search mode the search grid is refilled with the current query.
    if (m_searchMode == 1)
        pFillProList(u"00"_s, m_lvSearchPro);
    // Proposals may name products that are gone: ask again for what lies on the pan.
    m_lvSbPro->products()->clear();
    // The proposal price goes with the proposals, and pvWeightWdValue is reset so that the next
    // followWeight asks again.
    m_readout->setPrice(Fixed());
    pvWeightWdValue = Fixed();
    if (m_pgPro->currentWidget() == m_tbSbResult)
        m_pgPro->setCurrentWidget(m_tbEmpty);
    // Only a loaded pan with recognition switched on asks again at once.
    if (weightKg() > Fixed() && settings().recognition)
        followWeight();
    fillLastLabels();
}

void TfamAI::showReading(const WeightReading& reading) {
    m_readout->showReading(reading);
    // The readout is updated first, and that can already request recognition through
    // weightChanged; pre-packing then looks at the same reading.
    followPrepack(reading);
}

QString TfamAI::firstSearchProductCode() const {
    const SaleProductModel* m = m_lvSearchPro->products();
    return m->rowCount() > 0 ? m->entry(0).detail : QString();
}

QString TfamAI::firstListedProductCode() const {
    const QString code = firstSearchProductCode().trimmed();
    const SaleProductModel* m = m_lvClsPro->products();
    // The first search result wins. The class grid's first code is used only when the search grid
    // yields an empty code, and an empty string comes back when both grids are empty.
    return !code.isEmpty() || m->rowCount() == 0 ? code : m->entry(0).detail.trimmed();
}

ShownFigures TfamAI::shownFigures() const {
    return m_readout->shownFigures();
}

QString TfamAI::weightText() const {
    return m_readout->weightText();
}
QString TfamAI::priceText() const {
    return m_readout->priceText();
}
Fixed TfamAI::weightKg() const {
    return m_readout->weightKg();
}
Fixed TfamAI::priceKg() const {
    return m_readout->priceKg();
}
bool TfamAI::priceChangeMode() const {
    return m_readout->priceChangeMode();
}

// --- weighing and recognition -----------------------------------------------------------------

void TfamAI::followWeight() {
    const Fixed w = weightKg();
    // An open price editor follows every weight change as well.
    if (famProEdit && famProEdit->isVisible())
        famProEdit->followScale(w);
    // An empty pan resets the threshold base to zero and releases held lists, so the next
    // placement asks for recognition.
    if (w <= Fixed()) {
        pvWeightWdValue = Fixed();
        m_holdLists = false;
        m_pgPro->setCurrentWidget(m_tbEmpty);
        if (m_sbFromClass) { // stand-ins for proposals go with the goods
            m_lvSbPro->products()->clear();
            m_sbFromClass = false;
        }
        const QList<QListWidgetItem*> sel = m_lsbBigCls->selectedItems();
        // Row 0 of the strip holds the proposals beyond the first three, so its grid is emptied
        // too; any other class keeps its products.
        if (!sel.isEmpty() && m_lsbBigCls->row(sel.first()) == 0)
            m_lvClsPro->products()->clear();
        return;
    }
    // After a request at 0.500 kg, a reading of 0.503 stays quiet, while 0.510 sends the next
    // request and becomes the new base.
    if (SalesRules::weightTriggersRecognition(w, pvWeightWdValue)) {
        pvWeightWdValue = w;
        m_holdLists = false;
        btnSbClick();
    }
}

void TfamAI::btnSbClick() {
    m_holdLists = false; // the clerk asks again
    if (settings().recognition) {
        if (station()) {
            // The scale's word that goods lie there comes first: pale goods that barely differ
            // from the pan are then looked for harder. A service that does not know the word
            // answers it with an error and an empty data3, which the lists ignore.
            // When the service is not running the clerk has been told so once already.
            const Fixed w = weightKg();
            // A 服务已断开 reply to the weight message ends the call before the 识别 request is sent.
            if (w > Fixed() && station()->fSendAi(u"称重"_s, w.toGeneral(), {}, {}) == u"服务已断开"_s)
                return;
            station()->fSendAi(u"识别"_s, {}, {}, {});
        }
    } else {
        fShowMsg(0, u"未开启AI识别功能"_s);
    }
}

void TfamAI::pFrmAiSelProShowPro(const QString& jsonStr) {
    // While the clerk's last sale holds the grids, a late answer is dropped whole.
    if (m_holdLists)
        return;
    // Any earlier price is cleared before the answer is read, so a reply without a usable first
    // item leaves no price behind.
    m_readout->setPrice(Fixed());
    if (weightKg() <= Fixed()) {
        m_pgPro->setCurrentWidget(m_tbEmpty);
        return; // the goods were taken off before the answer came
    }
    m_sbFromClass = false;
    m_pgPro->setCurrentWidget(m_tbSbResult);
    // Row 0 of the class strip is selected, because the class grid below is about to hold the
    // remaining proposals.
    if (m_lsbBigCls->count() > 0)
        m_lsbBigCls->setCurrentRow(0);
    m_lvSbPro->products()->clear();
    m_lvClsPro->products()->clear();

    const SalesRules::ProposalReply reply = SalesRules::readProposals(jsonStr);
    // A reply that is not a JSON array leaves both grids empty on the proposal page.
    if (reply.kind == SalesRules::ProposalReply::Kind::NotJson)
        return;
    if (reply.kind == SalesRules::ProposalReply::Kind::EmptyArray) {
        showClassForNoProposal();
        return;
    }
    QList<ProductEntry> top;
    QList<ProductEntry> rest;
    try {
        SaleCatalogue catalogue;
        // Unknown codes are skipped but keep their positions. Positions 0, 2 and 4 with 2 unknown
        // give top [0] and rest [4], and only position 0 sets the price.
        for (const auto& item : reply.items) {
            std::optional<SaleProduct> row = catalogue.productForSale(item.code);
            if (!row)
                continue;
            if (item.position == 0)
                m_readout->setPrice(Fixed::fromText(row->price), row->unit);
            (item.position < 3 ? top : rest).append(productEntry(std::move(*row)));
        }
    } catch (const CatalogueError& e) {
        // A catalogue fault still lets the grids show what was read before it.
        fShowMsg(0, e.message());
    }
    // Both grids are replaced even when empty, so no earlier proposal survives a new answer.
    m_lvSbPro->products()->setEntries(top);
    m_lvClsPro->products()->setEntries(rest);
}

// --- choosing a product -----------------------------------------------------------------------

void TfamAI::lvSbProClickItem(const QModelIndex& index) {
    productTapped(m_lvSbPro, index);
}
void TfamAI::lvClsProClickItem(const QModelIndex& index) {
    productTapped(m_lvClsPro, index);
}
void TfamAI::lvSearchProClickItem(const QModelIndex& index) {
    productTapped(m_lvSearchPro, index);
}

void TfamAI::productTapped(ProductListView* list, const QModelIndex& index) {
    if (!index.isValid() || index.row() >= list->products()->rowCount())
        return;
    // A copy: printing may refill the list this entry came from.
    const ProductEntry e = list->products()->entry(index.row());
    const QString code = e.detail.trimmed();
    const QString name = e.caption.trimmed();
    // The tapped product's own price, never the one the screen shows for another.
    const Fixed ownPrice = Fixed::fromText(e.detail1);

    // In price-change mode the product goes to the editor with its own price, the current weight
    // and its unit, and nothing is sold.
    if (priceChangeMode()) {
        QWidget* host = station() && station()->hostWindow() ? station()->hostWindow() : window();
        fShowFrame(famProEdit, host);
        famProEdit->takeOver(code, name, ownPrice, weightKg(), e.unit);
        famProEdit->famProEditInt();
        return;
    }
    if (!station())
        return;

    SaleRequest request;
    request.proId = code;
    // Source and rank follow the grid: the second proposal tile has rank 2, and the first entry of
    // the class grid under row 0 has rank 4. Entries copied by showClassForNoProposal are sold as
    // list.
    if (list == m_lvSbPro && !m_sbFromClass) {
        request.source = u"proposal"_s;
        request.rank = index.row() + 1;
    } else if (list == m_lvSearchPro) {
        request.source = u"search"_s;
    } else if (m_lsbBigCls->currentRow() == 0 && !m_sbFromClass) {
        // Proposals beyond the first three are listed below them.
        request.source = u"proposal"_s;
        request.rank = index.row() + 4;
    } else {
        request.source = u"list"_s;
    }
    // Without a scale there is no reading: the screen's weight (0 unless typed) is all there is.
    request.weightKg = weightKg();
    if (prepackMode()) {
        prepackTapped(e, request);
        return;
    }
    // The readout shows the tapped product's own price during the sale and is cleared again
    // afterwards.
    m_readout->setPrice(ownPrice, e.unit);
    const SaleResult result = station()->sellProduct(request);
    // Only a label that left the printer teaches the recognition what lay on the pan.
    if (result.printed && settings().recognition && e.detail6.trimmed() != kSpecialOfferClass)
        station()->fSendAi(u"识别学习"_s, code, name, {});
    // A row below zero waits beside the journal; the strip shows it all the same.
    if (result.journalId != 0)
        fillLastLabels();
    // What the clerk saw stays until the clerk acts or the weight changes: a late answer of the
    // recognition must not put another product under the finger.
    if (result.printed || !result.message.isEmpty())
        m_holdLists = true;
    m_readout->setPrice(Fixed());
    // A sale made from the search page empties the box for the next search.
    if (m_pgMain->currentWidget() == m_search)
        m_search->clearInput();
}

void TfamAI::btnZlClick() {
    if (station())
        station()->sensorTare();
}

void TfamAI::btnQpClick() {
    if (!station())
        return;
    // A non-empty text from takeTare is a refusal shown to the clerk; an empty text means the tare
    // was taken.
    const QString refusal = station()->takeTare();
    if (!refusal.isEmpty())
        fShowMsg(MsgRefusal, refusal);
}

// --- pre-packing --------------------------------------------------------------------------------

bool TfamAI::prepackMode() const {
    return m_btnYbz->isChecked();
}

void TfamAI::setPrepackMode(bool on) {
    // When the state differs from the button, only the button is set here; its toggled signal
    // re-enters with a matching state and does the work once.
    if (m_btnYbz->isChecked() != on) {
        m_btnYbz->setChecked(on); // toggled comes back here
        return;
    }
    // Leaving the mode, or entering it, starts from no run.
    m_run = PrepackRun();
    // While the mode is on, the run line replaces the hint.
    m_lblYbz->setVisible(on);
    m_lblHint->setVisible(!on);
    showPrepackLine();
}

QString TfamAI::prepackLine() const {
    return m_lblYbz->text();
}

void TfamAI::showPrepackLine() {
    // No product chosen yet, so the line asks for one.
    if (m_run.code.isEmpty()) {
        m_lblYbz->setText(u"请在空称盘时点选本批商品"_s);
        return;
    }
    // Three labels totalling 12.5 show as the product name over "已打印 3 张，合计 12.50元".
    m_lblYbz->setText(m_run.name + u'\n' +
                      u"已打印 %1 张，合计 %2元"_s.arg(m_run.labels).arg(m_run.total.format(u"0.00")));
}

void TfamAI::prepackTapped(const ProductEntry& entry, const SaleRequest& request) {
    const QString code = entry.detail.trimmed();
    if (code != m_run.code) {
        // Another product ends the run and starts the next.
        m_run = PrepackRun();
        m_run.code = code;
        m_run.name = entry.caption.trimmed();
    }
    // A weight below the configured minimum counts as an empty pan: the run is armed and waits for
    // goods.
    const bool emptyPan = weightKg() < settings().minWeightKg || weightKg() <= Fixed();
    if (emptyPan) {
        m_run.armed = true;
        showPrepackLine();
        return;
    }
    // Goods already lie there: labelled now unless this weighing has its label.
    showPrepackLine();
    // A tap while goods lie there and this placement already has its label prints nothing. The
    // first tap of a run, with labels at 0, prints at once.
    if (!m_run.armed && m_run.labels > 0)
        return;
    m_run.armed = false;
    prepackSell(request);
}

void TfamAI::followPrepack(const WeightReading& reading) {
    if (!prepackMode() || m_run.code.isEmpty() || !reading.valid)
        return;
    if (reading.kg < settings().minWeightKg || reading.kg <= Fixed()) {
        m_run.armed = true; // the goods went: the next placement is due
        return;
    }
    // A label is due only when the run is armed, none is queued, the reading is settled and
    // price-change mode is off.
    if (!m_run.armed || m_run.pending || !reading.settled || priceChangeMode())
        return;
    // Once per placement: whatever the sale says, the next label waits for an empty pan.
    m_run.armed = false;
    // pending keeps a second reading from queuing another label before prepackLabel runs.
    m_run.pending = true;
    // After the reading is shown everywhere (the customer's display follows the same reading).
    QMetaObject::invokeMethod(this, &TfamAI::prepackLabel, Qt::QueuedConnection);
}

void TfamAI::prepackLabel() {
    // pending is cleared first, so an early return below still lets the run queue again.
    m_run.pending = false;
    // The mode or the run may have ended, or the station gone, between the queuing and this call.
    if (!prepackMode() || m_run.code.isEmpty() || !station())
        return;
    SaleRequest request;
    request.proId = m_run.code;
    request.source = u"list"_s;
    // The weight is read now, after the queued call, not taken from the reading that armed the
    // run.
    request.weightKg = weightKg();
    prepackSell(request);
}

void TfamAI::prepackSell(const SaleRequest& request) {
    const SaleResult result = station()->sellProduct(request);
    // Only printed labels count, and each adds result.amount to the run's total.
    if (result.printed) {
        ++m_run.labels;
        m_run.total = m_run.total + Fixed::fromText(result.amount);
    }
    // A journal row, printed or not, refreshes the last-labels strip.
    if (result.journalId != 0)
        fillLastLabels();
    showPrepackLine();
}

void TfamAI::btnMoreClick() {
    if (station())
        station()->showBackOffice();
}

// --- class strip, search and keyboards --------------------------------------------------------

void TfamAI::pFillProList(const QString& clsId, ProductListView* list) {
    fillProductList(list, clsId, m_search->query());
}

void TfamAI::pFillClsList() {
    // A refill that returns true shows item 1, the first entry after row 0.
    if (m_lsbBigCls->refill())
        showClass(m_lsbBigCls->item(1));
}

void TfamAI::showClass(const QListWidgetItem* item) {
    // A favourites item lists the strip's favourites; any other item queries the catalogue for its
    // class code.
    if (!ClassStrip::isFavourites(item)) {
        pFillProList(ClassStrip::classCode(item).trimmed(), m_lvClsPro);
        return;
    }
    m_lvClsPro->products()->setEntries(productEntries(m_lsbBigCls->favourites()));
    m_lvClsPro->selectFirst();
}

void TfamAI::showClassForNoProposal() {
    // A service that has learned nothing yet proposes nothing: the clerk picks from a class
    // instead of an empty page (the class chosen last, else the first).
    QListWidgetItem* item = nullptr;
    // A class chosen beyond row 0 is kept; otherwise item 1 is used when the strip has one.
    if (m_lsbBigCls->currentRow() > 0)
        item = m_lsbBigCls->currentItem();
    else if (m_lsbBigCls->count() > 1)
        item = m_lsbBigCls->item(1);
    if (!item) {
        m_pgPro->setCurrentWidget(m_tbEmpty);
        return;
    }
    m_lsbBigCls->setCurrentItem(item);
    showClass(item);
    QList<ProductEntry> first;
    // Up to three products of the class are copied into the proposal grid. m_sbFromClass marks
    // them, so followWeight clears them and productTapped sells them as list.
    for (int i = 0; i < std::min(3, m_lvClsPro->products()->rowCount()); ++i)
        first.append(m_lvClsPro->products()->entry(i));
    m_lvSbPro->products()->setEntries(first);
    m_sbFromClass = true;
    m_pgPro->setCurrentWidget(first.isEmpty() ? m_tbEmpty : m_tbSbResult);
}

void TfamAI::lsbBigClsClickItem(QListWidgetItem* item) {
    if (!item)
        return;
    m_holdLists = false;
    // The more-results entry empties the class grid instead of querying a class.
    if (ClassStrip::isMoreResults(item))
        m_lvClsPro->products()->clear();
    else
        showClass(item);
}

void TfamAI::showSearchIcon() {
    // Icon 0 offers the search, icon 1 offers the way back to the classes.
    m_btnSearch->setChecked(m_searchMode == 1);
    m_btnSearch->setIcon(stationIcon(m_searchMode == 1 ? u"classes"_s : u"search"_s));
    m_btnSearch->setText(m_searchMode == 1 ? u"分类"_s : u"搜索"_s);
}

void TfamAI::btnSearchClick() {
    // Switches between the class page (m_searchMode 0) and the search page (m_searchMode 1), with
    // the matching button, pages and strip visibility.
    if (m_searchMode == 0) {
        m_searchMode = 1;
        showSearchIcon();
        m_pgMain->setCurrentWidget(m_search);
        m_pgPro->setCurrentWidget(m_tbSearchResult);
        // Net effect: every product listed and an empty box; one query is enough.
        if (m_search->isEmpty())
            pFillProList(u"00"_s, m_lvSearchPro);
        // The class strip is hidden in search mode and shown again on the way back.
        m_lsbBigCls->setVisible(false);
        // Emptying a box that held text fires textChanged, which refills the search grid through
        // edtSrChangeTracking.
        m_search->clearInput();
    } else {
        m_searchMode = 0;
        showSearchIcon();
        m_pgMain->setCurrentWidget(m_tbClsPro);
        m_pgPro->setCurrentWidget(m_tbEmpty);
        m_lsbBigCls->setVisible(true);
    }
}

void TfamAI::edtSrChangeTracking() {
    m_pgPro->setCurrentWidget(m_tbSearchResult);
    // Every change of the box reruns the catalogue query. Class "00" is used only when the trimmed
    // query is empty.
    pFillProList(u"00"_s, m_lvSearchPro);
}

void TfamAI::lvNumClickItem(const QString& caption) {
    const QString k = caption.trimmed();
    if (k.isEmpty())
        return;
    // A digit key first switches to the search page. That switch focuses the box through
    // clearInput, so the digit is typed only when the box has the focus.
    if (m_searchMode != 1)
        btnSearchClick();
    if (m_search->hasInput())
        m_search->typeKey(k);
}
