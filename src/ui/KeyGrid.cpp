/*
 * Lays out one button per caption in a grid, filled row by row, columns wide. Each click is sent
 * on as keyClicked with the button's caption.
 */
#include "ui/KeyGrid.h"

#include <QGridLayout>
#include <QPushButton>

using namespace Qt::StringLiterals;

KeyGrid::KeyGrid(const QString& name, const QStringList& keys, int columns, QWidget* parent)
    : QWidget(parent), m_columns(columns) {
    setObjectName(name);
    setFocusPolicy(Qt::NoFocus);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    for (int i = 0; i < keys.size(); ++i) {
        auto* b = new QPushButton(keys.at(i), this);
        // Object names use the index, so two keys with the same caption still get different names.
        b->setObjectName(name + u"_key"_s + QString::number(i));
        b->setProperty("role", u"key"_s);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setMinimumHeight(48);
        b->setAutoRepeat(false);
        // The text is read when the key is clicked, so a caption changed later is the one that
        // gets emitted.
        connect(b, &QPushButton::clicked, this, [this, b] { Q_EMIT keyClicked(b->text()); });
        // With 3 columns, key 4 lands at row 4/3 = 1, column 4%3 = 1.
        grid->addWidget(b, i / columns, i % columns);
        m_keys.append(b);
    }
}

// Returns the first button whose current text matches, or null if none does. With duplicate
// captions, only the first one can be found.
QPushButton* KeyGrid::key(const QString& caption) const {
    for (QPushButton* b : m_keys)
        if (b->text() == caption)
            return b;
    return nullptr;
}
