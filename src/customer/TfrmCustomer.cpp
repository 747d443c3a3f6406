/*
 * Drives the customer's display: a stack of three pages (figures, last printed label, shop
 * greeting), switched by what the main window hands in and by two single-shot timers. showFigures
 * stores the readout, and goods on the pan bring the figures back from the greeting. An empty pan
 * on the figures page arms the idle timer. showSale puts a label in front and arms the sale timer;
 * saleEnded returns to the figures, and idleDue moves to the greeting only if the pan is still
 * empty and no label is in front. The pan counts as empty when the stored kg equals a default
 * Fixed.
 */
#include "customer/TfrmCustomer.h"

#include "base/StationSettings.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// Sets a role property that style sheets can match, so labels of one kind share a look without
// naming each.
QLabel* roleLabel(const QString& name, const QString& text, const char* role, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setProperty("role", QString::fromLatin1(role));
    return l;
}

// Skips setText when nothing changed, so repeated figures cost no relayout or repaint.
void setTextIfNew(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

// Maps the readout's title word to the state property. 错误 and 超载 give "error", 不稳 gives "unstable"
// and 未连接 gives "lost". Any other word, such as 重量, gives an empty state.
QString stateOf(const QString& stateWord) {
    return stateWord == u"错误"_s || stateWord == u"超载"_s ? u"error"_s
           : stateWord == u"不稳"_s                         ? u"unstable"_s
           : stateWord == u"未连接"_s                       ? u"lost"_s
                                                            : QString();
}
} // namespace

TfrmCustomer::TfrmCustomer(QWidget* parent) : QWidget(parent) {
    setObjectName(u"frmCustomer"_s);
    setWindowTitle(u"Lumora"_s);
    setAttribute(Qt::WA_StyledBackground);
    setWindowFlag(Qt::FramelessWindowHint);
    // The customer's side takes no touches: the clerk's window keeps the focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing the clerk's window ends the station, whatever this one does.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    root->addWidget(m_pages);
    m_pgFigures = buildFigures();
    m_pgSale = buildSale();
    m_pgIdle = buildIdle();
    for (QWidget* p : {m_pgFigures, m_pgSale, m_pgIdle})
        m_pages->addWidget(p);

    // Both timers are single shot; a start while running restarts the countdown rather than adding
    // another.
    m_saleTimer = new QTimer(this);
    m_saleTimer->setSingleShot(true);
    connect(m_saleTimer, &QTimer::timeout, this, &TfrmCustomer::saleEnded);
    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer, &QTimer::timeout, this, &TfrmCustomer::idleDue);

    m_figures = {u"重量"_s,
                 u"0.000"_s,
                 settings().jin ? u"斤"_s : u"kg"_s,
                 u"0.00"_s,
                 settings().jin ? u"元/斤"_s : u"元/kg"_s,
                 u"0.00"_s,
                 Fixed()};
    // Fills the labels through the usual path. The stack still shows the figures page here and the
    // pan is empty, so this also arms the idle timer, and idleDue later re-reads the greeting.
    showFigures(m_figures);
    m_lblShopText->setText(settings().customerText);
    // The window opens on the greeting until goods land on the pan.
    m_pages->setCurrentWidget(m_pgIdle);
    resize(800, 480);
}

// Three rows of caption, value and unit share the height evenly, the value column takes the spare
// width, and the tare line spans all three columns below.
QWidget* TfrmCustomer::buildFigures() {
    auto* page = new QWidget(m_pages);
    page->setObjectName(u"pnlCustomerFigures"_s);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(32, 16, 32, 16);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    auto addRow = [&](int row, QLabel* title, QLabel* value, QLabel* unit) {
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        unit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(title, row, 0);
        grid->addWidget(value, row, 1);
        grid->addWidget(unit, row, 2);
        grid->setRowStretch(row, 1);
    };
    m_lblWeightTitle = roleLabel(u"lblCustWeightTitle"_s, u"重量"_s, "custCaption", page);
    m_lblWeight = roleLabel(u"lblCustWeight"_s, u"0.000"_s, "custValue", page);
    m_lblWeightUnit = roleLabel(u"lblCustWeightUnit"_s, u"kg"_s, "custCaption", page);
    addRow(0, m_lblWeightTitle, m_lblWeight, m_lblWeightUnit);
    m_lblPrice = roleLabel(u"lblCustPrice"_s, u"0.00"_s, "custValue", page);
    m_lblPriceUnit = roleLabel(u"lblCustPriceUnit"_s, u"元/kg"_s, "custCaption", page);
    addRow(1, roleLabel(u"lblCustPriceTitle"_s, u"单价"_s, "custCaption", page), m_lblPrice, m_lblPriceUnit);
    m_lblMoney = roleLabel(u"lblCustMoney"_s, u"0.00"_s, "custValue", page);
    m_lblMoney->setProperty("emphasis", u"amount"_s);
    addRow(2, roleLabel(u"lblCustMoneyTitle"_s, u"金额"_s, "custCaption", page), m_lblMoney,
           roleLabel(u"lblCustMoneyUnit"_s, u"元"_s, "custCaption", page));
    // The container taken off, as the clerk's screen says it.
    m_lblTare = roleLabel(u"lblCustTare"_s, QString(), "custCaption", page);
    m_lblTare->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(m_lblTare, 3, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    return page;
}

// Picture on the left at two parts of the width, name and amount on the right at three; the
// stretches above and below centre the texts vertically.
QWidget* TfrmCustomer::buildSale() {
    auto* page = new QWidget(m_pages);
    page->setObjectName(u"pnlCustomerSale"_s);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(32, 24, 32, 24);
    row->setSpacing(32);
    m_lblSalePicture = new QLabel(page);
    m_lblSalePicture->setObjectName(u"imgCustPicture"_s);
    m_lblSalePicture->setAlignment(Qt::AlignCenter);
    // The Ignored size policy and a 1x1 minimum keep the pixmap from dictating the layout. The box
    // comes from the layout, and showPicture scales to it.
    m_lblSalePicture->setMinimumSize(1, 1);
    m_lblSalePicture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    row->addWidget(m_lblSalePicture, 2);
    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    m_lblSaleName = roleLabel(u"lblCustProName"_s, QString(), "custName", page);
    m_lblSaleName->setWordWrap(true);
    m_lblSaleName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    right->addStretch(1);
    right->addWidget(m_lblSaleName);
    right->addWidget(roleLabel(u"lblCustSaleTitle"_s, u"本次金额（元）"_s, "custCaption", page));
    m_lblSaleMoney = roleLabel(u"lblCustSaleMoney"_s, QString(), "custValue", page);
    m_lblSaleMoney->setProperty("emphasis", u"amount"_s);
    m_lblSaleMoney->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    right->addWidget(m_lblSaleMoney);
    right->addStretch(1);
    row->addLayout(right, 3);
    return page;
}

QWidget* TfrmCustomer::buildIdle() {
    auto* page = new QWidget(m_pages);
    page->setObjectName(u"pnlCustomerIdle"_s);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(32, 24, 32, 24);
    v->addStretch(1);
    m_lblShopName = roleLabel(u"lblCustShopName"_s, u"Lumora"_s, "custShop", page);
    m_lblShopName->setAlignment(Qt::AlignCenter);
    v->addWidget(m_lblShopName);
    m_lblShopText = roleLabel(u"lblCustShopText"_s, QString(), "custGreeting", page);
    m_lblShopText->setAlignment(Qt::AlignCenter);
    m_lblShopText->setWordWrap(true);
    v->addWidget(m_lblShopText);
    v->addStretch(1);
    return page;
}

// Examples with two screens and the main window on 0: "" gives 1, "n" or "N" gives -1, "0" gives
// 0, "5" gives -1. With one screen, "" gives -1, since the only index is the main one.
int TfrmCustomer::screenIndex(const QString& setting, int screenCount, int mainScreen) {
    const QString s = setting.trimmed();
    if (s.compare(u"N"_s, Qt::CaseInsensitive) == 0 || screenCount <= 0)
        return -1;
    // No setting picks the first screen that is not the main window's.
    if (s.isEmpty()) {
        for (int i = 0; i < screenCount; ++i)
            if (i != mainScreen)
                return i;
        return -1;
    }
    // A number the shop wrote: that screen, even the clerk's own (a single-screen demo).
    bool ok = false;
    const int n = s.toInt(&ok);
    // Anything that does not parse as a whole number, or lies outside 0 to screenCount-1, means no
    // display.
    return ok && n >= 0 && n < screenCount ? n : -1;
}

void TfrmCustomer::showFigures(const ShownFigures& figures) {
    m_figures = figures;
    // The state can only change with the title, so its check sits inside. Unpolish and polish make
    // the style re-read the changed property, which Qt does not do on its own.
    if (m_lblWeightTitle->text() != figures.title) {
        m_lblWeightTitle->setText(figures.title);
        const QString state = stateOf(figures.title);
        if (m_lblWeightTitle->property("state").toString() != state) {
            m_lblWeightTitle->setProperty("state", state);
            m_lblWeightTitle->style()->unpolish(m_lblWeightTitle);
            m_lblWeightTitle->style()->polish(m_lblWeightTitle);
        }
    }
    setTextIfNew(m_lblWeight, figures.weight);
    setTextIfNew(m_lblWeightUnit, figures.weightUnit);
    setTextIfNew(m_lblPrice, figures.price);
    setTextIfNew(m_lblPriceUnit, figures.priceUnit);
    setTextIfNew(m_lblMoney, figures.amount);
    setTextIfNew(m_lblTare, figures.tare);
    if (!panEmpty()) {
        m_idleTimer->stop();
        // Goods on the pan bring the figures back at once; a printed label keeps its seconds.
        if (m_pages->currentWidget() == m_pgIdle)
            m_pages->setCurrentWidget(m_pgFigures);
    } else if (m_pages->currentWidget() == m_pgFigures && !m_idleTimer->isActive()) {
        // The check on isActive keeps repeated zero readouts from pushing the countdown back. The
        // greeting comes m_idleAfterMs after the pan first read empty. On the sale page no
        // countdown starts here; saleEnded starts it.
        m_idleTimer->start(m_idleAfterMs);
    }
}

void TfrmCustomer::showSale(const QString& name, const QString& amount, const QImage& picture) {
    m_lblSaleName->setText(name);
    m_lblSaleMoney->setText(amount);
    m_picture = picture;
    // Without a picture the box is hidden, so the name and amount take the row.
    m_lblSalePicture->setVisible(!picture.isNull());
    m_pages->setCurrentWidget(m_pgSale);
    m_pgSale->layout()->activate(); // the picture is scaled to the box it gets
    showPicture();
    // A pending greeting is dropped; saleEnded decides afresh once the label's time is up.
    m_idleTimer->stop();
    // A second label while one shows restarts the count, so each label gets the full m_saleShowMs.
    m_saleTimer->start(m_saleShowMs);
}

// New lengths apply at the next start of each timer; a countdown already running keeps its old
// length.
void TfrmCustomer::setTimings(int saleShowMs, int idleAfterMs) {
    m_saleShowMs = saleShowMs;
    m_idleAfterMs = idleAfterMs;
}

TfrmCustomer::Page TfrmCustomer::page() const {
    const QWidget* current = m_pages->currentWidget();
    // Any widget other than the sale and idle pages counts as the figures page.
    return current == m_pgSale ? Page::Sale : current == m_pgIdle ? Page::Idle : Page::Figures;
}

QString TfrmCustomer::saleName() const {
    return m_lblSaleName->text();
}
QString TfrmCustomer::saleAmount() const {
    return m_lblSaleMoney->text();
}
QString TfrmCustomer::idleText() const {
    // The shop's name and its text joined by a newline, e.g. "Lumora\n" followed by the greeting.
    return m_lblShopName->text() + u'\n' + m_lblShopText->text();
}

// Always returns to the figures, even with an empty pan, so the customer sees the zero readout for
// m_idleAfterMs before the greeting.
void TfrmCustomer::saleEnded() {
    m_pages->setCurrentWidget(m_pgFigures);
    if (panEmpty())
        m_idleTimer->start(m_idleAfterMs);
}

// A late timeout that finds goods or a label in front does nothing; the greeting then waits for
// the next empty spell.
void TfrmCustomer::idleDue() {
    if (!panEmpty() || m_pages->currentWidget() == m_pgSale)
        return;
    // The shop may have changed its line in the back office meanwhile.
    m_lblShopText->setText(settings().customerText);
    m_pages->setCurrentWidget(m_pgIdle);
}

// Only the kg figure is compared, against a default Fixed; price and amount play no part.
bool TfrmCustomer::panEmpty() const {
    return m_figures.kg == Fixed();
}

// Scales the kept full image each time, not the shown pixmap, so shrinking and growing again loses
// no detail. Before the box has a valid size it falls back to 320x240, keeping the aspect ratio.
void TfrmCustomer::showPicture() {
    if (m_picture.isNull() || m_pages->currentWidget() != m_pgSale)
        return;
    const QSize box = m_lblSalePicture->size();
    m_lblSalePicture->setPixmap(QPixmap::fromImage(m_picture.scaled(
        box.isValid() ? box : QSize(320, 240), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TfrmCustomer::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Two sizes of type: a small panel up to 800x600, and anything larger.
    const bool large = e->size().height() > 600 && e->size().width() > 1000;
    // Repolishing every child is costly, so it runs only when the size class flips, not on each
    // resize.
    if (property("large").toBool() != large) {
        setProperty("large", large);
        style()->unpolish(this);
        style()->polish(this);
        // Children are repolished too, so style rules that depend on the window's large property
        // reach labels that were already polished.
        for (QWidget* w : findChildren<QWidget*>()) {
            w->style()->unpolish(w);
            w->style()->polish(w);
        }
    }
    // The picture box changed with the window, so the pixmap is rescaled to it.
    showPicture();
}
