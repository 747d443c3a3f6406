#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QLabel;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QTimer;

// The toast: a dark bubble near the bottom of the window that holds a text for two seconds and
// fades out. Neither the frame nor the bubble takes pointer input.
class TFrameToast : public QWidget {
    Q_OBJECT
public:
    explicit TFrameToast(QWidget* parent = nullptr);
    ~TFrameToast() override;

    void pShowText(const QString& text);
    QString text() const;
    QWidget* bubble() const { return m_lay; }
    qreal bubbleOpacity() const;

    static constexpr int ShowMs = 200;
    static constexpr int HoldMs = 2000;
    static constexpr int HideMs = 200;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int fGetMaxWidth() const;
    void FrameResize();
    void TextResize();
    void AniHideFinish();

    QWidget* m_lay = nullptr; // Lay
    QLabel* m_text = nullptr; // Text
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPropertyAnimation* m_aniShow = nullptr;
    QPropertyAnimation* m_aniHide = nullptr;
    QTimer* m_holdTimer = nullptr;
};

extern TFrameToast* frameToast;

// Places the toast frame over the whole parent and brings it to the front, creating it on first use.
void SwitchFrame(TFrameToast*& var, QWidget* parent);
