#pragma once

#include "labels/LabelData.h"
#include "labels/LabelTemplate.h"

#include <QDialog>
#include <QImage>

class QLabel;

// The prepared label at its real size on screen.
class LabelPreview : public QDialog {
    Q_OBJECT
public:
    LabelPreview(const LabelTemplate& label, const LabelContext& ctx, QWidget* parent = nullptr);
    const QImage& image() const { return m_image; }

private:
    QImage m_image;
};
