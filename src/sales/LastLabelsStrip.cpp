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

    pnlLabelActions = namedWidget(u"pnlLabelActions"_s, overlayHost);
    pnlLabelActions->setProperty("role", u"panel"_s);
    pnlLabelActions->setAttribute(Qt::WA_StyledBackground);
    auto* actions = new QHBoxLayout(pnlLabelActions);
    actions->setContentsMargins(12, 8, 12, 8);
    lblLabelChosen = roleLabel(u"lblLabelChosen"_s, {}, "fieldLabel", pnlLabelActions);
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

    connect(this, &QListWidget::itemClicked, this, &LastLabelsStrip::lvLastLabelsClickItem);
    connect(btnReprint, &QPushButton::clicked, this, &LastLabelsStrip::btnReprintClick);
    connect(btnVoid, &QPushButton::clicked, this, &LastLabelsStrip::btnVoidClick);
    connect(btnActionsClose, &QPushButton::clicked, this, &LastLabelsStrip::hideActions);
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
    lblLabelChosen->setText(item->text());
    const bool voided = item->data(Qt::UserRole + 1).toBool();
    btnVoid->setEnabled(!voided);
    btnReprint->setEnabled(!voided);
    btnVoid->setText(u"作废"_s);
    QWidget* area = m_actionsArea ? m_actionsArea : this;
    const QRect r = area->geometry().translated(area->parentWidget()->mapTo(m_overlayHost, QPoint(0, 0)));
    pnlLabelActions->setGeometry(r.left(), r.top(), r.width(), 72);
    pnlLabelActions->show();
    pnlLabelActions->raise();
}

void LastLabelsStrip::hideActions() {
    pnlLabelActions->hide();
    m_chosenLabel = 0;
}

void LastLabelsStrip::btnReprintClick() {
    const qint64 id = m_chosenLabel;
    hideActions();
    if (id > 0 && station())
        station()->reprintLabel(id);
    refill();
}

void LastLabelsStrip::btnVoidClick() {
    // A void takes back money: it is asked for twice.
    if (btnVoid->text() != u"确认作废"_s) {
        btnVoid->setText(u"确认作废"_s);
        return;
    }
    const qint64 id = m_chosenLabel;
    hideActions();
    if (id > 0 && station())
        station()->voidLabel(id);
    refill();
}
