#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QLabel;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QTimer;

// The toast: a dark bubble near the bottom of the window that holds a text for two seconds and
// fades out. A refusal or a warning holds until the next tap on the window and five seconds at
// least, whichever ends later. Neither the frame nor the bubble takes pointer input: the tap
// that ends a refusal still reaches the screen underneath.
class TFrameToast : public QWidget {
    Q_OBJECT
public:
    explicit TFrameToast(QWidget* parent = nullptr);
    ~TFrameToast() override;

    void pShowText(const QString& text, bool refusal = false);
    QString text() const;
    bool isRefusal() const { return m_refusal; }
    QWidget* bubble() const { return m_lay; }
    qreal bubbleOpacity() const;

    static constexpr int ShowMs = 200;
    static constexpr int HoldMs = 2000;
    static constexpr int HideMs = 200;
    static constexpr int RefusalHoldMs = 5000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int fGetMaxWidth() const;
    void FrameResize();
    void TextResize();
    void AniHideFinish();
    void startHide();
    void watchTaps(bool on);

    QWidget* m_lay = nullptr; // Lay
    QLabel* m_text = nullptr; // Text
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPropertyAnimation* m_aniShow = nullptr;
    QPropertyAnimation* m_aniHide = nullptr;
    QTimer* m_holdTimer = nullptr;
    bool m_refusal = false;
    bool m_tapped = false;   // a refusal: the window was tapped since it was shown
    bool m_watching = false; // the application's events are watched for taps
};

extern TFrameToast* frameToast;

// Places the toast frame over the whole parent and brings it to the front, creating it on first use.
void SwitchFrame(TFrameToast*& var, QWidget* parent);
