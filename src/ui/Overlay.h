#pragma once

#include <QWidget>

// A frame over the whole window: a translucent backdrop that takes every touch, and a panel in
// its middle that follows the window's size. The PIN keypad and the question before a deletion
// are such frames; they build their panel and call showOverHost.
class Overlay : public QWidget {
    Q_OBJECT
public:
    QWidget* panel() const { return m_panel; }

protected:
    // panelName: the panel's object name (the style sheet and tests find it by it).
    Overlay(QWidget* host, const QString& panelName);
    // Sizes the panel to its contents, at least minimumWidth wide, covers the host and takes the
    // focus.
    void showOverHost(int minimumWidth);

    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* m_panel = nullptr;
};
