#include "ui/ConfirmPad.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ConfirmPad* ConfirmPad::pAsk(QWidget* host, const QString& question, const QString& actionText,
                             std::function<void()> onConfirmed) {
    auto* pad = new ConfirmPad(host, question, actionText);
    pad->m_onConfirmed = std::move(onConfirmed);
    return pad;
}

ConfirmPad::ConfirmPad(QWidget* host, const QString& question, const QString& actionText) : QWidget(host) {
    for (ConfirmPad* old : host->findChildren<ConfirmPad*>(Qt::FindDirectChildrenOnly))
        if (old != this && old->isVisible())
            old->pFinish();
    setObjectName(u"famConfirm"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);

    m_panel = new QWidget(this);
    m_panel->setObjectName(u"pnlConfirm"_s);
    m_panel->setProperty("role", u"panel"_s);
    m_panel->setAttribute(Qt::WA_StyledBackground);
    auto* v = new QVBoxLayout(m_panel);
    v->setContentsMargins(24, 20, 24, 20);
    v->setSpacing(16);
    m_question = new QLabel(question, m_panel);
    m_question->setObjectName(u"lblConfirmText"_s);
    m_question->setProperty("role", u"pageTitle"_s);
    m_question->setTextFormat(Qt::PlainText); // names come from the catalogue
    m_question->setAlignment(Qt::AlignCenter);
    m_question->setWordWrap(true);
    v->addWidget(m_question);
    auto* keys = new QHBoxLayout;
    keys->setSpacing(16);
    auto* cancel = new QPushButton(u"取消"_s, m_panel);
    cancel->setObjectName(u"btnConfirmCancel"_s);
    auto* ok = new QPushButton(actionText, m_panel);
    ok->setObjectName(u"btnConfirmOk"_s);
    ok->setProperty("role", u"danger"_s);
    for (QPushButton* b : {cancel, ok}) {
        b->setMinimumSize(140, 64);
        b->setFocusPolicy(Qt::NoFocus);
        keys->addWidget(b);
    }
    v->addLayout(keys);
    connect(cancel, &QPushButton::clicked, this, &ConfirmPad::pCancel);
    connect(ok, &QPushButton::clicked, this, &ConfirmPad::pConfirm);

    m_panel->setFixedSize(m_panel->sizeHint().expandedTo(QSize(400, 0)));
    setGeometry(host->rect());
    show();
    raise();
    setFocus();
}

bool ConfirmPad::event(QEvent* e) {
    if (m_panel && (e->type() == QEvent::Resize || e->type() == QEvent::Show))
        m_panel->move((width() - m_panel->width()) / 2, (height() - m_panel->height()) / 2);
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
        if (parentWidget() && geometry() != parentWidget()->rect())
            setGeometry(parentWidget()->rect());
    return QWidget::event(e);
}

void ConfirmPad::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 110));
}

void ConfirmPad::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        pConfirm();
    else if (e->key() == Qt::Key_Escape)
        pCancel();
    else
        QWidget::keyPressEvent(e);
}

void ConfirmPad::pConfirm() {
    auto onConfirmed = std::move(m_onConfirmed);
    pFinish();
    if (onConfirmed)
        onConfirmed();
}

void ConfirmPad::pCancel() {
    pFinish();
}

void ConfirmPad::pFinish() {
    m_onConfirmed = nullptr;
    // Gone at once for anyone looking for it; deleted once the tap that ended it is over.
    setObjectName({});
    hide();
    close();
}
