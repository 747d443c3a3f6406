// One file on purpose: every kind of object is drawn here, next to the measuring that the
// designer's overflow marks and the label check rely on. Split, the draw and the report of what
// was drawn could drift apart, and the check would judge something else than the paper shows.
#include "labels/LabelRenderer.h"

#include "labels/LabelExpr.h"
#include "labels/LabelFonts.h"
#include "labels/ZintBarcode.h"

#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace LabelRenderer {

// Reads a colour stored as a decimal integer: the low byte is red, the next green, the next blue.
// 255 gives (255,0,0) and 65280 gives (0,255,0). Empty, non-numeric and negative values give
// systemColour.
QColor colorOf(const QString& value, const QColor& systemColour) {
    bool ok = false;
    const qint64 v = value.trimmed().toLongLong(&ok);
    if (!ok || value.trimmed().isEmpty())
        return systemColour;
    // This value gives an invalid QColor. drawFill and drawShape then paint no fill, while
    // fontColor and framePen fall back to black.
    if (v == 536870911)
        return {};
    if (v < 0)
        return systemColour;
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

QImage pictureFromPropData(const QString& hex) {
    const QByteArray bytes = QByteArray::fromHex(hex.trimmed().toLatin1());
    if (bytes.isEmpty())
        return {};
    // The stream holds a length, a class name and a size before the picture's own bytes: find
    // the first image signature after them.
    static const QList<QByteArray> signatures = {QByteArray("\x89PNG", 4), QByteArray("\xFF\xD8\xFF", 3),
                                                 QByteArray("BM"), QByteArray("GIF8")};
    // Of all the signatures found, the one at the smallest offset wins. loadFromData then detects
    // the format itself, and a null image comes back when no signature is found or decoding fails.
    qsizetype best = -1;
    for (const QByteArray& s : signatures) {
        const qsizetype at = bytes.indexOf(s);
        if (at >= 0 && (best < 0 || at < best))
            best = at;
    }
    if (best < 0)
        return {};
    QImage img;
    img.loadFromData(bytes.mid(best));
    return img;
}

QPageLayout pageLayout(const LabelTemplate& label) {
    const QSizeF mm(label.paperWidth().toMm(), label.paperHeight().toMm());
    // ExactMatch keeps the template's size instead of snapping to a nearby standard paper size.
    const QPageSize size(mm, QPageSize::Millimeter, {}, QPageSize::ExactMatch);
    // Portrait with the size as it stands: a landscape job would have the spooler turn the page.
    return QPageLayout(size, QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter);
}

QString memoText(const FrNode* n, const LabelContext& ctx, QStringList* failures,
                 QList<LabelExpr::Piece>* pieces) {
    // has() decides, so an object with an empty Text never falls back to Memo.Text. Only an empty
    // result with a DataField becomes a field expression such as [DataSet."field"].
    QString text = n->has(u"Text"_s) ? n->attr(u"Text"_s) : n->attr(u"Memo.Text"_s);
    if (text.isEmpty() && !n->attr(u"DataField"_s).isEmpty())
        text = u"[%1.\"%2\"]"_s.arg(n->attr(u"DataSetName"_s), n->attr(u"DataField"_s));
    const LabelExpr::DisplayFormat format{
        n->attr(u"DisplayFormat.Kind"_s), n->attr(u"DisplayFormat.FormatStr"_s),
        n->attr(u"DisplayFormat.DecimalSeparator"_s), n->attr(u"DisplayFormat.ThousandSeparator"_s)};
    QString out = LabelExpr::expand(text, ctx, failures, format, pieces);
    // Tags are stripped from the expanded text, so markup coming from the data is removed too and
    // never rendered.
    if (LabelTemplate::boolean(n, u"AllowHTMLTags"_s, false)) {
        static const QRegularExpression tags(u"<[^>]*>"_s);
        out.remove(tags);
    }
    // Only a whole text that reads as zero is hidden, such as "0.00". The pieces are emptied too,
    // so the label check sees the figure as not shown.
    if (LabelTemplate::boolean(n, u"HideZeros"_s, false)) {
        bool isNum = false;
        if (LabelExpr::readNumber(out, &isNum) == 0 && isNum) {
            out.clear();
            if (pieces)
                for (LabelExpr::Piece& piece : *pieces)
                    piece.shown.clear();
        }
    }
    // Line ends become \n here, which overflows relies on when it splits the text into lines.
    out.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    return out;
}

namespace {

// Holds the state of one draw. ctx is a copy whose row and dataAlias run changes per object, and
// problems and drawn collect what draw hands back.
struct Drawer {
    QPainter& p;
    const LabelTemplate& label;
    LabelContext ctx;
    double dpiX, dpiY;
    RenderOptions options;
    QList<RenderProblem> problems;
    QList<DrawnField> drawn;

    // Converts template units to device dots: at 203 dpi, 96 units make 203 dots.
    double dx(double units) const { return units * dpiX / Length::kUnitsPerInch; }
    double dy(double units) const { return units * dpiY / Length::kUnitsPerInch; }
    QRectF dev(const QRectF& u) const { return QRectF(dx(u.x()), dy(u.y()), dx(u.width()), dy(u.height())); }

    void problem(const FrNode* n, const QString& message,
                 RenderProblem::Kind kind = RenderProblem::Kind::Empty) {
        problems.append({n->attr(u"Name"_s), message, kind});
    }

    // A small orange corner on a text that does not fit its box.
    void markOverflow(const QRectF& r) {
        if (!options.design)
            return;
        // The corner is a third of the box's shorter side, at least 3 dots and at most 8 template
        // units.
        const double s = std::clamp(std::min(r.width(), r.height()) / 3, 3.0, dx(8));
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 120, 0));
        p.drawPolygon(QPolygonF({r.topRight(), r.topRight() - QPointF(s, 0), r.topRight() + QPointF(0, s)}));
        p.restore();
    }

    void markFailed(const QRectF& r) {
        if (!options.design)
            return;
        p.save();
        p.setPen(QPen(Qt::red, std::max(1.0, dx(1)), Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        p.restore();
    }

    // The object's font, sized in pixels of pixelsPerUnit per template unit.
    QFont fontOf(const FrNode* n, double pixelsPerUnit) const {
        const FrNode* src = n;
        // With ParentFont on (the default) and a page font name, every font attribute comes from
        // the page, not only the name.
        if (LabelTemplate::boolean(n, u"ParentFont"_s, true) && label.page()->has(u"Font.Name"_s))
            src = label.page();
        QFont f = LabelFonts::labelFont(src->attr(u"Font.Name"_s, u"Arial"_s));
        const double height = LabelTemplate::number(src, u"Font.Height"_s, 0);
        const double size = LabelTemplate::number(src, u"Font.Size"_s, 0);
        // Font.Height is read as template pixels of either sign. Failing that, Font.Size in points
        // is converted, so 9 pt becomes 12 px; failing both, 13 px is used. At kTextScale 8, 9 pt
        // gives a 96-pixel font.
        double px = height != 0 ? std::abs(height) : (size > 0 ? size * 96.0 / 72.0 : 13);
        f.setPixelSize(std::clamp(int(std::lround(px * pixelsPerUnit)), 1, 4000));
        const int style = int(LabelTemplate::number(src, u"Font.Style"_s, 0));
        f.setBold(style & 1);
        f.setItalic(style & 2);
        f.setUnderline(style & 4);
        f.setStrikeOut(style & 8);
        return f;
    }

    QColor fontColor(const FrNode* n) const {
        // Uses the same rule as fontOf but keyed on the page having Font.Color, so colour and font
        // may come from different objects.
        const FrNode* src =
            LabelTemplate::boolean(n, u"ParentFont"_s, true) && label.page()->has(u"Font.Color"_s)
                ? label.page()
                : n;
        const QColor c = colorOf(src->attr(u"Font.Color"_s, u"0"_s), Qt::black);
        return c.isValid() ? c : QColor(Qt::black);
    }

    void drawFill(const FrNode* n, const QRectF& r) {
        // Takes Fill.BackColor, else Color, else the no-colour value, so an object that names
        // neither is left unfilled.
        QColor fill = colorOf(n->attr(u"Fill.BackColor"_s, n->attr(u"Color"_s, u"536870911"_s)), QColor());
        if (fill.isValid())
            p.fillRect(r, fill);
    }

    QPen framePen(const FrNode* n) const {
        QColor c = colorOf(n->attr(u"Frame.Color"_s, u"0"_s), Qt::black);
        if (!c.isValid())
            c = Qt::black;
        // Frame.Width is in template units and is never thinner than one dot.
        const double w = std::max(1.0, dx(LabelTemplate::number(n, u"Frame.Width"_s, 1)));
        QPen pen(c, w);
        const QString style = n->attr(u"Frame.Style"_s);
        if (style == u"fsDash")
            pen.setStyle(Qt::DashLine);
        else if (style == u"fsDot")
            pen.setStyle(Qt::DotLine);
        // Flat caps make each side end exactly at the box's corner.
        pen.setCapStyle(Qt::FlatCap);
        return pen;
    }

    void drawFrame(const FrNode* n, const QRectF& r) {
        // Frame.Typ is a bit set: 1 left, 2 right, 4 top, 8 bottom; 0 draws no frame.
        const int typ = int(LabelTemplate::number(n, u"Frame.Typ"_s, 0));
        if (typ == 0)
            return;
        p.save();
        p.setPen(framePen(n));
        if (typ & 1)
            p.drawLine(r.topLeft(), r.bottomLeft());
        if (typ & 2)
            p.drawLine(r.topRight(), r.bottomRight());
        if (typ & 4)
            p.drawLine(r.topLeft(), r.topRight());
        if (typ & 8)
            p.drawLine(r.bottomLeft(), r.bottomRight());
        p.restore();
    }

    // Rotates the painter about the centre of r; returns the rectangle to draw into.
    QRectF rotate(const QRectF& r, int degrees) {
        // Normalises any angle into 0–359, so -90 becomes 270. The painter is changed in place, so
        // callers save and restore around this call.
        degrees = ((degrees % 360) + 360) % 360;
        if (degrees == 0)
            return r;
        // Turn about a whole dot so that modules stay on whole dots.
        p.translate(QPointF(std::round(r.center().x()), std::round(r.center().y())));
        p.rotate(-degrees); // the template turns counter-clockwise
        const bool swap = degrees == 90 || degrees == 270;
        const QSizeF s = swap ? QSizeF(r.height(), r.width()) : r.size();
        // The rectangle is centred on the new origin. Only 90 and 270 swap width and height; other
        // angles keep the box's size.
        return QRectF(QPointF(-s.width() / 2, -s.height() / 2), s);
    }

    // Collects this object's failed expressions into one problem and sets *failed, which makes
    // drawMemo mark the box.
    QString memoText(const FrNode* n, bool* failed, QList<LabelExpr::Piece>* pieces) {
        QStringList failures;
        const QString out = LabelRenderer::memoText(n, ctx, &failures, pieces);
        if (!failures.isEmpty()) {
            *failed = true;
            problem(n, u"无法计算的表达式：%1"_s.arg(failures.join(u", "_s)));
        }
        return out;
    }

    // Texts are laid out at kTextScale pixels per template unit and scaled down to the device:
    // the font engine sizes glyphs in whole pixels, which at label resolutions would make a
    // text a few percent wider or narrower than where the template was made, and break it
    // differently at every zoom.
    static constexpr double kTextScale = 8;

    // Whether a rectangle of template units lies on the paper (half a unit of slack).
    bool onPaper(const QRectF& units) const {
        const QRectF paper(0, 0, label.paperWidth().toUnits(), label.paperHeight().toUnits());
        // normalized() lets a box of negative width or height be judged as well.
        return paper.adjusted(-0.5, -0.5, 0.5, 0.5).contains(units.normalized());
    }

    void drawMemo(const FrNode* n, const QRectF& r, const QRectF& units) {
        bool failed = false;
        DrawnField field;
        field.object = n->attr(u"Name"_s);
        const QString text = memoText(n, &failed, &field.pieces);
        p.save();
        // Fill and frame are drawn before rotate, so they stay in the unrotated box; only the text
        // turns.
        drawFill(n, r);
        drawFrame(n, r);
        const QRectF area = rotate(r, int(LabelTemplate::number(n, u"Rotation"_s, 0)));
        int flags = 0;
        const QString h = n->attr(u"HAlign"_s);
        flags |= h == u"haRight"    ? Qt::AlignRight
                 : h == u"haCenter" ? Qt::AlignHCenter
                 : h == u"haBlock"  ? Qt::AlignJustify
                                    : Qt::AlignLeft;
        const QString v = n->attr(u"VAlign"_s);
        flags |= v == u"vaBottom" ? Qt::AlignBottom : v == u"vaCenter" ? Qt::AlignVCenter : Qt::AlignTop;
        if (LabelTemplate::boolean(n, u"WordWrap"_s, true))
            flags |= Qt::TextWordWrap;
        // Clips with one dot of slack around the box, in rotated coordinates.
        p.setClipRect(area.adjusted(-1, -1, 1, 1), Qt::IntersectClip);
        // From here on, coordinates are template units times kTextScale from the area's corner.
        const double sx = dpiX / Length::kUnitsPerInch / kTextScale;
        const double sy = dpiY / Length::kUnitsPerInch / kTextScale;
        p.translate(area.topLeft());
        p.scale(sx, sy);
        const double gapX = LabelTemplate::number(n, u"GapX"_s, 2) * kTextScale;
        const double gapY = LabelTemplate::number(n, u"GapY"_s, 1) * kTextScale;
        // GapX is kept on both sides and GapY only at the top; the box is converted back from dots
        // to scaled units.
        const QRectF inner(gapX, gapY, area.width() / sx - 2 * gapX, area.height() / sy - gapY);
        const QFont font = fontOf(n, kTextScale);
        p.setFont(font);
        p.setPen(fontColor(n));
        // Measures with the same font, flags and coordinates the text is drawn with, so the report
        // matches the paper.
        const bool cut = !text.isEmpty() && overflows(font, inner, flags, text);
        p.drawText(inner, flags, text);
        // The painter is restored before marking, so the marks land on the unrotated device box.
        p.restore();
        if (failed)
            markFailed(r);
        if (cut) {
            problem(n, u"文字超出对象范围"_s, RenderProblem::Kind::Overflow);
            markOverflow(r);
        }
        field.text = text;
        // A field counts as whole only when its text fits and its box lies on the paper;
        // proveLabel reads this flag.
        field.whole = !cut && onPaper(units);
        drawn.append(field);
    }

    // Whether a text drawn into box with these flags is cut: wider than the box, or taller by
    // more than a third of a line (descenders may touch the edge, as they do in the engine).
    static bool overflows(const QFont& font, const QRectF& box, int flags, const QString& shown) {
        // Blanks at the ends of lines show nothing, so they cut nothing.
        QStringList lines = shown.split(u'\n');
        // Trailing blanks are dropped line by line, so "12.00   " in a narrow box is not reported
        // as cut.
        for (QString& line : lines)
            while (!line.isEmpty() && line.back().isSpace())
                line.chop(1);
        const QString text = lines.join(u'\n');
        const QFontMetricsF fm(font);
        // The text is measured top-aligned in a box of unbounded height. Vertical alignment then
        // cannot shift the measurement, and the height needed comes out in full.
        const QRectF need = fm.boundingRect(QRectF(box.topLeft(), QSizeF(std::max(0.0, box.width()), 1e7)),
                                            flags & ~(Qt::AlignBottom | Qt::AlignVCenter), text);
        const double slack = kTextScale / 2; // half a template unit
        // At kTextScale 8, a box 100 wide tolerates 104 of width. A box 96 tall whose font line is
        // 96 high tolerates 96 + 32 + 4 = 132.
        return need.width() > box.width() + slack || need.height() > box.height() + fm.height() / 3 + slack;
    }

    QString barcodeData(const FrNode* n, bool* failed) {
        // DataField takes precedence over Expression, and Expression over Text. When Text is
        // absent, the placeholder text shown is expanded. A failed evaluation still returns its
        // value, with *failed set.
        const QString field = n->attr(u"DataField"_s);
        if (!field.isEmpty()) {
            bool ok = false;
            const QString v =
                LabelExpr::evaluate(u"%1.\"%2\""_s.arg(n->attr(u"DataSetName"_s), field), ctx, &ok);
            if (!ok) {
                *failed = true;
                problem(n, u"无法计算的字段：%1"_s.arg(field));
            }
            return v;
        }
        const QString expr = n->attr(u"Expression"_s);
        if (!expr.trimmed().isEmpty()) {
            bool ok = false;
            const QString v = LabelExpr::evaluate(expr, ctx, &ok);
            if (!ok) {
                *failed = true;
                problem(n, u"无法计算的表达式：%1"_s.arg(expr));
            }
            return v;
        }
        QStringList failures;
        const QString v = LabelExpr::expand(n->attr(u"Text"_s, u"12345678"_s), ctx, &failures);
        if (!failures.isEmpty()) {
            *failed = true;
            problem(n, u"无法计算的表达式：%1"_s.arg(failures.join(u", "_s)));
        }
        return v;
    }

    // Paints dark runs of one module row; x0 and module are whole dots.
    void drawRow(const QBitArray& bits, double x0, double module, double y, double h, const QColor& c) {
        // Each run of dark modules becomes one rectangle, leaving no seams between neighbours.
        // Bits 0111001 give a rectangle of three modules starting at module 1 and one of a single
        // module at 6.
        const int w = int(bits.size());
        for (int i = 0; i < w;) {
            if (!bits.testBit(i)) {
                ++i;
                continue;
            }
            int j = i;
            while (j < w && bits.testBit(j))
                ++j;
            p.fillRect(QRectF(x0 + i * module, y, (j - i) * module, h), c);
            i = j;
        }
    }

    // r arrives in template units rather than dots, because its length is recomputed from
    // whole-dot modules before it is converted.
    void drawBarcode(const FrNode* n, QRectF r) {
        bool failed = false;
        const QString data = barcodeData(n, &failed);
        const QString barType = n->attr(u"BarType"_s, u"bcCode39"_s);
        BarcodeSymbol sym;
        if (!failed) {
            sym = ZintBarcode::encode(barType, data);
            if (!sym.ok) {
                failed = true;
                problem(n, sym.error);
            }
        }
        // A failed barcode records no DrawnField, so the label check sees no barcode from it.
        if (failed) {
            markFailed(dev(r));
            return;
        }
        DrawnField field;
        field.kind = DrawnField::Kind::Barcode;
        field.object = n->attr(u"Name"_s);
        field.barType = barType;
        // A scanner reads an EAN or UPC with its check digit, any other symbol as its data.
        field.text = sym.isEan ? sym.humanText : data;
        const int rotation = ((int(LabelTemplate::number(n, u"Rotation"_s, 0)) % 360) + 360) % 360;
        const bool turned = rotation == 90 || rotation == 270;
        const bool showText = LabelTemplate::boolean(n, u"ShowText"_s, true);
        // When the symbol is turned a quarter, its modules run along the device's vertical axis.
        const double dotsAlong = turned ? dpiY : dpiX; // the axis the modules run along
        const double unitsToAlong = dotsAlong / Length::kUnitsPerInch;
        const int quiet = sym.isEan && showText ? 7 : 0; // room for the first digit of an EAN-13
        // Quiet room is added only for a 95-module symbol that shows its text.
        const int modules = sym.width + (sym.isEan && sym.width == 95 ? quiet : 0);
        double module;
        // With AutoSize, each module is Zoom template units rounded to whole dots: Zoom 1 at 203
        // dpi gives 2.11, so 2 dots. Without it, the box's length is split among the modules and
        // rounded, so the symbol may end slightly short of or past the box.
        if (LabelTemplate::boolean(n, u"AutoSize"_s, true)) {
            module = std::max(1.0, std::round(LabelTemplate::number(n, u"Zoom"_s, 1) * unitsToAlong));
        } else {
            const double target = (turned ? r.height() : r.width()) * unitsToAlong;
            module = std::max(1.0, std::round(target / modules));
        }
        module = std::min(module, 1000.0);
        // The symbol's real length; HAlign keeps the centre or the right edge where it was.
        const double lengthUnits = modules * module / unitsToAlong;
        const QString h = n->attr(u"HAlign"_s);
        if (!turned) {
            const double shift = h == u"haRight"    ? r.width() - lengthUnits
                                 : h == u"haCenter" ? (r.width() - lengthUnits) / 2
                                                    : 0;
            // The box shrinks or moves to the symbol's real length along its axis, and the other
            // side keeps its size.
            r = QRectF(r.x() + shift, r.y(), lengthUnits, r.height());
        } else {
            const double shift = h == u"haRight"    ? r.height() - lengthUnits
                                 : h == u"haCenter" ? (r.height() - lengthUnits) / 2
                                                    : 0;
            r = QRectF(r.x(), r.y() + shift, r.width(), lengthUnits);
        }
        const QRectF devRect = dev(r);
        p.save();
        // Snap the symbol's origin to a whole dot.
        const QRectF snapped(std::round(devRect.x()), std::round(devRect.y()), devRect.width(),
                             devRect.height());
        const QRectF area = rotate(snapped, rotation);
        const QColor ink = Qt::black;
        // The font is sized at device scale. With neither Font.Height nor Font.Size, the digits
        // are 12 units high.
        QFont font = fontOf(n, dpiY / Length::kUnitsPerInch);
        if (!n->has(u"Font.Height"_s) && !n->has(u"Font.Size"_s))
            font.setPixelSize(std::max(1, int(std::lround(dy(12)))));
        const double textH = showText ? QFontMetricsF(font).height() : 0;
        // The bars take whatever height the text line leaves, at least one dot.
        const double barsH = std::max(1.0, area.height() - textH);
        const double x0 = std::round(area.x()) + (sym.isEan && sym.width == 95 ? quiet * module : 0);
        // Rows share the bar height in proportion to zint's row heights.
        double total = 0;
        // Rows with zero height weigh as 1, so two rows both of height 0 split the bar height in
        // halves.
        for (float rh : sym.rowHeights)
            total += rh > 0 ? rh : 1;
        double y = area.y();
        for (int i = 0; i < sym.rows.size(); ++i) {
            const double rh = barsH * (sym.rowHeights[i] > 0 ? sym.rowHeights[i] : 1) / total;
            drawRow(sym.rows[i], x0, module, y, rh, ink);
            y += rh;
        }
        if (showText) {
            p.setFont(font);
            p.setPen(ink);
            const double textTop = area.y() + barsH;
            if (sym.isEan) {
                // Guard bars run down into the text line; the digits stand in groups between them.
                const QList<int> guards =
                    sym.width == 95 ? QList<int>{0, 2, 46, 48, 92, 94} : QList<int>{0, 2, 32, 34, 64, 66};
                for (int g : guards)
                    p.fillRect(QRectF(x0 + g * module, textTop, module, textH / 2), ink);
                // A 95-module symbol is laid out in groups of 1, 6 and 6 digits; any other width
                // gets two groups of four.
                const QString digits = sym.humanText.left(sym.width == 95 ? 13 : 8);
                auto group = [&](const QString& s, int fromModule, int toModule) {
                    p.drawText(
                        QRectF(x0 + fromModule * module, textTop, (toModule - fromModule) * module, textH),
                        Qt::AlignCenter, s);
                };
                if (sym.width == 95) {
                    // The first digit sits in the quiet room, to the left of module 0.
                    group(digits.left(1), -quiet, 0);
                    group(digits.mid(1, 6), 3, 45);
                    group(digits.mid(7, 6), 50, 92);
                } else {
                    group(digits.left(4), 3, 31);
                    group(digits.mid(4, 4), 36, 64);
                }
            } else if (!sym.humanText.isEmpty()) {
                p.drawText(QRectF(area.x(), textTop, area.width(), textH), Qt::AlignCenter, sym.humanText);
            }
        }
        p.restore();
        // r is the shifted box here, so a symbol that its alignment pushes off the paper is not
        // whole.
        field.whole = onPaper(r);
        drawn.append(field);
    }

    void drawBarcode2D(const FrNode* n, const QRectF& r) {
        bool failed = false;
        const QString data = barcodeData(n, &failed);
        BarcodeSymbol sym;
        if (!failed) {
            sym = ZintBarcode::encode(n->attr(u"BarType"_s, u"bcCodeQR"_s), data,
                                      n->attr(u"BarProperties.ErrorLevels"_s, u"ecL"_s));
            if (!sym.ok) {
                failed = true;
                problem(n, sym.error);
            }
        }
        const QRectF d = dev(r);
        if (failed) {
            markFailed(d);
            return;
        }
        // Uses the largest whole number of dots per module that fits both sides, at least 1. The
        // symbol is centred and snapped to whole dots.
        const double module =
            std::max(1.0, std::floor(std::min(d.width() / sym.width, d.height() / sym.rows.size())));
        const double x0 = std::round(d.x() + (d.width() - module * sym.width) / 2);
        const double y0 = std::round(d.y() + (d.height() - module * sym.rows.size()) / 2);
        // No DrawnField is recorded for a 2D symbol, so the label check neither sees nor requires
        // it.
        for (int i = 0; i < sym.rows.size(); ++i)
            drawRow(sym.rows[i], x0, module, y0 + i * module, module, Qt::black);
    }

    void drawLine(const FrNode* n, const QRectF& r) {
        p.save();
        QPen pen = framePen(n);
        const QColor c = colorOf(n->attr(u"Color"_s), QColor());
        // Color is used only when Frame.Color is absent.
        if (!n->has(u"Frame.Color"_s) && c.isValid())
            pen.setColor(c);
        p.setPen(pen);
        // The line runs from the box's top left to its bottom right, so a box of zero height gives
        // a horizontal line.
        p.drawLine(r.topLeft(), r.bottomRight());
        p.restore();
    }

    void drawShape(const FrNode* n, const QRectF& r) {
        p.save();
        p.setPen(framePen(n));
        const QColor fill =
            colorOf(n->attr(u"Fill.BackColor"_s, n->attr(u"Color"_s, u"536870911"_s)), QColor());
        // Uses the same fill rule as drawFill: no colour means an unfilled shape.
        p.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
        const QString shape = n->attr(u"Shape"_s, u"skRectangle"_s);
        if (shape == u"skEllipse") {
            p.drawEllipse(r);
        } else if (shape == u"skRoundRectangle") {
            const double c = dx(LabelTemplate::number(n, u"Curve"_s, 2) * 3.78);
            p.drawRoundedRect(r, c, c);
        } else if (shape == u"skTriangle") {
            p.drawPolygon(QPolygonF({QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()}));
        } else if (shape == u"skDiamond") {
            p.drawPolygon(
                QPolygonF({QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                           QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())}));
        } else if (shape == u"skDiagonal1") {
            p.drawLine(r.bottomLeft(), r.topRight());
        } else if (shape == u"skDiagonal2") {
            p.drawLine(r.topLeft(), r.bottomRight());
        } else {
            p.drawRect(r);
        }
        p.restore();
    }

    void drawPicture(const FrNode* n, const QRectF& r) {
        QImage img;
        // Embedded picture data takes precedence over FileLink and DataField.
        if (n->has(u"Picture.PropData"_s)) {
            img = pictureFromPropData(n->attr(u"Picture.PropData"_s));
            if (img.isNull())
                problem(n, u"图片数据损坏"_s);
        } else {
            QString file = n->attr(u"FileLink"_s);
            // An empty FileLink with a DataField takes the path from the data. Otherwise FileLink
            // is expanded and failed expressions are ignored.
            if (file.isEmpty() && !n->attr(u"DataField"_s).isEmpty()) {
                bool ok = false;
                file = LabelExpr::evaluate(
                    u"%1.\"%2\""_s.arg(n->attr(u"DataSetName"_s), n->attr(u"DataField"_s)), ctx, &ok);
            } else {
                QStringList failures;
                file = LabelExpr::expand(file, ctx, &failures);
            }
            if (!file.isEmpty()) {
                // Backslashes become slashes, so Windows-style paths from templates load.
                img.load(file.replace(u'\\', u'/'));
                if (img.isNull())
                    problem(n, u"图片无法读取：%1"_s.arg(file));
            }
        }
        if (img.isNull()) {
            markFailed(r);
            drawFrame(n, r);
            return;
        }
        QRectF target = r;
        if (!LabelTemplate::boolean(n, u"Stretched"_s, true)) {
            // When not stretched, each image pixel counts as one template unit, anchored at the
            // box's top left unless Center is set.
            target.setSize(QSizeF(dx(img.width()), dy(img.height())));
            if (LabelTemplate::boolean(n, u"Center"_s, false))
                target.moveCenter(r.center());
        } else if (LabelTemplate::boolean(n, u"KeepAspectRatio"_s, true)) {
            // When stretched with the aspect kept, the image gets the largest size of its own
            // proportions that fits the box.
            const QSizeF s = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio);
            target.setSize(s);
            if (LabelTemplate::boolean(n, u"Center"_s, false))
                target.moveCenter(r.center());
        }
        p.save();
        // The image is clipped to the box, so an unstretched image larger than the box is cut.
        p.setClipRect(r, Qt::IntersectClip);
        p.drawImage(target, img);
        p.restore();
        drawFrame(n, r);
    }

    void drawUnknown(const FrNode* n, const QRectF& r) {
        // Reported in every mode; the dashed placeholder appears only in design.
        problem(n, u"无法绘制的对象 %1"_s.arg(n->tag()));
        if (!options.design)
            return;
        p.save();
        p.setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
        p.drawRect(r);
        p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, n->tag());
        p.restore();
    }

    void run() {
        if (options.background)
            p.fillRect(QRectF(0, 0, dx(label.paperWidth().toUnits()), dy(label.paperHeight().toUnits())),
                       Qt::white);
        // Without data there are no rows and no data set name for the layout.
        const int rows = ctx.data ? int(ctx.data->rows.size()) : 0;
        const QString dataSet = ctx.data ? ctx.data->userName : QString();
        // A template whose master band names a data set of its own means the station's by it.
        if (ctx.data && ctx.dataAlias.isEmpty()) {
            const DataBinding binding = label.dataBinding(dataSet);
            // Only a mapped binding sets the alias, and an alias the caller gave is kept.
            if (binding.state == DataBinding::State::Mapped)
                ctx.dataAlias = binding.templateName;
        }
        for (const PlacedObject& o : label.layout(rows, dataSet, options.design)) {
            // Bands only place objects; bands and invisible objects draw nothing themselves.
            if (o.kind == LabelKind::Band || !LabelTemplate::boolean(o.node, u"Visible"_s, true))
                continue;
            // An object on a row of the data uses that row; any other takes the data's current
            // record, or 0 without data.
            ctx.row = ctx.data && o.row < ctx.data->rows.size() ? o.row : (ctx.data ? ctx.data->recNo : 0);
            const QRectF r = dev(o.rect);
            switch (o.kind) {
            case LabelKind::Memo:
                drawMemo(o.node, r, o.rect);
                break;
            case LabelKind::Barcode:
                // Barcodes receive template units; every other kind gets the device rectangle.
                drawBarcode(o.node, o.rect);
                break;
            case LabelKind::Barcode2D:
                drawBarcode2D(o.node, o.rect);
                break;
            case LabelKind::Line:
                drawLine(o.node, r);
                break;
            case LabelKind::Shape:
                drawShape(o.node, r);
                break;
            case LabelKind::Picture:
                drawPicture(o.node, r);
                break;
            default:
                drawUnknown(o.node, r);
                break;
            }
        }
    }
};

} // namespace

QList<RenderProblem> draw(QPainter& painter, const LabelTemplate& label, const LabelContext& ctx, double dpiX,
                          double dpiY, const RenderOptions& options, QList<DrawnField>* drawn) {
    // Drawer holds its own copies of ctx and options, so run's changes never reach the caller.
    Drawer d{painter, label, ctx, dpiX, dpiY, options, {}, {}};
    // The painter's state is saved and restored, so the caller gets it back as it was.
    painter.save();
    // Antialiasing is off so bars and frames fall on whole dots with hard edges, while text stays
    // smoothed.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    d.run();
    painter.restore();
    if (drawn)
        *drawn = std::move(d.drawn);
    return d.problems;
}

QList<DrawnField> drawnFields(const LabelTemplate& label, const LabelContext& ctx, double dpiX, double dpiY) {
    // Drawing onto one dot lays every text and barcode out as on paper and paints next to nothing.
    QImage scratch(1, 1, QImage::Format_Mono);
    QPainter dry(&scratch);
    RenderOptions options;
    // No white fill, since nothing on the scratch image is worth painting.
    options.background = false;
    QList<DrawnField> drawn;
    draw(dry, label, ctx, dpiX, dpiY, options, &drawn);
    return drawn;
}

QImage toImage(const LabelTemplate& label, const LabelContext& ctx, double dpi,
               QList<RenderProblem>* problems, const RenderOptions& options, QList<DrawnField>* drawn) {
    // Sizes are rounded up: a 50 mm label at 203 dpi is 399.6 dots, so 400.
    const QSize size(int(std::ceil(label.paperWidth().toDots(dpi))),
                     int(std::ceil(label.paperHeight().toDots(dpi))));
    // Empty sizes and sides over 20000 dots return a null image without drawing.
    if (size.isEmpty() || size.width() > 20000 || size.height() > 20000)
        return {};
    QImage img(size, QImage::Format_RGB32);
    // Dots per metre are dpi / 0.0254, so the image carries its own resolution.
    img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    img.fill(Qt::white);
    QPainter p(&img);
    const QList<RenderProblem> found = draw(p, label, ctx, dpi, dpi, options, drawn);
    if (problems)
        *problems = found;
    return img;
}

bool toPdf(const LabelTemplate& label, const LabelContext& ctx, const QString& path, QString* error,
           QList<RenderProblem>* problems) {
    QPdfWriter pdf(path);
    // The PDF is drawn at 600 dpi, and the page layout gives it the exact paper size.
    pdf.setResolution(600);
    pdf.setPageLayout(pageLayout(label));
    QPainter p;
    // A path that cannot be opened fails with an error text and draws nothing.
    if (!p.begin(&pdf)) {
        if (error)
            *error = u"无法写入 %1"_s.arg(path);
        return false;
    }
    // No drawn fields are collected here, only the problems.
    const QList<RenderProblem> found = draw(p, label, ctx, pdf.resolution(), pdf.resolution());
    p.end();
    if (problems)
        *problems = found;
    return true;
}

} // namespace LabelRenderer
