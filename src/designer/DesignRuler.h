#pragma once

#include <QWidget>

class DesignCanvas;

// Millimetre scale along the top or left of the canvas.
class DesignRuler : public QWidget {
    Q_OBJECT
public:
    DesignRuler(DesignCanvas* canvas, Qt::Orientation orientation);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    DesignCanvas* m_canvas;
    Qt::Orientation m_orientation;
};
