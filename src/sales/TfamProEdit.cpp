#include "sales/TfamProEdit.h"
#include "base/StationSettings.h"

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
#include <algorithm>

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
    btnBack = new QPushButton(stationIcon(u"back"_s), u"返回"_s, pnlCenter);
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
    return settings().jin;
}
// The quantity as the editor shows it: the weight in the unit shown, or the count.
QString weightShown(Fixed reading, const QString& unit) {
    return saleFigures(reading, Fixed(), unit, jin()).quantityText();
}
QString priceShown(Fixed price, const QString& unit) {
    return moneyText(saleFigures(Fixed(), price, unit, jin()).price);
}
// Whether the editor shows this unit's price and weight halved or doubled (kilograms as 斤).
bool shownInJin(const QString& unit) {
    return jin() && saleUnit(unit).kgPerUnit == Fixed::fromInt(1);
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

void TfamProEdit::takeOver(const QString& proId, const QString& proName, Fixed priceKg, Fixed weightKg,
                           const QString& unit) {
    m_unit = unit.trimmed();
    m_weighed = isWeighedUnit(m_unit);
    m_priceKg = priceKg;
    // Counted goods start at one piece, whatever lies on the pan.
    m_weightKg = m_weighed ? weightKg : Fixed::fromInt(1);
    m_priceShown = priceShown(priceKg, m_unit);
    m_weightShown = weightShown(m_weightKg, m_unit);
    lblProName->setToolTip(proId.trimmed());
    lblProName->setText(proName.trimmed());
    const QString shownUnit = saleFigures(Fixed(), Fixed(), m_unit, jin()).unit.name;
    lblPriceUnit->setText(u"元/"_s + shownUnit);
    lblWeightUnit->setText(shownUnit);
    // Shops may keep the clerk from changing what the scale and the catalogue say of weighed goods.
    const bool priceLocked = m_weighed && !settings().editPrice;
    const bool weightLocked = m_weighed && !settings().editCount;
    edtPrice->setReadOnly(priceLocked);
    edtPrice->setFocusPolicy(priceLocked ? Qt::NoFocus : Qt::StrongFocus);
    edtWeight->setReadOnly(weightLocked);
    edtWeight->setFocusPolicy(weightLocked ? Qt::NoFocus : Qt::StrongFocus);
    {
        const QSignalBlocker price(edtPrice), weight(edtWeight); // the numbers are set already
        edtPrice->setText(m_priceShown);
        edtWeight->setText(m_weightShown);
    }
    showAmount();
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

void TfamProEdit::followScale(Fixed weightKg) {
    if (!m_weighed || edtWeight->text() != m_weightShown)
        return; // the clerk typed a weight: it stays
    m_weightKg = weightKg;
    m_weightShown = weightShown(weightKg, m_unit);
    {
        const QSignalBlocker block(edtWeight);
        edtWeight->setText(m_weightShown);
    }
    showAmount();
}

QString TfamProEdit::productCode() const {
    return lblProName->toolTip();
}

void TfamProEdit::lvNumClickItem(const QString& caption) {
    const QString k = caption.trimmed();
    if (k.isEmpty())
        return;
    if (k.compare(u"打印"_s, Qt::CaseInsensitive) == 0) {
        printLabel();
        return;
    }
    if (edtPrice->hasFocus() && !edtPrice->isReadOnly())
        typeInto(edtPrice, k);
    else if (edtWeight->hasFocus() && !edtWeight->isReadOnly())
        typeInto(edtWeight, k);
    else if (edtPrice->isReadOnly())
        sayPriceLocked(); // a key that goes nowhere: the clerk is trying to change the price
}

void TfamProEdit::typeInto(QLineEdit* edit, const QString& key) {
    edit->setText(SalesRules::applyKey(edit->text(), edit->hasSelectedText(), key));
    edit->deselect();
    edit->setCursorPosition(int(edit->text().size()));
}

void TfamProEdit::printLabel() {
    if (!station())
        return;
    SaleRequest request;
    request.proId = productCode().trimmed();
    request.source = u"editor"_s;
    const bool typedPrice = edtPrice->text().trimmed() != m_priceShown;
    const bool typedWeight = edtWeight->text().trimmed() != m_weightShown;
    request.priceGiven = typedPrice;
    request.price = m_priceKg;
    if (m_weighed) {
        request.typedWeight = typedWeight;
        request.weightKg = m_weightKg;
    } else {
        // The count typed (whole pieces), never the weight on the pan.
        request.count = int(std::max<std::int64_t>(1, roundHalfUp(m_weightKg, 0).raw() / Fixed::Scale));
    }
    const SaleResult result = station()->sellProduct(request);
    // A refused label leaves the editor open, so the clerk can put it right.
    if (result.printed || result.message.isEmpty())
        station()->returnToSales(this);
}

void TfamProEdit::showAmount() {
    lblMoney->setText(moneyText(saleFigures(m_weightKg, m_priceKg, m_unit, jin()).amount));
}

void TfamProEdit::edtPriceChangeTracking() {
    // Texts are in the unit the editor shows (斤 with KG_TO_G); the numbers stay per kilogram.
    const bool half = m_weighed && shownInJin(m_unit);
    if (edtPrice->text().trimmed() != m_priceShown) {
        const Fixed shown = Fixed::fromText(edtPrice->text());
        m_priceKg = half ? priceKgOfJin(shown) : shown;
    }
    if (edtWeight->text().trimmed() != m_weightShown) {
        const Fixed shown = Fixed::fromText(edtWeight->text());
        // Weighed goods: the typed weight in the unit shown, back to kilograms.
        const Fixed size = m_weighed ? saleUnit(m_unit).kgPerUnit : Fixed::fromInt(1);
        m_weightKg = half ? kgOfJin(shown) : (m_weighed ? shown * size : shown);
    }
    showAmount();
}

void TfamProEdit::btnBackClick() {
    if (station())
        station()->returnToSales(this);
}
