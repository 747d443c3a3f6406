/*
 * Draws a LabelDocument's template at a zoom and turns mouse and key gestures into geometry
 * changes on it. toCanvas and toUnits convert between paper units and canvas pixels, with kBorder
 * pixels of margin around the paper. A press picks the selection's corner handle or the topmost
 * object, and records the start geometry and a fresh merge key. Each move sets the geometry from
 * that start plus the offset, passing the same key, and the release runs the document's edge
 * check. The canvas resizes and repaints whenever the document reports a change.
 */
#include "designer/DesignCanvas.h"

#include "designer/LabelDocument.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

DesignCanvas::DesignCanvas(LabelDocument* document, QWidget* parent) : QWidget(parent), m_document(document) {
    setObjectName(u"designCanvas"_s);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    // The label may have grown or shrunk with the change.
    connect(m_document, &LabelDocument::changed, this, [this] {
        updateGeometry();
        resize(sizeHint());
        update();
    });
    // A new selection changes only the frame drawn, not the size.
    connect(m_document, &LabelDocument::selectionChanged, this, qOverload<>(&QWidget::update));
}

void DesignCanvas::setZoom(double z) {
    // Zoom is kept between 0.5 and 16; fittingZoom stops at 8.
    m_zoom = std::clamp(z, 0.5, 16.0);
    updateGeometry();
    resize(sizeHint());
    update();
}

// Example: a 600x400 viewport leaves 600-48-32 = 520 by 400-48-26 = 326 pixels. For a 200x150 unit
// label the zoom is min(2.6, 2.17) = 2.17. The max with 1 keeps a zero-sized label from dividing
// by zero.
double DesignCanvas::fittingZoom(QSize viewport) const {
    const LabelTemplate& t = m_document->label();
    // The rulers take their share of the viewport too.
    const double w = viewport.width() - 2 * kBorder - 32;
    const double h = viewport.height() - 2 * kBorder - 26;
    return std::clamp(
        std::min(w / std::max(1.0, t.paperWidth().toUnits()), h / std::max(1.0, t.paperHeight().toUnits())),
        0.5, 8.0);
}

QSize DesignCanvas::sizeHint() const {
    const LabelTemplate& t = m_document->label();
    // The int conversion truncates, so the hint can fall up to a pixel short of the paper plus
    // borders.
    return QSize(int(t.paperWidth().toUnits() * m_zoom + 2 * kBorder),
                 int(t.paperHeight().toUnits() * m_zoom + 2 * kBorder));
}

QPointF DesignCanvas::toCanvas(QPointF u) const {
    return QPointF(kBorder + u.x() * m_zoom, kBorder + u.y() * m_zoom);
}
// toUnits undoes toCanvas. At zoom 4, the unit point (10, 5) lands on (64, 44) and comes back as
// (10, 5).
QPointF DesignCanvas::toUnits(QPointF c) const {
    return QPointF((c.x() - kBorder) / m_zoom, (c.y() - kBorder) / m_zoom);
}

namespace {

// A 10x10 square centred on the point, in canvas pixels, so the handle keeps its size at any zoom.
QRectF handleRect(const QPointF& corner) {
    return QRectF(corner.x() - 5, corner.y() - 5, 10, 10);
}

} // namespace

void DesignCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const LabelTemplate& t = m_document->label();
    const QRectF paper(toCanvas({0, 0}),
                       QSizeF(t.paperWidth().toUnits() * m_zoom, t.paperHeight().toUnits() * m_zoom));
    p.fillRect(paper, Qt::white);
    // Grid: a dot every grid step, every fifth step a little stronger.
    const double step = Length::mm(m_document->gridMm()).toUnits() * m_zoom;
    // Below 4 pixels per step the dots would merge into grey, so the grid is left out.
    if (step >= 4) {
        int i = 0;
        for (double x = paper.left(); x <= paper.right(); x += step, ++i) {
            int j = 0;
            for (double y = paper.top(); y <= paper.bottom(); y += step, ++j) {
                // i and j count steps from the paper's top-left, so the stronger dots fall on
                // every fifth step of both axes.
                p.setPen((i % 5 == 0 && j % 5 == 0) ? QColor(150, 150, 150) : QColor(215, 215, 215));
                p.drawPoint(QPointF(x, y));
            }
        }
    }
    // The renderer gets its coordinates from the paper's corner. Save and restore keep that
    // translation from shifting the guides drawn next.
    p.save();
    p.translate(paper.topLeft());
    RenderOptions options;
    options.design = true;
    options.background = false;
    LabelRenderer::draw(p, t, m_document->context(), 96.0 * m_zoom, 96.0 * m_zoom, options);
    p.restore();
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawRect(paper);
    // Bands and margins as thin guides.
    p.setPen(QPen(QColor(120, 160, 220), 1, Qt::DotLine));
    // Bands get only a dotted frame; they are skipped by the warning and selection passes.
    for (const PlacedObject& o : t.layout(1))
        if (o.kind == LabelKind::Band)
            p.drawRect(QRectF(toCanvas(o.rect.topLeft()), o.rect.size() * m_zoom));
    // Objects that reach past the label: an orange frame and a warning mark at their corner.
    const QList<FrNode*> past = m_document->objectsPastEdge();
    for (const PlacedObject& o : t.layout(1)) {
        if (o.kind == LabelKind::Band || !past.contains(o.node))
            continue;
        const QRectF r(toCanvas(o.rect.topLeft()), o.rect.size() * m_zoom);
        p.setPen(QPen(QColor(230, 120, 0), 2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        const QPointF at = r.topLeft();
        const QPolygonF mark({at + QPointF(0, -2), at + QPointF(-9, 14), at + QPointF(9, 14)});
        p.setPen(QPen(QColor(120, 60, 0), 1));
        p.setBrush(QColor(255, 190, 0));
        p.drawPolygon(mark);
        p.drawLine(at + QPointF(0, 3), at + QPointF(0, 8));
        p.drawPoint(at + QPointF(0, 11));
    }
    // The selection gets a dashed blue frame and a filled handle at its bottom-right, the only
    // handle a press looks for.
    if (FrNode* sel = m_document->selected()) {
        for (const PlacedObject& o : t.layout(1))
            if (o.node == sel) {
                const QRectF r(toCanvas(o.rect.topLeft()), o.rect.size() * m_zoom);
                p.setPen(QPen(QColor(0, 120, 215), 1, Qt::DashLine));
                p.setBrush(Qt::NoBrush);
                p.drawRect(r);
                p.setBrush(QColor(0, 120, 215));
                p.drawRect(handleRect(r.bottomRight()));
                break;
            }
    }
}

void DesignCanvas::mousePressEvent(QMouseEvent* e) {
    setFocus();
    const QPointF u = toUnits(e->position());
    const LabelTemplate& t = m_document->label();
    FrNode* hit = nullptr;
    QRectF hitRect;
    const QList<PlacedObject> placed = t.layout(1);
    // A press on the selection's corner handle starts a resize.
    if (FrNode* sel = m_document->selected())
        for (const PlacedObject& o : placed)
            if (o.node == sel && handleRect(toCanvas(o.rect.bottomRight())).contains(e->position())) {
                hit = sel;
                m_drag = Drag::Resize;
            }
    if (!hit) {
        // Walks the placed objects backwards so the one drawn last, on top, wins. Bands never take
        // a press.
        for (auto it = placed.crbegin(); it != placed.crend(); ++it) {
            if (it->kind == LabelKind::Band)
                continue;
            // Lines are thin: give them a few pixels to grab.
            const QRectF grab = it->rect.adjusted(-3 / m_zoom, -3 / m_zoom, 3 / m_zoom, 3 / m_zoom);
            if (grab.contains(u)) {
                hit = it->node;
                hitRect = it->rect;
                break;
            }
        }
        m_drag = hit ? Drag::Move : Drag::None;
    }
    // A press on empty paper selects nothing, clearing the selection and leaving no drag.
    m_document->select(hit);
    if (hit) {
        m_pressUnits = u;
        m_startGeometry = m_document->geometryOf(hit);
        // A new merge key for each press; every move of this drag passes it along.
        m_dragKey = m_document->newMergeKey();
    }
}

void DesignCanvas::mouseMoveEvent(QMouseEvent* e) {
    FrNode* sel = m_document->selected();
    if (m_drag == Drag::None || !sel)
        return;
    // The offset is applied to the geometry at the press, not to the last one, so rounding never
    // accumulates over moves.
    const QPointF d = toUnits(e->position()) - m_pressUnits;
    QRectF g = m_startGeometry;
    if (m_drag == Drag::Move) {
        // A move snaps the new left and top; the size stays as it was.
        g.moveTo(m_document->snapUnits(g.x() + d.x()), m_document->snapUnits(g.y() + d.y()));
        m_document->setGeometry(sel, g, m_dragKey, u"移动"_s);
    } else {
        // A resize snaps the right and bottom edges and keeps left and top. An edge dragged past
        // its opposite gives a width or height of 0, never a negative one.
        g.setWidth(std::max(0.0, m_document->snapUnits(g.x() + g.width() + d.x()) - g.x()));
        g.setHeight(std::max(0.0, m_document->snapUnits(g.y() + g.height() + d.y()) - g.y()));
        m_document->setGeometry(sel, g, m_dragKey, u"改变大小"_s);
    }
}

void DesignCanvas::mouseReleaseEvent(QMouseEvent*) {
    // The edge check runs once at the release, not at every move.
    if (m_drag != Drag::None)
        if (FrNode* sel = m_document->selected())
            m_document->checkEdge(sel);
    m_drag = Drag::None;
    // Back to -1, the key that arrow-key changes pass.
    m_dragKey = -1;
}

void DesignCanvas::keyPressEvent(QKeyEvent* e) {
    FrNode* sel = m_document->selected();
    // Without a selection every key goes to QWidget.
    if (!sel) {
        QWidget::keyPressEvent(e);
        return;
    }
    if (e->key() == Qt::Key_Delete) {
        m_document->removeSelected();
        return;
    }
    // Arrows move by one grid step (a tenth of a millimetre with Ctrl); with Shift they resize.
    const double step =
        Length::mm(e->modifiers() & Qt::ControlModifier ? 0.1 : m_document->gridMm()).toUnits();
    double dx = 0, dy = 0;
    switch (e->key()) {
    case Qt::Key_Left:
        dx = -step;
        break;
    case Qt::Key_Right:
        dx = step;
        break;
    case Qt::Key_Up:
        dy = -step;
        break;
    case Qt::Key_Down:
        dy = step;
        break;
    default:
        QWidget::keyPressEvent(e);
        return;
    }
    QRectF g = m_document->geometryOf(sel);
    // Shift with Left or Up shrinks the object, with Right or Down it grows it, never below 0.
    // Arrow changes are not snapped.
    if (e->modifiers() & Qt::ShiftModifier) {
        g.setWidth(std::max(0.0, g.width() + dx));
        g.setHeight(std::max(0.0, g.height() + dy));
        m_document->setGeometry(sel, g, -1, u"改变大小"_s);
    } else {
        g.translate(dx, dy);
        // Key changes pass -1 as the merge key, and each press is checked against the edge at
        // once.
        m_document->setGeometry(sel, g, -1, u"移动"_s);
    }
    m_document->checkEdge(sel);
}
