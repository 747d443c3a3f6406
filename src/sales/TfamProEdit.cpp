#include "sales/TfamProEdit.h"

#include "base/Messages.h"
#include "base/SaleMath.h"
#include "base/SaleRequest.h"
#include "base/uGlobal.h"
#include "sales/SalesRules.h"
#include "ui/KeyGrid.h"
#include "ui/Look.h"
#include "ui/StationHost.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

using namespace Qt::StringLiterals;

TfamProEdit* famProEdit = nullptr;

namespace {
QLabel* label(const QString& name, const QString& text, const char* role, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setProperty("role", QString::fromLatin1(role));
    return l;
}
} // namespace

TfamProEdit::TfamProEdit(QWidget* parent) : QWidget(parent) {
    setObjectName(u"famProEdit"_s);
    resize(983, 692);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // Translucent backdrop over the sales screen, the green-bordered panel centred on it.
    pnlBg = new QWidget(this);
    pnlBg->setObjectName(u"pnlBg"_s);
    pnlBg->setProperty("role", u"backdrop"_s);
    pnlBg->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(pnlBg);
    auto* bgLayout = new QGridLayout(pnlBg);
    bgLayout->setContentsMargins(0, 0, 0, 0);

    pnlCenter = new QWidget(pnlBg);
    pnlCenter->setObjectName(u"pnlCenter"_s);
    pnlCenter->setProperty("role", u"editorPanel"_s);
    pnlCenter->setAttribute(Qt::WA_StyledBackground);
    pnlCenter->setFixedSize(504, 645);
    bgLayout->addWidget(pnlCenter, 0, 0, Qt::AlignCenter);

    auto* v = new QVBoxLayout(pnlCenter);
    v->setContentsMargins(20, 14, 20, 18);
    v->setSpacing(6);

    auto* head = new QHBoxLayout;
    btnBack = new QPushButton(fStationIcon(u"back"_s), u"返回"_s, pnlCenter);
    btnBack->setObjectName(u"btnBack"_s);
    btnBack->setFocusPolicy(Qt::NoFocus);
    btnBack->setIconSize({26, 26});
    lblProNameTitle = label(u"lblProNameTitle"_s, u"品名"_s, "fieldLabel", pnlCenter);
    lblProName = label(u"lblProName"_s, {}, "pageTitle", pnlCenter);
    lblProName->setTextFormat(Qt::PlainText);
    head->addWidget(lblProNameTitle);
    head->addWidget(lblProName, 1);
    head->addWidget(btnBack);
    v->addLayout(head);

    auto row = [&](QLabel*& title, const QString& titleName, const QString& titleText, QWidget* value,
                   QLabel*& unit, const QString& unitName, const QString& unitText) {
        auto* h = new QHBoxLayout;
        h->setSpacing(8);
        title = label(titleName, titleText, "fieldLabel", pnlCenter);
        title->setMinimumWidth(48);
        unit = label(unitName, unitText, "unit", pnlCenter);
        unit->setMinimumWidth(52);
        unit->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        h->addWidget(title);
        h->addWidget(value, 1);
        h->addWidget(unit);
        v->addLayout(h);
    };
    auto edit = [&](const QString& name, const QString& text) {
        auto* e = new QLineEdit(text, pnlCenter);
        e->setObjectName(name);
        e->setProperty("role", u"display"_s);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setFocusPolicy(Qt::StrongFocus);
        e->setContextMenuPolicy(Qt::NoContextMenu);
        return e;
    };
    edtPrice = edit(u"edtPrice"_s, u"0.00"_s);
    row(lblPriceTitle, u"lblPriceTitle"_s, u"单价"_s, edtPrice, lblPriceUnit, u"lblPriceUnit"_s, u"元/kg"_s);
    edtWeight = edit(u"edtWeight"_s, u"0.000"_s);
    row(lblWeightTitle, u"lblWeightTitle"_s, u"重量"_s, edtWeight, lblWeightUnit, u"lblWeightUnit"_s,
        u"kg"_s);
    lblMoney = label(u"lblMoney"_s, u"0.00"_s, "display", pnlCenter);
    lblMoney->setProperty("emphasis", u"amount"_s);
    lblMoney->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row(lblMoneyTitle, u"lblMoneyTitle"_s, u"小计"_s, lblMoney, lblMoneyUnit, u"lblMoneyUnit"_s, u"元"_s);

    lvNum = new KeyGrid(
        u"lvNum"_s,
        {u"7"_s, u"8"_s, u"9"_s, u"4"_s, u"5"_s, u"6"_s, u"1"_s, u"2"_s, u"3"_s, u"0"_s, u"."_s, u"打印"_s},
        3, pnlCenter);
    lvNum->key(u"打印"_s)->setProperty("keyKind", u"print"_s);
    for (QPushButton* k : lvNum->keys())
        k->setMinimumHeight(63);
    v->addWidget(lvNum, 1);

    connect(lvNum, &KeyGrid::keyClicked, this, &TfamProEdit::lvNumClickItem);
    connect(edtPrice, &QLineEdit::textChanged, this, &TfamProEdit::edtPriceChangeTracking);
    connect(edtWeight, &QLineEdit::textChanged, this, &TfamProEdit::edtPriceChangeTracking);
    connect(btnBack, &QPushButton::clicked, this, &TfamProEdit::btnBackClick);
    edtPrice->installEventFilter(this);
    famProEdit = this;
}

TfamProEdit::~TfamProEdit() {
    if (famProEdit == this)
        famProEdit = nullptr;
}

namespace {
bool jin() {
    return uGlobal::fIsYes(uGlobal::KG_TO_G);
}
QString weightShown(Fixed kg, bool weighed) {
    return (weighed && jin() ? fJinOfKg(kg) : kg).format(u"0.000");
}
QString priceShown(Fixed priceKg, bool weighed) {
    return fMoneyText(weighed && jin() ? fPricePerJin(priceKg) : priceKg);
}
// The shop keeps the price of weighed goods as the catalogue says (参数设置, 允许修改称重价格).
void sayPriceLocked() {
    fShowMsg(MsgRefusal, u"改价未开启（参数设置）"_s);
}
} // namespace

bool TfamProEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtPrice && edtPrice->isReadOnly() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin))
        sayPriceLocked();
    return QWidget::eventFilter(watched, event);
}

void TfamProEdit::pTakeOver(const QString& proId, const QString& proName, Fixed priceKg, Fixed weightKg,
                            const QString& unit) {
    m_weighed = fIsWeighedUnit(unit);
    m_priceKg = priceKg;
    m_weightKg = weightKg;
    m_priceShown = priceShown(priceKg, m_weighed);
    m_weightShown = weightShown(weightKg, m_weighed);
    lblProName->setToolTip(proId.trimmed());
    lblProName->setText(proName.trimmed());
    lblPriceUnit->setText(m_weighed ? (jin() ? u"元/斤"_s : u"元/kg"_s) : u"元/"_s + unit.trimmed());
    lblWeightUnit->setText(m_weighed ? (jin() ? u"斤"_s : u"kg"_s) : unit.trimmed());
    // Shops may keep the clerk from changing what the scale and the catalogue say of weighed goods.
    const bool priceLocked = m_weighed && !uGlobal::fIsYes(uGlobal::EDIT_PRICE_YN);
    const bool weightLocked = m_weighed && !uGlobal::fIsYes(uGlobal::EDIT_NUM_YN);
    edtPrice->setReadOnly(priceLocked);
    edtPrice->setFocusPolicy(priceLocked ? Qt::NoFocus : Qt::StrongFocus);
    edtWeight->setReadOnly(weightLocked);
    edtWeight->setFocusPolicy(weightLocked ? Qt::NoFocus : Qt::StrongFocus);
    {
        const QSignalBlocker price(edtPrice), weight(edtWeight); // the numbers are set already
        edtPrice->setText(m_priceShown);
        edtWeight->setText(m_weightShown);
    }
    pShowAmount();
}

void TfamProEdit::famProEditInt() {
    QLineEdit* first = !edtPrice->isReadOnly() ? edtPrice : !edtWeight->isReadOnly() ? edtWeight : nullptr;
    if (!first) {
        setFocus();
        return;
    }
    first->setFocus();
    first->selectAll();
}

void TfamProEdit::pFollowScale(Fixed weightKg) {
    if (edtWeight->text() != m_weightShown)
        return; // the clerk typed a weight: it stays
    m_weightKg = weightKg;
    m_weightShown = weightShown(weightKg, m_weighed);
    {
        const QSignalBlocker block(edtWeight);
        edtWeight->setText(m_weightShown);
    }
    pShowAmount();
}

QString TfamProEdit::productCode() const {
    return lblProName->toolTip();
}

void TfamProEdit::lvNumClickItem(const QString& caption) {
    const QString k = caption.trimmed();
    if (k.isEmpty())
        return;
    if (k.compare(u"打印"_s, Qt::CaseInsensitive) == 0) {
        pPrint();
        return;
    }
    if (edtPrice->hasFocus() && !edtPrice->isReadOnly())
        pTypeInto(edtPrice, k);
    else if (edtWeight->hasFocus() && !edtWeight->isReadOnly())
        pTypeInto(edtWeight, k);
    else if (edtPrice->isReadOnly())
        sayPriceLocked(); // a key that goes nowhere: the clerk is trying to change the price
}

void TfamProEdit::pTypeInto(QLineEdit* edit, const QString& key) {
    edit->setText(SalesRules::fApplyKey(edit->text(), edit->hasSelectedText(), key));
    edit->deselect();
    edit->setCursorPosition(int(edit->text().size()));
}

void TfamProEdit::pPrint() {
    if (!station())
        return;
    SaleRequest request;
    request.proId = productCode().trimmed();
    request.source = u"editor"_s;
    const bool typedPrice = edtPrice->text().trimmed() != m_priceShown;
    const bool typedWeight = edtWeight->text().trimmed() != m_weightShown;
    request.priceGiven = typedPrice;
    request.price = m_priceKg;
    request.typedWeight = typedWeight;
    request.weightKg = m_weightKg;
    const SaleResult result = station()->fSellProduct(request);
    // A refused label leaves the editor open, so the clerk can put it right.
    if (result.printed || result.message.isEmpty())
        station()->pReturnToSales(this);
}

void TfamProEdit::pShowAmount() {
    lblMoney->setText(fMoneyText(fSaleAmount(m_weightKg, m_priceKg)));
}

void TfamProEdit::edtPriceChangeTracking() {
    // Texts are in the unit the editor shows (斤 with KG_TO_G); the numbers stay per kilogram.
    const bool half = m_weighed && jin();
    if (edtPrice->text().trimmed() != m_priceShown) {
        const Fixed shown = Fixed::fromText(edtPrice->text());
        m_priceKg = half ? fPriceKgOfJin(shown) : shown;
    }
    if (edtWeight->text().trimmed() != m_weightShown) {
        const Fixed shown = Fixed::fromText(edtWeight->text());
        m_weightKg = half ? fKgOfJin(shown) : shown;
    }
    pShowAmount();
}

void TfamProEdit::btnBackClick() {
    if (station())
        station()->pReturnToSales(this);
}
