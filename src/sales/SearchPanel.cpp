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
    edtSr = new QLineEdit(this);
    edtSr->setObjectName(u"edtSr"_s);
    edtSr->setPlaceholderText(u"输入编码、拼音首字母或名称"_s);
    srRow->addWidget(edtSr, 1);
    imgTg = new QPushButton(this);
    imgTg->setObjectName(u"imgTg"_s);
    imgTg->setIcon(stationIcon(u"backspace"_s));
    imgTg->setIconSize({34, 34});
    imgTg->setFocusPolicy(Qt::NoFocus);
    imgTg->setMinimumSize(88, 56);
    srRow->addWidget(imgTg);
    keyLayout->addLayout(srRow);
    lvKey =
        new KeyGrid(u"lvKey"_s, {u"Q"_s, u"W"_s, u"E"_s, u"R"_s, u"T"_s, u"Y"_s, u"U"_s, u"I"_s, u"O"_s,
                                 u"A"_s, u"S"_s, u"D"_s, u"F"_s, u"G"_s, u"H"_s, u"J"_s, u"K"_s, u"L"_s,
                                 u"Z"_s, u"X"_s, u"C"_s, u"V"_s, u"B"_s, u"N"_s, u"M"_s, u"P"_s, u"清空"_s},
                    9, this);
    lvKey->key(u"清空"_s)->setProperty("keyKind", u"clear"_s);
    keyLayout->addWidget(lvKey, 1);

    connect(edtSr, &QLineEdit::textChanged, this, &SearchPanel::textChanged);
    connect(imgTg, &QPushButton::clicked, this, &SearchPanel::imgTgClick);
    connect(lvKey, &KeyGrid::keyClicked, this, &SearchPanel::lvKeyClickItem);
}

QString SearchPanel::query() const {
    return edtSr->text().trimmed();
}
bool SearchPanel::isEmpty() const {
    return edtSr->text().isEmpty();
}
bool SearchPanel::hasInput() const {
    return edtSr->hasFocus();
}

void SearchPanel::clearInput() {
    edtSr->setText(QString());
    edtSr->setFocus();
}

void SearchPanel::typeKey(const QString& caption) {
    edtSr->setText(SalesRules::applyKey(edtSr->text(), edtSr->hasSelectedText(), caption));
    edtSr->deselect();
    edtSr->setCursorPosition(int(edtSr->text().size()));
}

void SearchPanel::lvKeyClickItem(const QString& caption) {
    const QString k = caption.trimmed();
    if (k.isEmpty())
        return;
    if (k.compare(u"清空"_s, Qt::CaseInsensitive) == 0) {
        clearInput();
        return;
    }
    typeKey(k);
}

void SearchPanel::imgTgClick() {
    QString t = edtSr->text();
    t.chop(1);
    edtSr->setText(t);
    edtSr->setFocus();
    edtSr->setCursorPosition(int(t.size()));
}
