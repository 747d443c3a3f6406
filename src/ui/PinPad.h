#pragma once

#include "ui/Overlay.h"

#include <functional>

class QLabel;
class QLineEdit;

// The station's own numeric keypad for the owner's PIN: a frame over the whole window with a
// translucent backdrop, finger-sized keys and the answer in Chinese. It never blocks: what is
// to happen after the right PIN is handed over and run once the PIN has been accepted.
class PinPad : public Overlay {
    Q_OBJECT
public:
    enum class Mode { Check, Set };

    // Asks for the owner's PIN over host, then runs onAccepted. With no PIN set it runs
    // onAccepted at once and shows nothing.
    static void askPin(QWidget* host, const QString& title, std::function<void()> onAccepted);
    // Asks for the owner's PIN before the station closes, whoever asked for the close (the back
    // office's "关闭系统", the window manager, Alt+F4), then runs close. With no PIN set it runs
    // close at once and shows nothing.
    static void askToClose(QWidget* host, std::function<void()> close);
    // Asks for a new PIN twice and hands it over once both entries agree.
    static void askNewPin(QWidget* host, std::function<void(const QString& pin)> onSet);

    // The keys, as the buttons call them.
    void digit(QChar digit);
    void backspace();
    void clear();
    void confirm();
    void cancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    PinPad(QWidget* host, Mode mode, const QString& title);
    void finish();
    void say(const QString& text, bool error);

    Mode m_mode;
    QString m_first; // in Set mode: the first entry, until it is repeated
    QLabel* m_title = nullptr;
    QLabel* m_msg = nullptr;
    QLineEdit* m_pin = nullptr;
    std::function<void()> m_onAccepted;
    std::function<void(const QString&)> m_onSet;
};
