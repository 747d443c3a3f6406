/*
 * Builds and drives the weight, unit price and amount readout. showReading and setPrice keep the
 * kilogram values in m_weightKg, m_tareKg and m_priceKg, and showAmount derives the amount from
 * them through saleFigures and writes it into lblMoney. The texts follow the jin setting while the
 * stored values stay per kilogram. Every change ends in figuresShown, so a listener can copy the
 * shown figures. The zero and tare keys only emit signals, and the price-change key only keeps its
 * checked state.
 */
#include "sales/SaleReadout.h"
#include "base/StationSettings.h"

#include "base/SaleMath.h"
#include "base/uGlobal.h"
#include "sales/SalesWidgets.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace {
// The setting is read on each call rather than kept, so a change of jin takes effect at the next
// showTare, setPrice or applyLayout.
bool jin() {
    return settings().jin;
}

// A display-only line edit: read-only, never focused and without a context menu, so the clerk can
// neither type into it nor select it. Code can still set its text, which edtPriceChangeTracking
// handles for the price.
QLineEdit* displayEdit(const QString& name, const QString& text, QWidget* parent) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setProperty("role", u"display"_s);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setContextMenuPolicy(Qt::NoContextMenu);
    return e;
}
} // namespace

SaleReadout::SaleReadout(QWidget* parent) : QWidget(parent) {
    setObjectName(u"saleReadout"_s);
    // Laid out as if the panel and the keys sat in the right column itself.
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);

    m_pnlRightCenter = namedWidget(u"pnlRightCenter"_s, this);
    m_pnlRightCenter->setProperty("role", u"panel"_s);
    m_pnlRightCenter->setAttribute(Qt::WA_StyledBackground);
    auto* values = new QVBoxLayout(m_pnlRightCenter);
    values->setContentsMargins(12, 8, 12, 10);
    values->setSpacing(2);

    // Adds a title label above a row that holds the value widget, stretched, and a unit label at
    // least 46 wide, and hands both created labels back through the reference parameters.
    auto addValue = [&](QLabel*& title, const QString& titleName, const QString& titleText, QWidget* value,
                        QLabel*& unit, const QString& unitName, const QString& unitText) {
        title = roleLabel(titleName, titleText, "fieldLabel", m_pnlRightCenter);
        values->addWidget(title);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(value, 1);
        unit = roleLabel(unitName, unitText, "unit", m_pnlRightCenter);
        unit->setMinimumWidth(46);
        unit->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        row->addWidget(unit);
        values->addLayout(row);
    };

    m_edtWeight = displayEdit(u"edtWeight"_s, u"0.000"_s, m_pnlRightCenter);
    addValue(m_lblWeightTitle, u"lblWeightTitle"_s, u"重量"_s, m_edtWeight, m_lblWeightUnit,
             u"lblWeightUnit"_s, u"kg"_s);
    // The tare line sits between the weight row and the price title and stays empty until showTare
    // has a nonzero tare.
    m_lblTare = roleLabel(u"lblTare"_s, QString(), "hint", m_pnlRightCenter);
    m_lblTare->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    values->addWidget(m_lblTare);
    m_edtPrice = displayEdit(u"edtPrice"_s, u"0.00"_s, m_pnlRightCenter);
    addValue(m_lblPriceTitle, u"lblPriceTitle"_s, u"单价"_s, m_edtPrice, m_lblPriceUnit, u"lblPriceUnit"_s,
             u"元/kg"_s);
    m_lblMoney = roleLabel(u"lblMoney"_s, u"0.00"_s, "display", m_pnlRightCenter);
    m_lblMoney->setProperty("emphasis", u"amount"_s);
    m_lblMoney->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    addValue(m_lblMoneyTitle, u"lblMoneyTitle"_s, u"小计"_s, m_lblMoney, m_lblMoneyUnit, u"lblMoneyUnit"_s,
             u"元"_s);
    v->addWidget(m_pnlRightCenter);

    m_pnlBtn = namedWidget(u"pnlBtn"_s, this);
    auto* btnRow = new QHBoxLayout(m_pnlBtn);
    btnRow->setContentsMargins(0, 0, 0, 0);
    btnRow->setSpacing(8);
    m_btnZl = new QPushButton(u"置零"_s, m_pnlBtn);
    m_btnZl->setObjectName(u"btnZl"_s);
    m_btnQp = new QPushButton(u"去皮"_s, m_pnlBtn);
    m_btnQp->setObjectName(u"btnQp"_s);
    // Checkable: the click itself toggles the price-change mode.
    m_btnGj = new QPushButton(u"改价"_s, m_pnlBtn);
    m_btnGj->setObjectName(u"btnGj"_s);
    m_btnGj->setProperty("role", u"nav"_s);
    m_btnGj->setCheckable(true);
    // The three keys share height and stretch; applyLayout later raises the minimum height to 72
    // on wide screens.
    for (QPushButton* b : {m_btnZl, m_btnQp, m_btnGj}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumHeight(56);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        btnRow->addWidget(b);
    }
    v->addWidget(m_pnlBtn);

    // Any change of the price text, including setPrice's own setText, recomputes the amount
    // through edtPriceChangeTracking.
    connect(m_edtPrice, &QLineEdit::textChanged, this, &SaleReadout::edtPriceChangeTracking);
    connect(m_btnZl, &QPushButton::clicked, this, &SaleReadout::zeroRequested);
    connect(m_btnQp, &QPushButton::clicked, this, &SaleReadout::tareRequested);
}

void SaleReadout::showReading(const WeightReading& reading) {
    if (!reading.title.isEmpty())
        setStateWord(reading.title);
    // Only a valid reading may change the tare; an invalid one keeps the last tare shown.
    if (reading.valid && reading.tareKg != m_tareKg) {
        m_tareKg = reading.tareKg;
        showTare();
    }
    // The mass is taken only when the text shown changes, so the amount and weightChanged follow
    // the text rather than every reading.
    if (m_edtWeight->text() == reading.weight) {
        Q_EMIT figuresShown(); // the state word may have changed
        return;
    }
    // "超载" and "----" are no weight: nothing is counted or sold on them.
    m_weightKg = reading.shownKg();
    m_edtWeight->setText(reading.weight);
    showAmount();
    Q_EMIT weightChanged();
}

void SaleReadout::showTare() {
    // The tare as the weight is shown: in 市斤 with KG_TO_G.
    const Fixed shown = jin() ? jinOfKg(m_tareKg) : m_tareKg;
    // A zero tare clears the line. Otherwise a tare of 0.150 kg shows as "皮重 0.150 kg", or, with
    // jin set, as its jinOfKg value followed by 斤.
    m_lblTare->setText(m_tareKg == Fixed()
                           ? QString()
                           : u"皮重 %1 %2"_s.arg(shown.format(u"0.000"), jin() ? u"斤"_s : u"kg"_s));
}

void SaleReadout::setStateWord(const QString& stateWord) {
    m_lblWeightTitle->setText(stateWord);
    // Maps the word to a style-sheet state: error for 错误 and 超载, unstable for 不稳, lost for 未连接,
    // and an empty state for any other word.
    const QString state = stateWord == u"错误"_s || stateWord == u"超载"_s ? u"error"_s
                          : stateWord == u"不稳"_s                         ? u"unstable"_s
                          : stateWord == u"未连接"_s                       ? u"lost"_s
                                                                           : QString();
    // The style sheet selects on this property, and Qt applies a changed property only after
    // unpolish and polish, so both are done only when the state really changes.
    if (m_lblWeightTitle->property("state").toString() != state) {
        m_lblWeightTitle->setProperty("state", state);
        m_lblWeightTitle->style()->unpolish(m_lblWeightTitle);
        m_lblWeightTitle->style()->polish(m_lblWeightTitle);
    }
}

void SaleReadout::setPrice(Fixed price, const QString& unit) {
    m_priceKg = price;
    // A blank or whitespace unit falls back to kg, so m_priceUnit is never empty after this call.
    m_priceUnit = unit.trimmed().isEmpty() ? u"kg"_s : unit.trimmed();
    // The price per the unit the screen shows: kilogram goods per 斤 with KG_TO_G.
    const SaleFigures shown = saleFigures(Fixed(), price, m_priceUnit, jin());
    m_priceShown = moneyText(shown.price);
    m_lblPriceUnit->setText(u"元/"_s + shown.unit.name);
    // Writing the edit fires textChanged and so edtPriceChangeTracking, which computes the amount.
    // When the text is already the same no signal comes, so the amount is computed here instead.
    if (m_edtPrice->text() != m_priceShown)
        m_edtPrice->setText(m_priceShown);
    else
        showAmount();
}

void SaleReadout::edtPriceChangeTracking() {
    // A price written by anything but setPrice is read in the unit the screen shows.
    if (m_edtPrice->text() != m_priceShown) {
        const Fixed shown = Fixed::fromText(m_edtPrice->text());
        // Conversion from 斤 applies only with jin on and a unit of exactly one kilogram; for other
        // units the typed value is kept as it is.
        const bool half = jin() && saleUnit(m_priceUnit).kgPerUnit == Fixed::fromInt(1);
        m_priceKg = half ? priceKgOfJin(shown) : shown;
        m_priceShown = m_edtPrice->text();
    }
    showAmount();
}

void SaleReadout::showAmount() {
    // Counted goods are one piece at the counter; the editor takes a count.
    const SaleUnit unit = saleUnit(m_priceUnit);
    m_lblMoney->setText(moneyText(
        saleFigures(unit.weighed ? m_weightKg : Fixed::fromInt(1), m_priceKg, m_priceUnit, jin()).amount));
    Q_EMIT figuresShown();
}

void SaleReadout::applyLayout(bool wide) {
    for (QPushButton* b : {m_btnZl, m_btnQp, m_btnGj})
        b->setMinimumHeight(wide ? 72 : 56);
    // The unit texts are rewritten from the current jin setting, since it may have changed since
    // the last layout.
    m_lblWeightUnit->setText(jin() ? u"斤"_s : u"kg"_s);
    showTare();
    // m_priceShown stays empty until the first setPrice; before that only the price unit label is
    // rewritten.
    if (!m_priceShown.isEmpty())
        setPrice(m_priceKg, m_priceUnit); // the unit may have changed
    else
        m_lblPriceUnit->setText(jin() ? u"元/斤"_s : u"元/kg"_s);
    Q_EMIT figuresShown();
}

ShownFigures SaleReadout::shownFigures() const {
    // Reads the texts off the widgets themselves, so the result is exactly what is on screen,
    // together with the mass in kilograms.
    return {m_lblWeightTitle->text(),
            m_edtWeight->text(),
            m_lblWeightUnit->text(),
            m_edtPrice->text(),
            m_lblPriceUnit->text(),
            m_lblMoney->text(),
            m_weightKg,
            m_lblTare->text()};
}

QString SaleReadout::weightText() const {
    return m_edtWeight->text();
}
QString SaleReadout::priceText() const {
    return m_edtPrice->text();
}
bool SaleReadout::priceChangeMode() const {
    return m_btnGj->isChecked();
}
