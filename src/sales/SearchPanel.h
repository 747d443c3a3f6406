#pragma once

#include <QString>
#include <QWidget>

class KeyGrid;
class QLineEdit;
class QPushButton;

// The search page of the sales screen (tbKey): the search box (edtSr) with its backspace (imgTg)
// and the letter keypad (lvKey). The digit keypad of the right column types here too, through
// typeKey.
class SearchPanel : public QWidget {
    Q_OBJECT
public:
    explicit SearchPanel(QWidget* parent = nullptr);

    // The search text without blanks around it.
    QString query() const;
    bool isEmpty() const;
    // Whether the box has the keyboard focus: the digit keypad types only then.
    bool hasInput() const;
    // Empties the box and gives it the focus.
    void clearInput();
    // Types a key's caption into the box at its end (replacing a selection).
    void typeKey(const QString& caption);

Q_SIGNALS:
    void textChanged();

private:
    void lvKeyClickItem(const QString& caption);
    void imgTgClick();

    QLineEdit* m_edtSr = nullptr;
    QPushButton* m_imgTg = nullptr;
    KeyGrid* m_lvKey = nullptr;
};
