/*
 * Builds a confirmation overlay over a host widget that never blocks. ask creates the pad and
 * stores the action, and confirm, cancel or a newer pad on the same host each end it through
 * finish. Only confirm runs the action, and only once, because finish clears the stored function
 * and confirm takes its own copy first. Closing deletes the pad, because Overlay sets
 * WA_DeleteOnClose.
 */
#include "ui/ConfirmPad.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ConfirmPad* ConfirmPad::ask(QWidget* host, const QString& question, const QString& actionText,
                            std::function<void()> onConfirmed) {
    auto* pad = new ConfirmPad(host, question, actionText);
    pad->m_onConfirmed = std::move(onConfirmed);
    return pad;
}

ConfirmPad::ConfirmPad(QWidget* host, const QString& question, const QString& actionText)
    : Overlay(host, u"pnlConfirm"_s) {
    // Only direct children of this host are checked, and only visible pads are ended. finish
    // clears the old pad's action, so a question that gets replaced never runs its action.
    for (ConfirmPad* old : host->findChildren<ConfirmPad*>(Qt::FindDirectChildrenOnly))
        if (old != this && old->isVisible())
            old->finish();
    setObjectName(u"famConfirm"_s);

    QWidget* box = panel();
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(24, 20, 24, 20);
    v->setSpacing(16);
    m_question = new QLabel(question, box);
    m_question->setObjectName(u"lblConfirmText"_s);
    m_question->setProperty("role", u"pageTitle"_s);
    m_question->setTextFormat(Qt::PlainText); // names come from the catalogue
    m_question->setAlignment(Qt::AlignCenter);
    m_question->setWordWrap(true);
    v->addWidget(m_question);
    auto* keys = new QHBoxLayout;
    keys->setSpacing(16);
    auto* cancel = new QPushButton(u"取消"_s, box);
    cancel->setObjectName(u"btnConfirmCancel"_s);
    auto* ok = new QPushButton(actionText, box);
    ok->setObjectName(u"btnConfirmOk"_s);
    ok->setProperty("role", u"danger"_s);
    for (QPushButton* b : {cancel, ok}) {
        b->setMinimumSize(140, 64);
        b->setFocusPolicy(Qt::NoFocus);
        keys->addWidget(b);
    }
    v->addLayout(keys);
    connect(cancel, &QPushButton::clicked, this, &ConfirmPad::cancel);
    connect(ok, &QPushButton::clicked, this, &ConfirmPad::confirm);

    // This must come after the layout is filled, because the panel is sized to its size hint at
    // this point and kept at least 400 wide.
    showOverHost(400);
}

void ConfirmPad::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        confirm();
    else if (e->key() == Qt::Key_Escape)
        cancel();
    else
        QWidget::keyPressEvent(e);
}

void ConfirmPad::confirm() {
    // The action is moved out before finish, which clears m_onConfirmed. It then runs on a pad
    // that is already hidden, so if the action opens a new ConfirmPad on the same host, that new
    // pad skips this one.
    auto onConfirmed = std::move(m_onConfirmed);
    finish();
    if (onConfirmed)
        onConfirmed();
}

void ConfirmPad::cancel() {
    finish();
}

void ConfirmPad::finish() {
    // With the action cleared, a second confirm on the same pad (a double tap, or Enter after a
    // tap) runs nothing.
    m_onConfirmed = nullptr;
    // Gone at once for anyone looking for it; deleted once the tap that ended it is over.
    setObjectName({});
    hide();
    close();
}
