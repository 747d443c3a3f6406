#include "ui/TFrameToast.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TFrameToast* frameToast = nullptr;

namespace {
int toastSerial = 0;
}

TFrameToast::TFrameToast(QWidget* parent) : QWidget(parent) {
    setObjectName(u"TFrameToast"_s + QString::number(++toastSerial));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    resize(292, 384);

    m_lay = new QWidget(this);
    m_lay->setObjectName(u"Lay"_s);
    m_lay->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_text = new QLabel(m_lay);
    m_text->setObjectName(u"Text"_s);
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_text->setWordWrap(true);
    m_text->setProperty("role", u"toastText"_s);
    {
        QFont f(u"宋体"_s);
        f.setFamilies({u"宋体"_s, u"WenQuanYi Micro Hei"_s});
        f.setPixelSize(22);
        m_text->setFont(f);
        QPalette pal = m_text->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        m_text->setPalette(pal);
    }

    m_opacity = new QGraphicsOpacityEffect(m_lay);
    m_opacity->setOpacity(1.0);
    m_lay->setGraphicsEffect(m_opacity);

    m_aniShow = new QPropertyAnimation(m_opacity, "opacity", this);
    m_aniShow->setObjectName(u"AniShow"_s);
    m_aniShow->setStartValue(0.0);
    m_aniShow->setEndValue(1.0);
    m_aniShow->setDuration(ShowMs);

    // AniHide: from 1 to 0 in 0.2 s, starting two seconds after it is started (a refusal: five
    // seconds, or the next tap when that comes later).
    m_holdTimer = new QTimer(this);
    m_holdTimer->setSingleShot(true);
    // A coarse timer may end up to 5 % early; a refusal is promised its five seconds.
    m_holdTimer->setTimerType(Qt::PreciseTimer);
    m_holdTimer->setInterval(HoldMs);
    m_aniHide = new QPropertyAnimation(m_opacity, "opacity", this);
    m_aniHide->setObjectName(u"AniHide"_s);
    m_aniHide->setStartValue(1.0);
    m_aniHide->setEndValue(0.0);
    m_aniHide->setDuration(HideMs);
    connect(m_holdTimer, &QTimer::timeout, this, [this] {
        if (!m_refusal || m_tapped)
            startHide();
    });
    connect(m_aniHide, &QPropertyAnimation::finished, this, &TFrameToast::AniHideFinish);
    // The backdrop is drawn by the frame (it reaches beyond the bubble), so it follows the fades.
    connect(m_opacity, &QGraphicsOpacityEffect::opacityChanged, this, qOverload<>(&QWidget::update));

    m_text->clear();
}

TFrameToast::~TFrameToast() {
    watchTaps(false);
    if (frameToast == this)
        frameToast = nullptr;
}

QString TFrameToast::text() const {
    return m_text->text();
}
qreal TFrameToast::bubbleOpacity() const {
    return m_opacity->opacity();
}

int TFrameToast::fGetMaxWidth() const {
    return width() - 40;
}

void TFrameToast::pShowText(const QString& text, bool refusal) {
    const QFontMetrics fm(m_text->font());
    const int wanted = fm.horizontalAdvance(text) + 6 * static_cast<int>(text.size());
    m_lay->setFixedWidth(wanted < fGetMaxWidth() ? wanted : fGetMaxWidth());
    m_text->setText(text);
    TextResize();
    FrameResize();
    if (m_opacity->opacity() != 1.0) {
        m_aniHide->stop();
        m_aniShow->start();
    }
    m_aniHide->stop();
    m_refusal = refusal;
    m_tapped = false;
    watchTaps(refusal);
    m_holdTimer->start(refusal ? RefusalHoldMs : HoldMs);
}

void TFrameToast::startHide() {
    watchTaps(false);
    m_aniShow->stop();
    m_aniHide->start();
}

void TFrameToast::watchTaps(bool on) {
    if (on == m_watching || !qApp)
        return;
    m_watching = on;
    // Only while a refusal is shown: the rest of the day the station's events pass unwatched.
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool TFrameToast::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (m_refusal && (t == QEvent::MouseButtonPress || t == QEvent::TouchBegin) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window()) {
        m_tapped = true;
        if (!m_holdTimer->isActive()) // five seconds are over: the tap ends it
            startHide();
    }
    return QWidget::eventFilter(watched, event);
}

void TFrameToast::TextResize() {
    const int w = m_lay->width();
    m_text->setFixedWidth(w);
    const int h = m_text->heightForWidth(w) > 0 ? m_text->heightForWidth(w) : m_text->sizeHint().height();
    m_text->setFixedHeight(h);
    m_text->move(0, 0);
    m_lay->setFixedHeight(h + 2); // the text and the 2 px spacer under it
}

void TFrameToast::FrameResize() {
    m_lay->move(qRound(width() / 2.0 - m_lay->width() / 2.0),
                qRound(height() / 5.0 * 4 - m_lay->height() / 2.0));
}

void TFrameToast::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    FrameResize();
}

void TFrameToast::paintEvent(QPaintEvent*) {
    // RectBack: black at half opacity, 15 px beyond the bubble left and right, 10 px above and below.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, qRound(255 * 0.5 * m_opacity->opacity())));
    p.drawRoundedRect(QRectF(m_lay->geometry()).adjusted(-15, -10, 15, 10), 3, 3);
}

void TFrameToast::AniHideFinish() {
    watchTaps(false);
    setVisible(false);
}

void SwitchFrame(TFrameToast*& var, QWidget* parent) {
    if (!var)
        var = new TFrameToast(parent);
    var->setParent(parent);
    var->setGeometry(parent->rect());
    var->setProperty("tkFillParent", true);
    var->setVisible(true);
    var->raise();
}
