#pragma once

#include <QWidget>

class LabelDocument;

// The label drawn at a zoom, with grid, selection and the mouse and key gestures.
class DesignCanvas : public QWidget {
    Q_OBJECT
public:
    DesignCanvas(LabelDocument* document, QWidget* parent = nullptr);
    double zoom() const { return m_zoom; }
    void setZoom(double z);
    // The zoom that shows the whole label in a viewport of this size.
    double fittingZoom(QSize viewport) const;
    // Canvas pixels of a paper position in units, and back.
    QPointF toCanvas(QPointF units) const;
    QPointF toUnits(QPointF canvas) const;
    static constexpr double kBorder = 24; // pixels around the paper
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    enum class Drag { None, Move, Resize };
    LabelDocument* m_document;
    double m_zoom = 4.0;
    Drag m_drag = Drag::None;
    QPointF m_pressUnits;
    QRectF m_startGeometry; // Left, Top, Width, Height of the dragged object at the press
    int m_dragKey = -1;
};
