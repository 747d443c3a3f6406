/*
 * Builds the search page: the box edtSr, a backspace button and a letter KeyGrid. Letter keys go
 * through lvKeyClickItem into typeKey, or into clearInput for the clear key. Every text change of
 * the box, whether from typing, keys, backspace or clearing, is passed on as textChanged.
 */
#include "sales/SearchPanel.h"

#include "sales/SalesRules.h"
#include "ui/KeyGrid.h"
#include "ui/Look.h"

#include <QBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

SearchPanel::SearchPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(u"tbKey"_s);
    auto* keyLayout = new QVBoxLayout(this);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(8);
    auto* srRow = new QHBoxLayout;
    m_edtSr = new QLineEdit(this);
    m_edtSr->setObjectName(u"edtSr"_s);
    m_edtSr->setPlaceholderText(u"输入编码、拼音首字母或名称"_s);
    srRow->addWidget(m_edtSr, 1);
    m_imgTg = new QPushButton(this);
    m_imgTg->setObjectName(u"imgTg"_s);
    m_imgTg->setIcon(stationIcon(u"backspace"_s));
    m_imgTg->setIconSize({34, 34});
    m_imgTg->setFocusPolicy(Qt::NoFocus);
    m_imgTg->setMinimumSize(88, 56);
    srRow->addWidget(m_imgTg);
    keyLayout->addLayout(srRow);
    m_lvKey =
        new KeyGrid(u"lvKey"_s, {u"Q"_s, u"W"_s, u"E"_s, u"R"_s, u"T"_s, u"Y"_s, u"U"_s, u"I"_s, u"O"_s,
                                 u"A"_s, u"S"_s, u"D"_s, u"F"_s, u"G"_s, u"H"_s, u"J"_s, u"K"_s, u"L"_s,
                                 u"Z"_s, u"X"_s, u"C"_s, u"V"_s, u"B"_s, u"N"_s, u"M"_s, u"P"_s, u"清空"_s},
                    9, this);
    // Marks the clear key for the style sheet. lvKeyClickItem matches its caption again, so that
    // it clears the box instead of typing.
    m_lvKey->key(u"清空"_s)->setProperty("keyKind", u"clear"_s);
    keyLayout->addWidget(m_lvKey, 1);

    connect(m_edtSr, &QLineEdit::textChanged, this, &SearchPanel::textChanged);
    connect(m_imgTg, &QPushButton::clicked, this, &SearchPanel::imgTgClick);
    connect(m_lvKey, &KeyGrid::keyClicked, this, &SearchPanel::lvKeyClickItem);
}

QString SearchPanel::query() const {
    return m_edtSr->text().trimmed();
}
bool SearchPanel::isEmpty() const {
    return m_edtSr->text().isEmpty();
}
bool SearchPanel::hasInput() const {
    // clearInput and imgTgClick both give the box the focus, and that focus is what lets the digit
    // keypad type afterwards.
    return m_edtSr->hasFocus();
}

void SearchPanel::clearInput() {
    m_edtSr->setText(QString());
    m_edtSr->setFocus();
}

void SearchPanel::typeKey(const QString& caption) {
    // applyKey replaces the whole text only when something is selected. The selection is then
    // dropped and the cursor put at the end, so the next key appends.
    m_edtSr->setText(SalesRules::applyKey(m_edtSr->text(), m_edtSr->hasSelectedText(), caption));
    m_edtSr->deselect();
    m_edtSr->setCursorPosition(int(m_edtSr->text().size()));
}

void SearchPanel::lvKeyClickItem(const QString& caption) {
    const QString k = caption.trimmed();
    if (k.isEmpty())
        return;
    // The clear key empties the box rather than typing its own caption.
    if (k.compare(u"清空"_s, Qt::CaseInsensitive) == 0) {
        clearInput();
        return;
    }
    typeKey(k);
}

void SearchPanel::imgTgClick() {
    QString t = m_edtSr->text();
    // chop on an empty text changes nothing, so a backspace on an empty box only gives it the
    // focus.
    t.chop(1);
    m_edtSr->setText(t);
    m_edtSr->setFocus();
    m_edtSr->setCursorPosition(int(t.size()));
}
