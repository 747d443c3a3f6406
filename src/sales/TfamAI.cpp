#include "sales/TfamAI.h"
#include "base/StationSettings.h"

#include "base/AppFolder.h"
#include "base/Messages.h"
#include "base/SaleMath.h"
#include "base/SaleRequest.h"
#include "base/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueSql.h"
#include "catalogue/SaleCatalogue.h"
#include "journal/SaleJournal.h"
#include "sales/PictureCache.h"
#include "sales/ProductListView.h"
#include "sales/SaleProductDelegate.h"
#include "sales/SaleProductModel.h"
#include "sales/SaleRows.h"
#include "sales/SalesRules.h"
#include "sales/TfamProEdit.h"
#include "ui/Frames.h"
#include "ui/KeyGrid.h"
#include "ui/Look.h"
#include "ui/StationHost.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>

#include <algorithm>

using namespace Qt::StringLiterals;

TfamAI* famAI = nullptr;

namespace {
const QString kMoreResults = u"更多结果"_s;
const QString kSpecialOfferClass = u"0002"_s;
constexpr int kEntryHeight = 150;
constexpr int kWideEntryHeight = 200;

QString picturesFolder() {
    return fGetAppPath(u"KAVRIX/商品图片"_s);
}

bool jin() {
    return settings().jin;
}

QString moneyText(Fixed value) {
    return fMoneyText(value);
}

int productColumns(bool wide) {
    const int cols = std::clamp(settings().productColumns, 4, 8);
    return wide ? std::max(cols, 5) : cols;
}

void repolish(QWidget* root) {
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }
}

QLabel* label(const QString& name, const QString& text, const char* role, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setProperty("role", QString::fromLatin1(role));
    return l;
}

QWidget* page(const QString& name, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    return w;
}
} // namespace

TfamAI::TfamAI(QWidget* parent) : QWidget(parent) {
    setObjectName(u"famAI"_s);
    setAttribute(Qt::WA_StyledBackground);
    buildUi();
    pgPro->setCurrentWidget(tbEmpty);
    pgMain->setCurrentWidget(tbClsPro);
    famAI = this;
    pSetWeightDisplay(this);
    if (settings().recognition && station()) {
        station()->pStartAiServer(true);
        station()->pReceiveAiData(true);
    }
}

TfamAI::~TfamAI() {
    if (weightDisplay() == this)
        pSetWeightDisplay(nullptr);
    if (famAI == this)
        famAI = nullptr;
}

// --- construction -----------------------------------------------------------------------------

void TfamAI::buildUi() {
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    pnlDimLeft = page(u"pnlDimLeft"_s, this);
    pnlDimLeft->setFixedWidth(64);
    auto* dimLayout = new QVBoxLayout(pnlDimLeft);
    dimLayout->setContentsMargins(6, 8, 6, 8);
    btnMore = new QPushButton(pnlDimLeft);
    btnMore->setObjectName(u"btnMore"_s);
    btnMore->setIcon(fStationIcon(u"more"_s));
    btnMore->setIconSize({30, 30});
    btnMore->setFixedSize(52, 52);
    btnMore->setFocusPolicy(Qt::NoFocus);
    dimLayout->addWidget(btnMore);
    dimLayout->addStretch(1);
    root->addWidget(pnlDimLeft);

    root->addWidget(buildLeft(), 1);
    root->addWidget(buildRight());

    connect(btnMore, &QPushButton::clicked, this, &TfamAI::btnMoreClick);
}

QWidget* TfamAI::buildLeft() {
    auto* left = page(u"pnlLeft"_s, this);
    auto* v = new QVBoxLayout(left);
    v->setContentsMargins(4, 8, 8, 8);
    v->setSpacing(6);

    pnlTitle = label(u"pnlTitle"_s, u"请点击您要打印的商品"_s, "pageTitle", left);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(pnlTitle);
    lvLastLabels = new QListWidget(left);
    lvLastLabels->setObjectName(u"lvLastLabels"_s);
    lvLastLabels->setFlow(QListView::LeftToRight);
    lvLastLabels->setWrapping(false);
    lvLastLabels->setFixedHeight(40);
    lvLastLabels->setFocusPolicy(Qt::NoFocus);
    lvLastLabels->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    lvLastLabels->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvLastLabels->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvLastLabels->setSpacing(2);
    lvLastLabels->setToolTip(u"最近打印的标签：点一下可重打或作废"_s);
    titleRow->addWidget(lvLastLabels, 1);
    v->addLayout(titleRow);

    // What a tapped label may do; it floats over the upper area until used or closed.
    pnlLabelActions = page(u"pnlLabelActions"_s, this);
    pnlLabelActions->setProperty("role", u"panel"_s);
    pnlLabelActions->setAttribute(Qt::WA_StyledBackground);
    auto* actions = new QHBoxLayout(pnlLabelActions);
    actions->setContentsMargins(12, 8, 12, 8);
    lblLabelChosen = label(u"lblLabelChosen"_s, {}, "fieldLabel", pnlLabelActions);
    btnReprint = new QPushButton(u"重打"_s, pnlLabelActions);
    btnReprint->setObjectName(u"btnReprint"_s);
    btnReprint->setProperty("role", u"primary"_s);
    btnVoid = new QPushButton(u"作废"_s, pnlLabelActions);
    btnVoid->setObjectName(u"btnVoid"_s);
    btnVoid->setProperty("role", u"danger"_s);
    btnActionsClose = new QPushButton(u"取消"_s, pnlLabelActions);
    btnActionsClose->setObjectName(u"btnActionsClose"_s);
    for (QPushButton* b : {btnReprint, btnVoid, btnActionsClose}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumSize(96, 52);
    }
    actions->addWidget(lblLabelChosen, 1);
    actions->addWidget(btnReprint);
    actions->addWidget(btnVoid);
    actions->addWidget(btnActionsClose);
    pnlLabelActions->hide();
    connect(lvLastLabels, &QListWidget::itemClicked, this, &TfamAI::lvLastLabelsClickItem);
    connect(btnReprint, &QPushButton::clicked, this, &TfamAI::btnReprintClick);
    connect(btnVoid, &QPushButton::clicked, this, &TfamAI::btnVoidClick);
    connect(btnActionsClose, &QPushButton::clicked, this, &TfamAI::pHideLabelActions);

    pgPro = new QStackedWidget(left);
    pgPro->setObjectName(u"pgPro"_s);

    tbEmpty = page(u"tbEmpty"_s, pgPro);
    tbEmpty->setProperty("role", u"panel"_s);
    tbEmpty->setAttribute(Qt::WA_StyledBackground);
    auto* emptyLayout = new QVBoxLayout(tbEmpty);
    imgEmpty = new QLabel(tbEmpty);
    imgEmpty->setObjectName(u"imgEmpty"_s);
    imgEmpty->setPixmap(fStationIcon(u"recognise"_s).pixmap(96, 96));
    imgEmpty->setAlignment(Qt::AlignCenter);
    lblEmpty = label(u"lblEmpty"_s, u"请将物品放置在称盘上，将自动为您识别~"_s, "hint", tbEmpty);
    lblEmpty->setAlignment(Qt::AlignCenter);
    lblEmpty->setWordWrap(true);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(imgEmpty);
    emptyLayout->addWidget(lblEmpty);
    emptyLayout->addStretch(1);
    pgPro->addWidget(tbEmpty);

    tbSbResult = page(u"tbSbResult"_s, pgPro);
    tbSbResult->setWindowTitle(u"识别结果"_s);
    auto* sbLayout = new QVBoxLayout(tbSbResult);
    sbLayout->setContentsMargins(0, 0, 0, 0);
    lvSbPro = new ProductListView(u"lvSbPro"_s, tbSbResult);
    lvSbPro->setColumns(3);
    lvSbPro->setEntryHeight(0);
    lvSbPro->setEntrySpacing(14);
    lvSbPro->products()->setPictureSource(picturesFolder(),
                                          QString::fromUtf16(SalesRules::kProposalFallback));
    sbLayout->addWidget(lvSbPro);
    pgPro->addWidget(tbSbResult);

    tbSearchResult = page(u"tbSearchResult"_s, pgPro);
    auto* srLayout = new QVBoxLayout(tbSearchResult);
    srLayout->setContentsMargins(0, 0, 0, 0);
    lvSearchPro = new ProductListView(u"lvSearchPro"_s, tbSearchResult);
    lvSearchPro->setColumns(4);
    lvSearchPro->setEntryHeight(kEntryHeight);
    lvSearchPro->products()->setPictureSource(picturesFolder(),
                                              QString::fromUtf16(SalesRules::kListFallback));
    srLayout->addWidget(lvSearchPro);
    pgPro->addWidget(tbSearchResult);
    v->addWidget(pgPro, 42);

    pnlLeftBottom = page(u"pnlLeftBottom"_s, left);
    auto* bottom = new QVBoxLayout(pnlLeftBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(6);
    auto* strip = new QHBoxLayout;
    strip->setSpacing(6);
    lsbBigCls = new QListWidget(pnlLeftBottom);
    lsbBigCls->setObjectName(u"lsbBigCls"_s);
    lsbBigCls->setFlow(QListView::LeftToRight);
    lsbBigCls->setWrapping(false);
    lsbBigCls->setFixedHeight(60);
    lsbBigCls->setFocusPolicy(Qt::NoFocus);
    lsbBigCls->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    lsbBigCls->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lsbBigCls->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lsbBigCls->setSelectionMode(QAbstractItemView::SingleSelection);
    strip->addWidget(lsbBigCls, 1);
    btnSearch = new QPushButton(pnlLeftBottom);
    btnSearch->setObjectName(u"btnSearch"_s);
    btnSearch->setProperty("role", u"nav"_s);
    btnSearch->setCheckable(true);
    btnSearch->setFocusPolicy(Qt::NoFocus);
    btnSearch->setIconSize({28, 28});
    btnSearch->setMinimumSize(120, 52);
    strip->addWidget(btnSearch);
    bottom->addLayout(strip);

    pgMain = new QStackedWidget(pnlLeftBottom);
    pgMain->setObjectName(u"pgMain"_s);
    tbClsPro = page(u"tbClsPro"_s, pgMain);
    auto* clsLayout = new QVBoxLayout(tbClsPro);
    clsLayout->setContentsMargins(0, 0, 0, 0);
    lvClsPro = new ProductListView(u"lvClsPro"_s, tbClsPro);
    lvClsPro->setColumns(4);
    lvClsPro->setEntryHeight(kEntryHeight);
    lvClsPro->products()->setPictureSource(picturesFolder(), QString::fromUtf16(SalesRules::kListFallback));
    clsLayout->addWidget(lvClsPro);
    pgMain->addWidget(tbClsPro);

    tbKey = page(u"tbKey"_s, pgMain);
    auto* keyLayout = new QVBoxLayout(tbKey);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(8);
    auto* srRow = new QHBoxLayout;
    edtSr = new QLineEdit(tbKey);
    edtSr->setObjectName(u"edtSr"_s);
    edtSr->setPlaceholderText(u"输入编码、拼音首字母或名称"_s);
    srRow->addWidget(edtSr, 1);
    imgTg = new QPushButton(tbKey);
    imgTg->setObjectName(u"imgTg"_s);
    imgTg->setIcon(fStationIcon(u"backspace"_s));
    imgTg->setIconSize({34, 34});
    imgTg->setFocusPolicy(Qt::NoFocus);
    imgTg->setMinimumSize(88, 56);
    srRow->addWidget(imgTg);
    keyLayout->addLayout(srRow);
    lvKey =
        new KeyGrid(u"lvKey"_s, {u"Q"_s, u"W"_s, u"E"_s, u"R"_s, u"T"_s, u"Y"_s, u"U"_s, u"I"_s, u"O"_s,
                                 u"A"_s, u"S"_s, u"D"_s, u"F"_s, u"G"_s, u"H"_s, u"J"_s, u"K"_s, u"L"_s,
                                 u"Z"_s, u"X"_s, u"C"_s, u"V"_s, u"B"_s, u"N"_s, u"M"_s, u"P"_s, u"清空"_s},
                    9, tbKey);
    lvKey->key(u"清空"_s)->setProperty("keyKind", u"clear"_s);
    keyLayout->addWidget(lvKey, 1);
    pgMain->addWidget(tbKey);
    bottom->addWidget(pgMain, 1);
    v->addWidget(pnlLeftBottom, 58);

    pShowSearchIcon();

    connect(lvSbPro, &QListView::clicked, this, &TfamAI::lvSbProClickItem);
    connect(lvClsPro, &QListView::clicked, this, &TfamAI::lvClsProClickItem);
    connect(lvSearchPro, &QListView::clicked, this, &TfamAI::lvSearchProClickItem);
    connect(lsbBigCls, &QListWidget::itemClicked, this, &TfamAI::lsbBigClsClickItem);
    connect(btnSearch, &QPushButton::clicked, this, &TfamAI::btnSearchClick);
    connect(edtSr, &QLineEdit::textChanged, this, &TfamAI::edtSrChangeTracking);
    connect(imgTg, &QPushButton::clicked, this, &TfamAI::imgTgClick);
    connect(lvKey, &KeyGrid::keyClicked, this, &TfamAI::lvKeyClickItem);
    return left;
}

QWidget* TfamAI::buildRight() {
    pnlRight = page(u"pnlRight"_s, this);
    pnlRight->setFixedWidth(341);
    auto* v = new QVBoxLayout(pnlRight);
    v->setContentsMargins(4, 8, 10, 8);
    v->setSpacing(8);

    pnlRightCenter = page(u"pnlRightCenter"_s, pnlRight);
    pnlRightCenter->setProperty("role", u"panel"_s);
    pnlRightCenter->setAttribute(Qt::WA_StyledBackground);
    auto* values = new QVBoxLayout(pnlRightCenter);
    values->setContentsMargins(12, 8, 12, 10);
    values->setSpacing(2);

    auto addValue = [&](QLabel*& title, const QString& titleName, const QString& titleText, QWidget* value,
                        QLabel*& unit, const QString& unitName, const QString& unitText) {
        title = label(titleName, titleText, "fieldLabel", pnlRightCenter);
        values->addWidget(title);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(value, 1);
        unit = label(unitName, unitText, "unit", pnlRightCenter);
        unit->setMinimumWidth(46);
        unit->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        row->addWidget(unit);
        values->addLayout(row);
    };
    auto displayEdit = [&](const QString& name, const QString& text) {
        auto* e = new QLineEdit(text, pnlRightCenter);
        e->setObjectName(name);
        e->setProperty("role", u"display"_s);
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setContextMenuPolicy(Qt::NoContextMenu);
        return e;
    };

    edtWeight = displayEdit(u"edtWeight"_s, u"0.000"_s);
    addValue(lblWeightTitle, u"lblWeightTitle"_s, u"重量"_s, edtWeight, lblWeightUnit, u"lblWeightUnit"_s,
             u"kg"_s);
    edtPrice = displayEdit(u"edtPrice"_s, u"0.00"_s);
    addValue(lblPriceTitle, u"lblPriceTitle"_s, u"单价"_s, edtPrice, lblPriceUnit, u"lblPriceUnit"_s,
             u"元/kg"_s);
    lblMoney = label(u"lblMoney"_s, u"0.00"_s, "display", pnlRightCenter);
    lblMoney->setProperty("emphasis", u"amount"_s);
    lblMoney->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    addValue(lblMoneyTitle, u"lblMoneyTitle"_s, u"小计"_s, lblMoney, lblMoneyUnit, u"lblMoneyUnit"_s,
             u"元"_s);
    v->addWidget(pnlRightCenter);

    pnlBtn = page(u"pnlBtn"_s, pnlRight);
    auto* btnRow = new QHBoxLayout(pnlBtn);
    btnRow->setContentsMargins(0, 0, 0, 0);
    btnRow->setSpacing(8);
    btnZl = new QPushButton(u"置零"_s, pnlBtn);
    btnZl->setObjectName(u"btnZl"_s);
    btnGj = new QPushButton(u"改价"_s, pnlBtn);
    btnGj->setObjectName(u"btnGj"_s);
    btnGj->setProperty("role", u"nav"_s);
    btnGj->setCheckable(true);
    for (QPushButton* b : {btnZl, btnGj}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumHeight(56);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        btnRow->addWidget(b);
    }
    v->addWidget(pnlBtn);

    btnSb = new QPushButton(u"重新识别"_s, pnlRight);
    btnSb->setObjectName(u"btnSb"_s);
    btnSb->setProperty("role", u"primary"_s);
    btnSb->setFocusPolicy(Qt::NoFocus);
    btnSb->setMinimumHeight(56);
    v->addWidget(btnSb);

    lvNum = new KeyGrid(
        u"lvNum"_s,
        {u"7"_s, u"8"_s, u"9"_s, u"4"_s, u"5"_s, u"6"_s, u"1"_s, u"2"_s, u"3"_s, u"0"_s, u"00"_s, u"."_s}, 3,
        pnlRight);
    v->addWidget(lvNum, 1);

    lblHint = label(u"lblHint"_s, u"放上商品自动识别；找不到时点分类或搜索"_s, "hint", pnlRight);
    lblHint->setAlignment(Qt::AlignCenter);
    lblHint->setWordWrap(true);
    v->addWidget(lblHint);

    connect(edtWeight, &QLineEdit::textChanged, this, &TfamAI::edtWeightChangeTracking);
    connect(edtPrice, &QLineEdit::textChanged, this, &TfamAI::edtPriceChangeTracking);
    connect(btnSb, &QPushButton::clicked, this, &TfamAI::btnSbClick);
    connect(btnZl, &QPushButton::clicked, this, &TfamAI::btnZlClick);
    connect(btnGj, &QPushButton::clicked, this, &TfamAI::btnGjClick);
    connect(lvNum, &KeyGrid::keyClicked, this, &TfamAI::lvNumClickItem);
    return pnlRight;
}

// --- interface --------------------------------------------------------------------------------

void TfamAI::famAIInt() {
    pApplyLayout();
    // A start-up cut short by a missing catalogue has said so once already.
    if (!station() || !station()->startupCutShort()) {
        pFillClsList();
        pFillLastLabels();
    }
}

// --- the last labels --------------------------------------------------------------------------

void TfamAI::pFillLastLabels() {
    lvLastLabels->clear();
    for (const JournalRow& r : SaleJournal::station().lastLabels(5)) {
        const bool voided = r.voided;
        const QString text = u"%1 %2%3 %4元 %5"_s.arg(r.proName, r.weight, r.unit, r.amount,
                                                      r.printedAt.toString(u"hh:mm"_s)) +
                             (voided ? u" 已作废"_s : QString());
        auto* item = new QListWidgetItem(text, lvLastLabels);
        item->setData(Qt::UserRole, r.id);
        item->setData(Qt::UserRole + 1, voided);
        item->setTextAlignment(Qt::AlignCenter);
    }
}

void TfamAI::lvLastLabelsClickItem(QListWidgetItem* item) {
    if (!item)
        return;
    m_chosenLabel = item->data(Qt::UserRole).toLongLong();
    lblLabelChosen->setText(item->text());
    const bool voided = item->data(Qt::UserRole + 1).toBool();
    btnVoid->setEnabled(!voided);
    btnReprint->setEnabled(!voided);
    btnVoid->setText(u"作废"_s);
    const QRect area = pgPro->geometry().translated(pgPro->parentWidget()->mapTo(this, QPoint(0, 0)));
    pnlLabelActions->setGeometry(area.left(), area.top(), area.width(), 72);
    pnlLabelActions->show();
    pnlLabelActions->raise();
}

void TfamAI::pHideLabelActions() {
    pnlLabelActions->hide();
    m_chosenLabel = 0;
}

void TfamAI::btnReprintClick() {
    const qint64 id = m_chosenLabel;
    pHideLabelActions();
    if (id > 0 && station())
        station()->fReprintLabel(id);
    pFillLastLabels();
}

void TfamAI::btnVoidClick() {
    // A void takes back money: it is asked for twice.
    if (btnVoid->text() != u"确认作废"_s) {
        btnVoid->setText(u"确认作废"_s);
        return;
    }
    const qint64 id = m_chosenLabel;
    pHideLabelActions();
    if (id > 0 && station())
        station()->fVoidLabel(id);
    pFillLastLabels();
}

void TfamAI::pApplyLayout() {
    QWidget* host = station() && station()->hostWindow() ? station()->hostWindow() : window();
    const int width = isVisible() && this->width() > 0 ? this->width() : host->width();
    pnlRight->setFixedWidth(width / 3);
    m_wide = width > 1600;
    lvSbPro->setEntrySpacing(m_wide ? 60 : 14);
    for (ProductListView* list : {lvClsPro, lvSearchPro}) {
        list->setColumns(productColumns(m_wide));
        list->setEntryHeight(m_wide ? kWideEntryHeight + 8 : kEntryHeight);
    }
    lvClsPro->setEntrySpacing(m_wide ? 8 : 6);
    pnlLeftBottom->setMinimumHeight(m_wide ? 10 : 0);
    for (QPushButton* b : {btnSb, btnZl, btnGj})
        b->setMinimumHeight(m_wide ? 72 : 56);
    pnlDimLeft->setFixedWidth(m_wide ? 76 : 64);
    lblWeightUnit->setText(jin() ? u"斤"_s : u"kg"_s);
    if (!m_priceShown.isEmpty())
        setPrice(m_priceKg, m_priceUnit); // the unit may have changed
    else
        lblPriceUnit->setText(jin() ? u"元/斤"_s : u"元/kg"_s);
    if (property("wide").toBool() != m_wide || !property("wide").isValid()) {
        setProperty("wide", m_wide);
        repolish(this);
    }
}

void TfamAI::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!m_shownBefore) {
        m_shownBefore = true;
        return; // the first show is followed by famAIInt
    }
    pBackToFront();
}

void TfamAI::pBackToFront() {
    pApplyLayout();
    pReloadCatalogue();
}

void TfamAI::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (m_shownBefore)
        pApplyLayout();
}

void TfamAI::pReloadCatalogue() {
    if (station() && station()->startupCutShort())
        return;
    // The class strip, keeping the chosen class where it still exists.
    const QListWidgetItem* current = lsbBigCls->currentItem();
    // "更多结果" held proposals, which are asked for again below: start from the first class.
    QString chosen = current ? current->data(Qt::UserRole).toString() : QString();
    if (chosen == u"0"_s)
        chosen.clear();
    pFillClsList();
    for (int i = 0; i < lsbBigCls->count(); ++i) {
        if (!chosen.isEmpty() && lsbBigCls->item(i)->data(Qt::UserRole).toString() == chosen) {
            lsbBigCls->setCurrentRow(i);
            lsbBigClsClickItem(lsbBigCls->item(i));
            break;
        }
    }
    if (m_searchMode == 1)
        pFillProList(u"00"_s, lvSearchPro);
    // Proposals may name products that are gone: ask again for what lies on the pan.
    lvSbPro->products()->clear();
    setPrice(Fixed());
    pvWeightWdValue = Fixed();
    if (pgPro->currentWidget() == tbSbResult)
        pgPro->setCurrentWidget(tbEmpty);
    if (m_weightKg > Fixed() && settings().recognition)
        edtWeightChangeTracking();
    pFillLastLabels();
}

void TfamAI::setWeightTitle(const QString& stateWord) {
    lblWeightTitle->setText(stateWord);
    const QString state = stateWord == u"错误"_s || stateWord == u"超载"_s ? u"error"_s
                          : stateWord == u"不稳"_s                         ? u"unstable"_s
                          : stateWord == u"未连接"_s                       ? u"lost"_s
                                                                           : QString();
    if (lblWeightTitle->property("state").toString() != state) {
        lblWeightTitle->setProperty("state", state);
        lblWeightTitle->style()->unpolish(lblWeightTitle);
        lblWeightTitle->style()->polish(lblWeightTitle);
    }
}

void TfamAI::setWeightText(const QString& weight) {
    if (edtWeight->text() != weight)
        edtWeight->setText(weight);
}

QString TfamAI::firstSearchProductCode() const {
    const SaleProductModel* m = lvSearchPro->products();
    return m->rowCount() > 0 ? m->entry(0).detail : QString();
}

QString TfamAI::firstListedProductCode() const {
    const QString code = firstSearchProductCode().trimmed();
    const SaleProductModel* m = lvClsPro->products();
    return !code.isEmpty() || m->rowCount() == 0 ? code : m->entry(0).detail.trimmed();
}

QString TfamAI::weightText() const {
    return edtWeight->text();
}
QString TfamAI::priceText() const {
    return edtPrice->text();
}
bool TfamAI::priceChangeMode() const {
    return btnGj->isChecked();
}

void TfamAI::setPrice(Fixed price, const QString& unit) {
    m_priceKg = price;
    m_priceUnit = unit.trimmed().isEmpty() ? u"kg"_s : unit.trimmed();
    // The price per the unit the screen shows: kilogram goods per 斤 with KG_TO_G.
    const SaleFigures shown = fSaleFigures(Fixed(), price, m_priceUnit, jin());
    m_priceShown = moneyText(shown.price);
    lblPriceUnit->setText(u"元/"_s + shown.unit.name);
    if (edtPrice->text() != m_priceShown)
        edtPrice->setText(m_priceShown);
    else
        pShowAmount();
}

// --- weighing and recognition -----------------------------------------------------------------

void TfamAI::edtPriceChangeTracking() {
    // A price written by anything but setPrice is read in the unit the screen shows.
    if (edtPrice->text() != m_priceShown) {
        const Fixed shown = Fixed::fromText(edtPrice->text());
        const bool half = jin() && fSaleUnit(m_priceUnit).kgPerUnit == Fixed::fromInt(1);
        m_priceKg = half ? fPriceKgOfJin(shown) : shown;
        m_priceShown = edtPrice->text();
    }
    pShowAmount();
}

void TfamAI::pShowAmount() {
    // Counted goods are one piece at the counter; the editor takes a count.
    const SaleUnit unit = fSaleUnit(m_priceUnit);
    lblMoney->setText(moneyText(
        fSaleFigures(unit.weighed ? m_weightKg : Fixed::fromInt(1), m_priceKg, m_priceUnit, jin()).amount));
}

void TfamAI::edtWeightChangeTracking() {
    // The weight text is in 斤 with KG_TO_G: the mass itself is half of it.
    const Fixed shown = Fixed::fromText(edtWeight->text());
    m_weightKg = jin() ? fKgOfJin(shown) : shown;
    if (famProEdit && famProEdit->isVisible())
        famProEdit->pFollowScale(m_weightKg);
    pShowAmount();
    const Fixed w = m_weightKg;
    if (w <= Fixed()) {
        pvWeightWdValue = Fixed();
        m_holdLists = false;
        pgPro->setCurrentWidget(tbEmpty);
        if (m_sbFromClass) { // stand-ins for proposals go with the goods
            lvSbPro->products()->clear();
            m_sbFromClass = false;
        }
        const QList<QListWidgetItem*> sel = lsbBigCls->selectedItems();
        if (!sel.isEmpty() && lsbBigCls->row(sel.first()) == 0)
            lvClsPro->products()->clear();
        return;
    }
    if (SalesRules::fWeightTriggersRecognition(w, pvWeightWdValue)) {
        pvWeightWdValue = w;
        m_holdLists = false;
        btnSbClick();
    }
}

void TfamAI::btnSbClick() {
    m_holdLists = false; // the clerk asks again
    if (settings().recognition) {
        if (station())
            station()->fSendAi(u"识别"_s, {}, {}, {});
    } else {
        fShowMsg(0, u"未开启AI识别功能"_s);
    }
}

void TfamAI::pFrmAiSelProShowPro(const QString& jsonStr) {
    if (m_holdLists)
        return;
    setPrice(Fixed());
    if (m_weightKg <= Fixed()) {
        pgPro->setCurrentWidget(tbEmpty);
        return; // the goods were taken off before the answer came
    }
    m_sbFromClass = false;
    pgPro->setCurrentWidget(tbSbResult);
    if (lsbBigCls->count() > 0)
        lsbBigCls->setCurrentRow(0);
    lvSbPro->products()->clear();
    lvClsPro->products()->clear();

    const SalesRules::ProposalReply reply = SalesRules::fReadProposals(jsonStr);
    if (reply.kind == SalesRules::ProposalReply::Kind::NotJson)
        return;
    if (reply.kind == SalesRules::ProposalReply::Kind::EmptyArray) {
        pShowClassForNoProposal();
        return;
    }
    QList<ProductEntry> top;
    QList<ProductEntry> rest;
    try {
        SaleCatalogue catalogue;
        for (const auto& item : reply.items) {
            std::optional<SaleProduct> row = catalogue.productForSale(item.code);
            if (!row)
                continue;
            if (item.position == 0)
                setPrice(Fixed::fromText(row->price), row->unit);
            (item.position < 3 ? top : rest).append(fProductEntry(std::move(*row)));
        }
    } catch (const CatalogueError& e) {
        fShowMsg(0, e.message());
    }
    lvSbPro->products()->setEntries(top);
    lvClsPro->products()->setEntries(rest);
}

// --- choosing a product -----------------------------------------------------------------------

void TfamAI::lvSbProClickItem(const QModelIndex& index) {
    pProductTapped(lvSbPro, index);
}
void TfamAI::lvClsProClickItem(const QModelIndex& index) {
    pProductTapped(lvClsPro, index);
}
void TfamAI::lvSearchProClickItem(const QModelIndex& index) {
    pProductTapped(lvSearchPro, index);
}

void TfamAI::pProductTapped(ProductListView* list, const QModelIndex& index) {
    if (!index.isValid() || index.row() >= list->products()->rowCount())
        return;
    // A copy: printing may refill the list this entry came from.
    const ProductEntry e = list->products()->entry(index.row());
    const QString code = e.detail.trimmed();
    const QString name = e.caption.trimmed();
    // The tapped product's own price, never the one the screen shows for another.
    const Fixed ownPrice = Fixed::fromText(e.detail1);

    if (priceChangeMode()) {
        QWidget* host = station() && station()->hostWindow() ? station()->hostWindow() : window();
        fShowFrame(famProEdit, host);
        famProEdit->pTakeOver(code, name, ownPrice, m_weightKg, e.unit);
        famProEdit->famProEditInt();
        return;
    }
    if (!station())
        return;

    SaleRequest request;
    request.proId = code;
    if (list == lvSbPro && !m_sbFromClass) {
        request.source = u"proposal"_s;
        request.rank = index.row() + 1;
    } else if (list == lvSearchPro) {
        request.source = u"search"_s;
    } else if (lsbBigCls->currentRow() == 0 && !m_sbFromClass) {
        // Proposals beyond the first three are listed below them.
        request.source = u"proposal"_s;
        request.rank = index.row() + 4;
    } else {
        request.source = u"list"_s;
    }
    // Without a scale there is no reading: the screen's weight (0 unless typed) is all there is.
    request.weightKg = m_weightKg;
    setPrice(ownPrice, e.unit);
    const SaleResult result = station()->fSellProduct(request);
    // Only a label that left the printer teaches the recognition what lay on the pan.
    if (result.printed && settings().recognition && e.detail6.trimmed() != kSpecialOfferClass)
        station()->fSendAi(u"识别学习"_s, code, name, {});
    if (result.journalId > 0)
        pFillLastLabels();
    // What the clerk saw stays until the clerk acts or the weight changes: a late answer of the
    // recognition must not put another product under the finger.
    if (result.printed || !result.message.isEmpty())
        m_holdLists = true;
    setPrice(Fixed());
    if (pgMain->currentWidget() == tbKey) {
        edtSr->clear();
        edtSr->setFocus();
    }
}

void TfamAI::btnGjClick() {
    // The button is checkable: the click itself toggles the pushed state.
}

void TfamAI::btnZlClick() {
    if (station())
        station()->pSensorTare();
}

void TfamAI::btnMoreClick() {
    if (station())
        station()->pShowBackOffice();
}

// --- class strip, search and keyboards --------------------------------------------------------

void TfamAI::pFillProList(const QString& clsId, ProductListView* list) {
    list->products()->clear();
    const QString s = edtSr->text().trimmed();
    try {
        SaleCatalogue catalogue;
        QList<ProductEntry> entries = fProductEntries(s.isEmpty() ? catalogue.productsOfClass(clsId.trimmed())
                                                                  : catalogue.productsMatching(s));
        if (entries.isEmpty())
            return;
        list->products()->setEntries(std::move(entries));
        list->selectFirst();
    } catch (const CatalogueError& e) {
        fShowMsg(0, e.message());
    }
}

void TfamAI::pFillClsList() {
    lsbBigCls->clear();
    auto* more = new QListWidgetItem(kMoreResults, lsbBigCls);
    more->setData(Qt::UserRole, u"0"_s);
    more->setTextAlignment(Qt::AlignCenter);
    QString firstClass;
    bool any = false;
    try {
        const QList<SaleClass> rows = SaleCatalogue().classesOfFirstTwoLevels();
        for (const SaleClass& c : rows) {
            auto* item = new QListWidgetItem(c.name, lsbBigCls);
            item->setData(Qt::UserRole, c.code);
            item->setTextAlignment(Qt::AlignCenter);
        }
        any = !rows.isEmpty();
    } catch (const CatalogueError& e) {
        fShowMsg(0, e.message());
    }
    if (any) {
        lsbBigCls->setCurrentRow(1);
        pFillProList(lsbBigCls->item(1)->data(Qt::UserRole).toString(), lvClsPro);
    } else {
        lsbBigCls->setCurrentRow(-1);
        lsbBigCls->clearSelection();
    }
}

void TfamAI::pShowClassForNoProposal() {
    // A service that has learned nothing yet proposes nothing: the clerk picks from a class
    // instead of an empty page (the class chosen last, else the first).
    QListWidgetItem* item = nullptr;
    if (lsbBigCls->currentRow() > 0)
        item = lsbBigCls->currentItem();
    else if (lsbBigCls->count() > 1)
        item = lsbBigCls->item(1);
    if (!item) {
        pgPro->setCurrentWidget(tbEmpty);
        return;
    }
    lsbBigCls->setCurrentItem(item);
    pFillProList(item->data(Qt::UserRole).toString(), lvClsPro);
    QList<ProductEntry> first;
    for (int i = 0; i < std::min(3, lvClsPro->products()->rowCount()); ++i)
        first.append(lvClsPro->products()->entry(i));
    lvSbPro->products()->setEntries(first);
    m_sbFromClass = true;
    pgPro->setCurrentWidget(first.isEmpty() ? tbEmpty : tbSbResult);
}

void TfamAI::lsbBigClsClickItem(QListWidgetItem* item) {
    if (!item)
        return;
    m_holdLists = false;
    const QString detail = item->data(Qt::UserRole).toString().trimmed();
    if (detail.compare(u"0"_s, Qt::CaseInsensitive) == 0)
        lvClsPro->products()->clear();
    else
        pFillProList(detail, lvClsPro);
}

void TfamAI::pShowSearchIcon() {
    // Icon 0 offers the search, icon 1 offers the way back to the classes.
    btnSearch->setChecked(m_searchMode == 1);
    btnSearch->setIcon(fStationIcon(m_searchMode == 1 ? u"classes"_s : u"search"_s));
    btnSearch->setText(m_searchMode == 1 ? u"分类"_s : u"搜索"_s);
}

void TfamAI::btnSearchClick() {
    if (m_searchMode == 0) {
        m_searchMode = 1;
        pShowSearchIcon();
        pgMain->setCurrentWidget(tbKey);
        pgPro->setCurrentWidget(tbSearchResult);
        // Net effect: every product listed and an empty box; one query is enough.
        if (edtSr->text().isEmpty())
            pFillProList(u"00"_s, lvSearchPro);
        lsbBigCls->setVisible(false);
        edtSr->setText(QString());
        edtSr->setFocus();
    } else {
        m_searchMode = 0;
        pShowSearchIcon();
        pgMain->setCurrentWidget(tbClsPro);
        pgPro->setCurrentWidget(tbEmpty);
        lsbBigCls->setVisible(true);
    }
}

void TfamAI::edtSrChangeTracking() {
    pgPro->setCurrentWidget(tbSearchResult);
    pFillProList(u"00"_s, lvSearchPro);
}

void TfamAI::lvKeyClickItem(const QString& caption) {
    const QString k = caption.trimmed();
    if (k.isEmpty())
        return;
    if (k.compare(u"清空"_s, Qt::CaseInsensitive) == 0) {
        edtSr->setText(QString());
        edtSr->setFocus();
        return;
    }
    edtSr->setText(SalesRules::fApplyKey(edtSr->text(), edtSr->hasSelectedText(), k));
    edtSr->deselect();
    edtSr->setCursorPosition(int(edtSr->text().size()));
}

void TfamAI::lvNumClickItem(const QString& caption) {
    const QString k = caption.trimmed();
    if (k.isEmpty())
        return;
    if (m_searchMode != 1)
        btnSearchClick();
    if (!edtSr->hasFocus())
        return;
    edtSr->setText(SalesRules::fApplyKey(edtSr->text(), edtSr->hasSelectedText(), k));
    edtSr->deselect();
    edtSr->setCursorPosition(int(edtSr->text().size()));
}

void TfamAI::imgTgClick() {
    QString t = edtSr->text();
    t.chop(1);
    edtSr->setText(t);
    edtSr->setFocus();
    edtSr->setCursorPosition(int(t.size()));
}
