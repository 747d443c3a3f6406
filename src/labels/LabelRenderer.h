#pragma once

#include "labels/LabelData.h"
#include "labels/LabelExpr.h"
#include "labels/LabelTemplate.h"

#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QString>

class QPainter;

// Something on the label that could not be drawn as written. Empty: the object shows nothing
// instead. Overflow: a text does not fit its box and is cut.
struct RenderProblem {
    enum class Kind { Empty, Overflow };
    QString object;
    QString message;
    Kind kind = Kind::Empty;
};

// What the renderer put on the label, so that a label can be checked without reading pixels: every
// text and every linear barcode that was drawn.
struct DrawnField {
    enum class Kind { Text, Barcode };
    Kind kind = Kind::Text;
    QString object;
    QString text;                   // the text drawn, or the barcode's content as a scanner reads it
    QList<LabelExpr::Piece> pieces; // a text's expressions and what each became
    QString barType;                // a barcode's BarType
    bool whole = true;              // not cut by its box and wholly on the paper
};

struct RenderOptions {
    // Mark failed objects and cut texts, draw placeholders for objects that cannot be drawn, and
    // show every band at least once.
    bool design = false;
    bool background = true; // paint the paper white first
};

// The only code that draws a label: printer, PDF, image, preview and designer all come here.
namespace LabelRenderer {

// The painter's coordinates are device dots with the origin at the paper's corner; dpiX and dpiY
// say how many dots make an inch. Bars of linear barcodes are sized to whole dots.
// drawn, when given, receives what was drawn.
QList<RenderProblem> draw(QPainter& painter, const LabelTemplate& label, const LabelContext& ctx, double dpiX,
                          double dpiY, const RenderOptions& options = {}, QList<DrawnField>* drawn = nullptr);

// What a label would put on paper at this resolution, drawn without ink: the texts and barcodes
// a check reads before anything is printed.
QList<DrawnField> drawnFields(const LabelTemplate& label, const LabelContext& ctx, double dpiX, double dpiY);

QImage toImage(const LabelTemplate& label, const LabelContext& ctx, double dpi,
               QList<RenderProblem>* problems = nullptr, const RenderOptions& options = {},
               QList<DrawnField>* drawn = nullptr);
bool toPdf(const LabelTemplate& label, const LabelContext& ctx, const QString& path, QString* error,
           QList<RenderProblem>* problems = nullptr);

// The text a memo shows: its expressions evaluated and its display format applied. Expressions
// that cannot be evaluated are left empty and added to failures.
QString memoText(const FrNode* memo, const LabelContext& ctx, QStringList* failures = nullptr,
                 QList<LabelExpr::Piece>* pieces = nullptr);

// The template's paper, no margins (objects carry the margins themselves).
QPageLayout pageLayout(const LabelTemplate& label);

// The picture stored in a template's Picture.PropData (hex), null when there is none or it is
// broken.
QImage pictureFromPropData(const QString& hex);
// Colours are 0x00BBGGRR; 536870911 means none; negative values are system colours.
QColor colorOf(const QString& value, const QColor& systemColour);

} // namespace LabelRenderer
