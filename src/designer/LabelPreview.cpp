/*
 * Renders the label once into m_image, at the dots per inch of the parent's screen (or the primary
 * screen), and shows it centred in a scroll area above a close button that accepts the dialog. The
 * window is sized from that image.
 */
#include "designer/LabelPreview.h"

#include "labels/LabelRenderer.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

LabelPreview::LabelPreview(const LabelTemplate& label, const LabelContext& ctx, QWidget* parent)
    : QDialog(parent) {
    setObjectName(u"frmLabelPreview"_s);
    setWindowTitle(u"标签预览"_s);
    // Real size: the screen's own dots per inch (physical where the screen knows it).
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // A missing screen, or one reporting 20 dpi or less, falls back to 96: a reported 0 renders at
    // 96.
    const double dpi = screen ? screen->physicalDotsPerInchX() : 96.0;
    m_image = LabelRenderer::toImage(label, ctx, dpi > 20 ? dpi : 96.0);

    auto* image = new QLabel;
    image->setObjectName(u"lblLabelImage"_s);
    image->setPixmap(QPixmap::fromImage(m_image));
    image->setAlignment(Qt::AlignCenter);
    auto* scroll = new QScrollArea;
    scroll->setWidget(image);
    scroll->setWidgetResizable(true);
    auto* close = new QPushButton(u"关闭"_s);
    close->setObjectName(u"btnClose"_s);
    close->setMinimumHeight(48);
    close->setProperty("role", u"primary"_s);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addWidget(close);
    // Leaves room around the image for margins and the button, and is never smaller than 480 by
    // 360. A 300 by 200 image gives 480 by 360.
    resize(std::max(480, m_image.width() + 80), std::max(360, m_image.height() + 140));
}
