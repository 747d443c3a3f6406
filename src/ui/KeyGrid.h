#pragma once

#include <QStringList>
#include <QWidget>

class QGridLayout;
class QPushButton;

// An on-screen keyboard or keypad: equal keys in rows that fill the area. Keys never take the
// input focus, so the text box being typed into keeps it.
class KeyGrid : public QWidget {
    Q_OBJECT
public:
    KeyGrid(const QString& name, const QStringList& keys, int columns, QWidget* parent = nullptr);

    QPushButton* key(const QString& caption) const;
    QList<QPushButton*> keys() const { return m_keys; }
    int columns() const { return m_columns; }

Q_SIGNALS:
    void keyClicked(const QString& caption);

private:
    QList<QPushButton*> m_keys;
    int m_columns;
};
