#include "sales/TfamProEdit.h"

#include "base/StationSettings.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"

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
    m_pnlBg = new QWidget(this);
    m_pnlBg->setObjectName(u"pnlBg"_s);
    m_pnlBg->setProperty("role", u"backdrop"_s);
    m_pnlBg->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(m_pnlBg);
    auto* bgLayout = new QGridLayout(m_pnlBg);
    bgLayout->setContentsMargins(0, 0, 0, 0);

    m_pnlCenter = new QWidget(m_pnlBg);
    m_pnlCenter->setObjectName(u"pnlCenter"_s);
    m_pnlCenter->setProperty("role", u"editorPanel"_s);
    m_pnlCenter->setAttribute(Qt::WA_StyledBackground);
    m_pnlCenter->setFixedSize(504, 645);
    bgLayout->addWidget(m_pnlCenter, 0, 0, Qt::AlignCenter);

    auto* v = new QVBoxLayout(m_pnlCenter);
    v->setContentsMargins(20, 14, 20, 18);
    v->setSpacing(6);

    auto* head = new QHBoxLayout;
    m_btnBack = new QPushButton(stationIcon(u"back"_s), u"返回"_s, m_pnlCenter);
    m_btnBack->setObjectName(u"btnBack"_s);
    m_btnBack->setFocusPolicy(Qt::NoFocus);
    m_btnBack->setIconSize({26, 26});
    m_lblProNameTitle = label(u"lblProNameTitle"_s, u"品名"_s, "fieldLabel", m_pnlCenter);
    m_lblProName = label(u"lblProName"_s, {}, "pageTitle", m_pnlCenter);
    m_lblProName->setTextFormat(Qt::PlainText);
    head->addWidget(m_lblProNameTitle);
    head->addWidget(m_lblProName, 1);
    head->addWidget(m_btnBack);
    v->addLayout(head);

    auto row = [&](QLabel*& title, const QString& titleName, const QString& titleText, QWidget* value,
                   QLabel*& unit, const QString& unitName, const QString& unitText) {
        auto* h = new QHBoxLayout;
        h->setSpacing(8);
        title = label(titleName, titleText, "fieldLabel", m_pnlCenter);
        title->setMinimumWidth(48);
        unit = label(unitName, unitText, "unit", m_pnlCenter);
        unit->setMinimumWidth(52);
        unit->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        h->addWidget(title);
        h->addWidget(value, 1);
        h->addWidget(unit);
        v->addLayout(h);
    };
    auto edit = [&](const QString& name, const QString& text) {
        auto* e = new QLineEdit(text, m_pnlCenter);
        e->setObjectName(name);
        e->setProperty("role", u"display"_s);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setFocusPolicy(Qt::StrongFocus);
        e->setContextMenuPolicy(Qt::NoContextMenu);
        return e;
    };
    m_edtPrice = edit(u"edtPrice"_s, u"0.00"_s);
    row(m_lblPriceTitle, u"lblPriceTitle"_s, u"单价"_s, m_edtPrice, m_lblPriceUnit, u"lblPriceUnit"_s,
        u"元/kg"_s);
    m_edtWeight = edit(u"edtWeight"_s, u"0.000"_s);
    row(m_lblWeightTitle, u"lblWeightTitle"_s, u"重量"_s, m_edtWeight, m_lblWeightUnit, u"lblWeightUnit"_s,
        u"kg"_s);
    m_lblMoney = label(u"lblMoney"_s, u"0.00"_s, "display", m_pnlCenter);
    m_lblMoney->setProperty("emphasis", u"amount"_s);
    m_lblMoney->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row(m_lblMoneyTitle, u"lblMoneyTitle"_s, u"小计"_s, m_lblMoney, m_lblMoneyUnit, u"lblMoneyUnit"_s,
        u"元"_s);

    m_lvNum = new KeyGrid(
        u"lvNum"_s,
        {u"7"_s, u"8"_s, u"9"_s, u"4"_s, u"5"_s, u"6"_s, u"1"_s, u"2"_s, u"3"_s, u"0"_s, u"."_s, u"打印"_s},
        3, m_pnlCenter);
    m_lvNum->key(u"打印"_s)->setProperty("keyKind", u"print"_s);
    for (QPushButton* k : m_lvNum->keys())
        k->setMinimumHeight(63);
    v->addWidget(m_lvNum, 1);

    connect(m_lvNum, &KeyGrid::keyClicked, this, &TfamProEdit::lvNumClickItem);
    connect(m_edtPrice, &QLineEdit::textChanged, this, &TfamProEdit::edtPriceChangeTracking);
    connect(m_edtWeight, &QLineEdit::textChanged, this, &TfamProEdit::edtPriceChangeTracking);
    connect(m_btnBack, &QPushButton::clicked, this, &TfamProEdit::btnBackClick);
    m_edtPrice->installEventFilter(this);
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
void sayPriceLocked(bool forbidden) {
    fShowMsg(MsgRefusal, forbidden ? u"此商品不允许改价"_s : u"改价未开启（参数设置）"_s);
}
} // namespace

bool TfamProEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edtPrice && m_edtPrice->isReadOnly() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)) {
        sayPriceLocked(m_priceForbidden);
    }
    return QWidget::eventFilter(watched, event);
}

void TfamProEdit::takeOver(const QString& proId, const QString& proName, Fixed priceKg, Fixed weightKg,
                           const QString& unit) {
    m_unit = unit.trimmed();
    m_weighed = isWeighedUnit(m_unit);
    m_priceKg = priceKg;
    // What the point-of-sale system keeps for the product: its tare and its markdown mode.
    int markdown = PluFields::NoMarkdown;
    m_tareKg = Fixed();
    try {
        Catalogue::Operation op;
        if (const std::optional<PluFields> plu = Catalogue::pluFields(proId.trimmed())) {
            markdown = plu->markdown;
            if (m_weighed)
                m_tareKg = Fixed::fromInt(plu->tareGrams) / Fixed::fromInt(1000);
        }
    } catch (const CatalogueError&) {
        markdown = PluFields::NoMarkdown; // the setting decides, as for any product
    }
    // Counted goods start at one piece, whatever lies on the pan; weighed goods show their net
    // weight, as the label will.
    m_weightKg = m_weighed ? netOf(weightKg) : Fixed::fromInt(1);
    m_priceShown = priceShown(priceKg, m_unit);
    m_weightShown = weightShown(m_weightKg, m_unit);
    m_lblProName->setToolTip(proId.trimmed());
    m_lblProName->setText(proName.trimmed());
    const QString shownUnit = saleFigures(Fixed(), Fixed(), m_unit, jin()).unit.name;
    m_lblPriceUnit->setText(u"元/"_s + shownUnit);
    m_lblWeightTitle->setText(m_tareKg > Fixed() ? u"净重"_s : u"重量"_s);
    m_lblWeightUnit->setText(
        m_tareKg > Fixed() ? shownUnit + u"（皮重 "_s + weightShown(m_tareKg, m_unit) + u'）' : shownUnit);
    // Shops may keep the clerk from changing what the scale and the catalogue say of weighed goods.
    // A product the point-of-sale system marks down by the hour says itself: mode 01 never lets
    // the price be changed by hand, mode 02 always does; 00 (sent by systems that mean nothing
    // by it) leaves it to the setting.
    m_priceForbidden = markdown == PluFields::TimedLocked;
    const bool priceLocked =
        m_priceForbidden ||
        (markdown == PluFields::TimedChangeable ? false : m_weighed && !settings().editPrice);
    const bool weightLocked = m_weighed && !settings().editCount;
    m_edtPrice->setReadOnly(priceLocked);
    m_edtPrice->setFocusPolicy(priceLocked ? Qt::NoFocus : Qt::StrongFocus);
    m_edtWeight->setReadOnly(weightLocked);
    m_edtWeight->setFocusPolicy(weightLocked ? Qt::NoFocus : Qt::StrongFocus);
    {
        const QSignalBlocker price(m_edtPrice), weight(m_edtWeight); // the numbers are set already
        m_edtPrice->setText(m_priceShown);
        m_edtWeight->setText(m_weightShown);
    }
    showAmount();
}

void TfamProEdit::famProEditInt() {
    QLineEdit* first = !m_edtPrice->isReadOnly()    ? m_edtPrice
                       : !m_edtWeight->isReadOnly() ? m_edtWeight
                                                    : nullptr;
    if (!first) {
        setFocus();
        return;
    }
    first->setFocus();
    first->selectAll();
}

void TfamProEdit::followScale(Fixed weightKg) {
    if (!m_weighed || m_edtWeight->text() != m_weightShown)
        return; // the clerk typed a weight: it stays
    m_weightKg = netOf(weightKg);
    m_weightShown = weightShown(m_weightKg, m_unit);
    {
        const QSignalBlocker block(m_edtWeight);
        m_edtWeight->setText(m_weightShown);
    }
    showAmount();
}

Fixed TfamProEdit::netOf(Fixed readingKg) const {
    const Fixed net = readingKg - m_tareKg;
    return net > Fixed() ? net : Fixed();
}

QString TfamProEdit::productCode() const {
    return m_lblProName->toolTip();
}

void TfamProEdit::lvNumClickItem(const QString& caption) {
    const QString k = caption.trimmed();
    if (k.isEmpty())
        return;
    if (k.compare(u"打印"_s, Qt::CaseInsensitive) == 0) {
        printLabel();
        return;
    }
    if (m_edtPrice->hasFocus() && !m_edtPrice->isReadOnly())
        typeInto(m_edtPrice, k);
    else if (m_edtWeight->hasFocus() && !m_edtWeight->isReadOnly())
        typeInto(m_edtWeight, k);
    else if (m_edtPrice->isReadOnly())
        sayPriceLocked(m_priceForbidden); // a key that goes nowhere: the clerk is trying to change the price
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
    const bool typedPrice = m_edtPrice->text().trimmed() != m_priceShown;
    const bool typedWeight = m_edtWeight->text().trimmed() != m_weightShown;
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
    m_lblMoney->setText(moneyText(saleFigures(m_weightKg, m_priceKg, m_unit, jin()).amount));
}

void TfamProEdit::edtPriceChangeTracking() {
    // Texts are in the unit the editor shows (斤 with KG_TO_G); the numbers stay per kilogram.
    const bool half = m_weighed && shownInJin(m_unit);
    if (m_edtPrice->text().trimmed() != m_priceShown) {
        const Fixed shown = Fixed::fromText(m_edtPrice->text());
        m_priceKg = half ? priceKgOfJin(shown) : shown;
    }
    if (m_edtWeight->text().trimmed() != m_weightShown) {
        const Fixed shown = Fixed::fromText(m_edtWeight->text());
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
