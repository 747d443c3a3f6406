/*
 * Full-window numeric keypad for the owner's PIN, in two modes. In Check mode each entry goes to
 * PinGate, and the handed action runs once the PIN is accepted. In Set mode the PIN is asked for
 * twice, and the new PIN is passed on when both entries agree. Button and keyboard keys go through
 * the same digit, backspace, clear, confirm and cancel methods, and the entry is capped at 8
 * digits. finish drops both callbacks and closes the pad, and a new pad calls it on any visible
 * pad already on the same host.
 */
#include "ui/PinPad.h"

#include "base/PinGate.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kKey = 72; // finger-sized at 1024 x 768

// Keys take no focus, so the overlay keeps the keyboard. A role is set only when one is given.
QPushButton* key(const QString& name, const QString& text, QWidget* parent, const QString& role = {}) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumSize(kKey, kKey);
    b->setFocusPolicy(Qt::NoFocus);
    if (!role.isEmpty())
        b->setProperty("role", role);
    return b;
}

// The lock grows to minutes after repeated wrong tries: those are said in minutes, rounded up.
QString lockedText(int seconds) {
    if (seconds < 60)
        return u"密码错误次数过多，请%1秒后再试"_s.arg(seconds);
    // The minutes are rounded up: 61 s gives (61+59)/60 = 2 minutes, 120 s gives 2, and 59 s is
    // still shown in seconds.
    return u"密码错误次数过多，请%1分钟后再试"_s.arg((seconds + 59) / 60);
}

} // namespace

void PinPad::askPin(QWidget* host, const QString& title, std::function<void()> onAccepted) {
    // With no PIN set, the action runs before askPin returns and no pad is created.
    if (!AdminPin::isSet()) {
        if (onAccepted)
            onAccepted();
        return;
    }
    auto* pad = new PinPad(host, Mode::Check, title);
    pad->m_onAccepted = std::move(onAccepted);
    // If PinGate is already locked, the pad opens with the lock message showing instead of waiting
    // for a first try.
    if (const int s = PinGate::instance().secondsLocked(); s > 0)
        pad->say(lockedText(s), true);
}

void PinPad::askToClose(QWidget* host, std::function<void()> close) {
    askPin(host, u"请输入店主密码以关闭系统"_s, std::move(close));
}

void PinPad::askNewPin(QWidget* host, std::function<void(const QString&)> onSet) {
    auto* pad = new PinPad(host, Mode::Set, u"请输入新的店主密码（4至8位数字）"_s);
    pad->m_onSet = std::move(onSet);
}

PinPad::PinPad(QWidget* host, Mode mode, const QString& title) : Overlay(host, u"pnlPinPad"_s), m_mode(mode) {
    // One keypad at a time: a second request replaces the first.
    for (PinPad* old : host->findChildren<PinPad*>(Qt::FindDirectChildrenOnly))
        if (old != this && old->isVisible())
            old->finish();
    setObjectName(u"famPinPad"_s);

    QWidget* box = panel();
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(20, 16, 20, 16);
    v->setSpacing(10);
    m_title = new QLabel(title, box);
    m_title->setObjectName(u"lblPinTitle"_s);
    m_title->setProperty("role", u"pageTitle"_s);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_pin = new QLineEdit(box);
    m_pin->setObjectName(u"edtPin"_s);
    m_pin->setEchoMode(QLineEdit::Password);
    m_pin->setReadOnly(true);
    m_pin->setAlignment(Qt::AlignCenter);
    m_pin->setMinimumHeight(56);
    m_pin->setFocusPolicy(Qt::NoFocus);
    m_msg = new QLabel(box);
    m_msg->setObjectName(u"lblPinMsg"_s);
    m_msg->setAlignment(Qt::AlignCenter);
    m_msg->setWordWrap(true);
    m_msg->setMinimumHeight(24);
    v->addWidget(m_title);
    v->addWidget(m_pin);
    v->addWidget(m_msg);

    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    const QString digits = u"123456789"_s;
    for (int i = 0; i < digits.size(); ++i) {
        // The digit is captured by value, so each button types its own digit, and its object name
        // is btnPin followed by that digit.
        auto* b = key(u"btnPin"_s + digits[i], digits.mid(i, 1), box);
        connect(b, &QPushButton::clicked, this, [this, d = digits[i]] { digit(d); });
        grid->addWidget(b, i / 3, i % 3);
    }
    auto* clear = key(u"btnPinClear"_s, u"清除"_s, box);
    auto* zero = key(u"btnPin0"_s, u"0"_s, box);
    auto* back = key(u"btnPinDel"_s, u"退格"_s, box);
    auto* cancel = key(u"btnPinCancel"_s, u"取消"_s, box);
    auto* ok = key(u"btnPinOk"_s, u"确定"_s, box, u"primary"_s);
    grid->addWidget(clear, 3, 0);
    grid->addWidget(zero, 3, 1);
    grid->addWidget(back, 3, 2);
    grid->addWidget(cancel, 4, 0);
    // The confirm key takes the two right-hand columns of the last row.
    grid->addWidget(ok, 4, 1, 1, 2);
    v->addLayout(grid);
    connect(zero, &QPushButton::clicked, this, [this] { digit(u'0'); });
    connect(clear, &QPushButton::clicked, this, &PinPad::clear);
    connect(back, &QPushButton::clicked, this, &PinPad::backspace);
    connect(cancel, &QPushButton::clicked, this, &PinPad::cancel);
    connect(ok, &QPushButton::clicked, this, &PinPad::confirm);

    showOverHost(320);
}

void PinPad::keyPressEvent(QKeyEvent* e) {
    const QString t = e->text();
    // Only a single character from 0 to 9 counts as a digit, so both number rows on a keyboard
    // work. Any other key goes to QWidget's default handling.
    if (t.size() == 1 && t[0] >= u'0' && t[0] <= u'9')
        digit(t[0]);
    else if (e->key() == Qt::Key_Backspace)
        backspace();
    else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        confirm();
    else if (e->key() == Qt::Key_Escape)
        cancel();
    else
        QWidget::keyPressEvent(e);
}

void PinPad::digit(QChar digit) {
    // Digits beyond the eighth are dropped without a message. The minimum length is checked only
    // in Set mode, by AdminPin::isValidPin.
    if (m_pin->text().size() < 8)
        m_pin->setText(m_pin->text() + digit);
}

void PinPad::backspace() {
    // A chop of 0 on empty text leaves it unchanged.
    m_pin->setText(m_pin->text().chopped(m_pin->text().isEmpty() ? 0 : 1));
}

void PinPad::clear() {
    m_pin->clear();
}

void PinPad::cancel() {
    finish();
}

void PinPad::say(const QString& text, bool error) {
    m_msg->setText(text);
    // The error role marks the message for the style sheet, and an empty string takes that role
    // away.
    m_msg->setProperty("role", error ? u"error"_s : QString());
}

void PinPad::confirm() {
    const QString pin = m_pin->text();
    // The field is cleared whatever the outcome, so each try, and each entry in Set mode, starts
    // from empty.
    m_pin->clear();
    if (m_mode == Mode::Set) {
        // An empty m_first means this is the first of the two entries.
        if (m_first.isEmpty()) {
            if (!AdminPin::isValidPin(pin)) {
                say(u"密码须为4至8位数字"_s, true);
                return;
            }
            m_first = pin;
            m_title->setText(u"请再次输入新的店主密码"_s);
            say({}, false);
            return;
        }
        // When the entries differ, the pad goes back to the first entry, with the first title and
        // an error message.
        if (pin != m_first) {
            m_first.clear();
            m_title->setText(u"请输入新的店主密码（4至8位数字）"_s);
            say(u"两次输入不一致，请重新输入"_s, true);
            return;
        }
        // The callback is taken before finish clears it, and runs after the pad is hidden.
        auto onSet = std::move(m_onSet);
        finish();
        if (onSet)
            onSet(pin);
        return;
    }
    PinGate& gate = PinGate::instance();
    // PinGate decides, and counts the wrong tries and the lock. The pad only shows its verdict.
    switch (gate.check(pin)) {
    case PinGate::Verdict::Accepted: {
        auto onAccepted = std::move(m_onAccepted);
        finish();
        if (onAccepted)
            onAccepted();
        return;
    }
    case PinGate::Verdict::Refused:
        // The message shows the tries PinGate still allows.
        say(u"密码错误，还可再试%1次"_s.arg(gate.triesLeft()), true);
        return;
    case PinGate::Verdict::Locked:
        say(lockedText(gate.secondsLocked()), true);
        return;
    }
}

void PinPad::finish() {
    // Both callbacks are cleared, so a cancelled or replaced pad never runs either one.
    m_onAccepted = nullptr;
    m_onSet = nullptr;
    // Gone at once for anyone looking for the keypad; deleted once the tap that ended it is over.
    setObjectName({});
    hide();
    close();
}
