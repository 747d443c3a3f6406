/*
 * Shows the station's last five journal rows as a strip and, on a tap, an action panel to reprint
 * or void the chosen label. The panel is built once in the constructor as a child of overlayHost;
 * each tap only moves and shows it. Each item keeps the row's id in Qt::UserRole and whether it is
 * voided in UserRole + 1. The chosen id lives in m_chosenLabel between the tap and the button, and
 * hideActions resets it to 0. After a reprint or a void the strip is refilled from the journal, so
 * the new row or state shows.
 */
#include "sales/LastLabelsStrip.h"

#include "journal/SaleJournal.h"
#include "sales/SalesWidgets.h"
#include "ui/StationHost.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

LastLabelsStrip::LastLabelsStrip(QWidget* overlayHost, QWidget* parent)
    : QListWidget(parent), m_overlayHost(overlayHost) {
    setObjectName(u"lvLastLabels"_s);
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setFixedHeight(40);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSpacing(2);
    setToolTip(u"最近打印的标签：点一下可重打或作废"_s);

    // The panel's parent is overlayHost, not the strip, so it can lie over other widgets; its
    // position is worked out in overlayHost's coordinates on each tap.
    m_pnlLabelActions = namedWidget(u"pnlLabelActions"_s, overlayHost);
    m_pnlLabelActions->setProperty("role", u"panel"_s);
    m_pnlLabelActions->setAttribute(Qt::WA_StyledBackground);
    auto* actions = new QHBoxLayout(m_pnlLabelActions);
    actions->setContentsMargins(12, 8, 12, 8);
    m_lblLabelChosen = roleLabel(u"lblLabelChosen"_s, {}, "fieldLabel", m_pnlLabelActions);
    m_btnReprint = new QPushButton(u"重打"_s, m_pnlLabelActions);
    m_btnReprint->setObjectName(u"btnReprint"_s);
    m_btnReprint->setProperty("role", u"primary"_s);
    m_btnVoid = new QPushButton(u"作废"_s, m_pnlLabelActions);
    m_btnVoid->setObjectName(u"btnVoid"_s);
    m_btnVoid->setProperty("role", u"danger"_s);
    m_btnActionsClose = new QPushButton(u"取消"_s, m_pnlLabelActions);
    m_btnActionsClose->setObjectName(u"btnActionsClose"_s);
    for (QPushButton* b : {m_btnReprint, m_btnVoid, m_btnActionsClose}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumSize(96, 52);
    }
    actions->addWidget(m_lblLabelChosen, 1);
    actions->addWidget(m_btnReprint);
    actions->addWidget(m_btnVoid);
    actions->addWidget(m_btnActionsClose);
    m_pnlLabelActions->hide();

    connect(this, &QListWidget::itemClicked, this, &LastLabelsStrip::lvLastLabelsClickItem);
    connect(m_btnReprint, &QPushButton::clicked, this, &LastLabelsStrip::btnReprintClick);
    connect(m_btnVoid, &QPushButton::clicked, this, &LastLabelsStrip::btnVoidClick);
    connect(m_btnActionsClose, &QPushButton::clicked, this, &LastLabelsStrip::hideActions);
}

void LastLabelsStrip::refill() {
    clear();
    for (const JournalRow& r : SaleJournal::station().lastLabels(5)) {
        const bool voided = r.voided;
        // What became of the label on the printer, when it is not simply printed.
        const QString state = voided                         ? u" 已作废"_s
                              : r.status == u"queued"_s      ? u" 打印中"_s
                              : r.status == u"failed"_s      ? u" 未打印"_s
                              : r.status == u"unconfirmed"_s ? u" 未确认"_s
                                                             : QString();
        // With weight "0.500", unit "kg", amount "6.00", printed at 14:05 and still queued, the
        // text reads "<name> 0.500kg 6.00元 14:05 打印中".
        const QString text = u"%1 %2%3 %4元 %5"_s.arg(r.proName, r.weight, r.unit, r.amount,
                                                      r.printedAt.toString(u"hh:mm"_s)) +
                             state;
        auto* item = new QListWidgetItem(text, this);
        item->setData(Qt::UserRole, r.id);
        item->setData(Qt::UserRole + 1, voided);
        item->setTextAlignment(Qt::AlignCenter);
    }
}

void LastLabelsStrip::lvLastLabelsClickItem(QListWidgetItem* item) {
    if (!item)
        return;
    m_chosenLabel = item->data(Qt::UserRole).toLongLong();
    m_lblLabelChosen->setText(item->text());
    const bool voided = item->data(Qt::UserRole + 1).toBool();
    m_btnVoid->setEnabled(!voided);
    m_btnReprint->setEnabled(!voided);
    // The void button goes back to its first step on every tap, so a confirmation begun for one
    // label never carries over to another.
    m_btnVoid->setText(u"作废"_s);
    QWidget* area = m_actionsArea ? m_actionsArea : this;
    // The area's geometry is in its parent's coordinates. Shifting it by where that parent's
    // origin lies in overlayHost puts the panel over the area, 72 pixels high.
    const QRect r = area->geometry().translated(area->parentWidget()->mapTo(m_overlayHost, QPoint(0, 0)));
    m_pnlLabelActions->setGeometry(r.left(), r.top(), r.width(), 72);
    m_pnlLabelActions->show();
    m_pnlLabelActions->raise();
}

void LastLabelsStrip::hideActions() {
    m_pnlLabelActions->hide();
    m_chosenLabel = 0;
}

void LastLabelsStrip::btnReprintClick() {
    // The id is copied first because hideActions sets m_chosenLabel to 0.
    const qint64 id = m_chosenLabel;
    hideActions();
    // With no label chosen (id 0) or no station, nothing is sent, but the strip is still refilled.
    if (id > 0 && station())
        station()->reprintLabel(id);
    refill();
}

void LastLabelsStrip::btnVoidClick() {
    // A void takes back money: it is asked for twice.
    if (m_btnVoid->text() != u"确认作废"_s) {
        m_btnVoid->setText(u"确认作废"_s);
        return;
    }
    const qint64 id = m_chosenLabel;
    hideActions();
    if (id > 0 && station())
        station()->voidLabel(id);
    refill();
}
