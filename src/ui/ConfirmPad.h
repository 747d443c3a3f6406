#pragma once

#include "ui/Overlay.h"

#include <functional>

class QLabel;

// A question before something that cannot be undone (deleting a product or a class): a frame over
// the whole window with a translucent backdrop, the question, the action's key and "取消". Like
// the PIN keypad it never blocks: the action is handed over and runs once, when it is confirmed.
class ConfirmPad : public Overlay {
    Q_OBJECT
public:
    // Asks over host; a question still open there is withdrawn (its action does not run).
    static ConfirmPad* ask(QWidget* host, const QString& question, const QString& actionText,
                           std::function<void()> onConfirmed);

    void confirm();
    void cancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    ConfirmPad(QWidget* host, const QString& question, const QString& actionText);
    void finish();

    QLabel* m_question = nullptr;
    std::function<void()> m_onConfirmed;
};
