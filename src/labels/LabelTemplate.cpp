/*
 * Reads, edits and lays out a label template held as an FrNode tree whose root is a TfrxReport
 * with a TfrxReportPage child. fromBytes, blank and clone each build or copy the tree and then
 * call attach() to cache the page node in m_page; the paper, margin, band and layout methods
 * dereference m_page, so it must be set first. Numbers are read leniently, accepting a comma or a
 * dot and rejecting out-of-range values, and are written back with the decimal separator found in
 * the loaded file. layout turns the page's objects, then each band and its objects, into placed
 * rectangles, repeating data bands per row and column.
 */
#include "labels/LabelTemplate.h"
#include "base/EngineText.h"

#include "base/SafeFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The tag names that count as bands, built once on first use and shared by kindOf and isBand.
const QSet<QString>& bandTags() {
    static const QSet<QString> tags = {
        u"TfrxMasterData"_s,    u"TfrxReportTitle"_s, u"TfrxReportSummary"_s, u"TfrxPageHeader"_s,
        u"TfrxPageFooter"_s,    u"TfrxHeader"_s,      u"TfrxFooter"_s,        u"TfrxDetailData"_s,
        u"TfrxSubdetailData"_s, u"TfrxGroupHeader"_s, u"TfrxGroupFooter"_s,   u"TfrxColumnHeader"_s,
        u"TfrxColumnFooter"_s,  u"TfrxChild"_s,       u"TfrxOverlay"_s,       u"TfrxDataBand4"_s};
    return tags;
}

} // namespace

// Object tags are tested before band tags, and both memo tags map to Memo; any other tag is
// Unknown.
LabelKind LabelTemplate::kindOf(const FrNode* node) {
    const QString& t = node->tag();
    if (t == u"TfrxMemoView" || t == u"TfrxSysMemoView")
        return LabelKind::Memo;
    if (t == u"TfrxBarCodeView")
        return LabelKind::Barcode;
    if (t == u"TfrxBarcode2DView")
        return LabelKind::Barcode2D;
    if (t == u"TfrxLineView")
        return LabelKind::Line;
    if (t == u"TfrxShapeView")
        return LabelKind::Shape;
    if (t == u"TfrxPictureView")
        return LabelKind::Picture;
    if (bandTags().contains(t))
        return LabelKind::Band;
    return LabelKind::Unknown;
}

bool LabelTemplate::isBand(const FrNode* node) {
    return bandTags().contains(node->tag());
}

// A comma is accepted as the decimal point, so " 12,5 " reads as 12.5; an empty attribute or
// unparsable text gives the fallback.
double LabelTemplate::number(const FrNode* node, const QString& name, double fallback) {
    const QString text = node->attr(name).trimmed();
    if (text.isEmpty())
        return fallback;
    QString t = text;
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Labels are small: anything not finite or beyond a kilometre is a damaged value.
    if (!ok || !std::isfinite(v) || std::abs(v) > 1e6)
        return fallback;
    return v;
}

// Writes five decimals and then strips trailing zeros and the point: 12.5 gives "12.50000" and
// then "12.5". The contains('.') guard stops stripping once the point is gone, so 100 stays "100".
// A tiny negative such as -0.000001 becomes "-0" and is normalised to "0".
QString LabelTemplate::numberText(double value) const {
    QString t = QString::number(value, 'f', 5);
    while (t.contains(u'.') && (t.endsWith(u'0') || t.endsWith(u'.')))
        t.chop(1);
    if (t == u"-0")
        t = u"0"_s;
    if (m_decimalComma)
        t.replace(u'.', u',');
    return t;
}

void LabelTemplate::setNumber(FrNode* node, const QString& name, double value) const {
    node->setAttr(name, numberText(value));
}

// Only a case-insensitive "True" is true; any other non-empty text is false, and only an empty
// value gives the fallback.
bool LabelTemplate::boolean(const FrNode* node, const QString& name, bool fallback) {
    const QString v = node->attr(name);
    if (v.isEmpty())
        return fallback;
    return v.compare(u"True"_s, Qt::CaseInsensitive) == 0;
}

// Rejects a root that is not TfrxReport and a report without a TfrxReportPage; on a rejection it
// returns null and, when error is given, fills in a message.
std::unique_ptr<LabelTemplate> LabelTemplate::fromBytes(const QByteArray& bytes, QString* error) {
    std::unique_ptr<FrNode> root = FrXml::parse(bytes, error);
    if (!root)
        return nullptr;
    if (root->tag() != u"TfrxReport") {
        if (error)
            *error = u"不是标签模板（根元素 %1）"_s.arg(root->tag());
        return nullptr;
    }
    std::unique_ptr<LabelTemplate> t(new LabelTemplate);
    t->m_root = std::move(root);
    t->attach();
    if (!t->m_page) {
        if (error)
            *error = u"模板没有页面"_s;
        return nullptr;
    }
    // The file's own decimal separator, so that edited numbers read back in the engine's locale.
    static const QRegularExpression commaNumber(u"^-?\\d+,\\d+$"_s);
    // Looks only at Left, Top, Width and Height anywhere in the tree, so "12,5" matches but "12"
    // or "1,2,3" do not; a single match makes the whole file use commas.
    std::function<bool(const FrNode*)> usesComma = [&](const FrNode* n) {
        for (const auto& [k, v] : n->attrs())
            if ((k == u"Left" || k == u"Top" || k == u"Width" || k == u"Height") &&
                commaNumber.match(v).hasMatch())
                return true;
        for (const FrNode* c : n->elements())
            if (usesComma(c))
                return true;
        return false;
    };
    t->m_decimalComma = usesComma(t->m_root.get());
    return t;
}

// Open failures are passed through engineErrorText; read content goes through the same checks as
// fromBytes.
std::unique_ptr<LabelTemplate> LabelTemplate::load(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = engineErrorText(f.errorString());
        return nullptr;
    }
    return fromBytes(f.readAll(), error);
}

// attach() must run before setPaperSize and setMargin, because both write to m_page. The new page
// is named Page1 and has no bands.
std::unique_ptr<LabelTemplate> LabelTemplate::blank(double widthMm, double heightMm) {
    std::unique_ptr<LabelTemplate> t(new LabelTemplate);
    t->m_root = std::make_unique<FrNode>(u"TfrxReport"_s);
    t->m_root->setAttr(u"Version"_s, u"6.0"_s);
    auto page = std::make_unique<FrNode>(u"TfrxReportPage"_s);
    page->setAttr(u"Name"_s, u"Page1"_s);
    t->m_root->insert(std::move(page));
    t->attach();
    t->setPaperSize(Length::mm(widthMm), Length::mm(heightMm));
    for (const char* m : {"LeftMargin", "TopMargin", "RightMargin", "BottomMargin"})
        t->setMargin(m, Length());
    return t;
}

// Copies the separator flag along with the tree, then re-attaches so that m_page points into the
// copy instead of the original.
std::unique_ptr<LabelTemplate> LabelTemplate::clone() const {
    std::unique_ptr<LabelTemplate> t(new LabelTemplate);
    t->m_root = m_root->clone();
    t->m_decimalComma = m_decimalComma;
    t->attach();
    return t;
}

// Only the first TfrxReportPage is used; m_page stays null when there is none.
void LabelTemplate::attach() {
    m_page = m_root->firstChild(u"TfrxReportPage"_s);
}

QByteArray LabelTemplate::toBytes() const {
    return FrXml::write(*m_root);
}

// Success means replaceFile returned an empty string; error receives that string even on success.
bool LabelTemplate::save(const QString& path, QString* error) const {
    const QString failure = replaceFile(path, toBytes());
    if (error)
        *error = failure;
    return failure.isEmpty();
}

// A landscape page stores its sizes swapped, so the visible width is read from PaperHeight;
// setPaperSize applies the same swap, which keeps a write and a read in agreement. The fallbacks
// are 210 by 297 mm.
Length LabelTemplate::paperWidth() const {
    const bool landscape = m_page->attr(u"Orientation"_s) == u"poLandscape";
    return Length::mm(number(m_page, landscape ? u"PaperHeight"_s : u"PaperWidth"_s, 210));
}

Length LabelTemplate::paperHeight() const {
    const bool landscape = m_page->attr(u"Orientation"_s) == u"poLandscape";
    return Length::mm(number(m_page, landscape ? u"PaperWidth"_s : u"PaperHeight"_s, 297));
}

Length LabelTemplate::margin(const char* which) const {
    return Length::mm(number(m_page, QString::fromLatin1(which), 0));
}

void LabelTemplate::setPaperSize(Length w, Length h) {
    const bool landscape = m_page->attr(u"Orientation"_s) == u"poLandscape";
    setNumber(m_page, landscape ? u"PaperHeight"_s : u"PaperWidth"_s, w.toMm());
    setNumber(m_page, landscape ? u"PaperWidth"_s : u"PaperHeight"_s, h.toMm());
    m_page->setAttr(u"PaperSize"_s, u"256"_s); // custom size
}

void LabelTemplate::setMargin(const char* which, Length m) {
    setNumber(m_page, QString::fromLatin1(which), m.toMm());
}

// Takes only direct children of the page. stable_sort keeps file order for bands with equal Top.
QList<FrNode*> LabelTemplate::bands() const {
    QList<FrNode*> out;
    for (FrNode* n : m_page->elements())
        if (isBand(n))
            out.append(n);
    std::stable_sort(out.begin(), out.end(), [](const FrNode* a, const FrNode* b) {
        return number(a, u"Top"_s) < number(b, u"Top"_s);
    });
    return out;
}

// Takes direct children only, so objects nested deeper are not returned.
QList<FrNode*> LabelTemplate::objectsOf(const FrNode* parent) const {
    QList<FrNode*> out;
    for (FrNode* n : parent->elements())
        if (!isBand(n) && n->tag().startsWith(u"Tfrx"_s))
            out.append(n);
    return out;
}

// Page objects come first, then each band's objects in Top order; findObject relies on this order.
QList<FrNode*> LabelTemplate::allObjects() const {
    QList<FrNode*> out = objectsOf(m_page);
    for (FrNode* b : bands())
        out += objectsOf(b);
    return out;
}

FrNode* LabelTemplate::findObject(const QString& name) const {
    for (FrNode* n : allObjects())
        if (n->attr(u"Name"_s) == name)
            return n;
    return nullptr;
}

// Prefers the first TfrxMasterData in Top order, then the topmost band, then the page itself.
FrNode* LabelTemplate::defaultParent() const {
    const QList<FrNode*> bs = bands();
    for (FrNode* b : bs)
        if (b->tag() == u"TfrxMasterData")
            return b;
    return bs.isEmpty() ? m_page : bs.first();
}

// Collects every Name in the whole tree, not only objects, and tries prefix1, prefix2 and so on
// until one is free.
QString LabelTemplate::uniqueName(const QString& prefix) const {
    QSet<QString> names;
    std::function<void(const FrNode*)> collect = [&](const FrNode* n) {
        names.insert(n->attr(u"Name"_s));
        for (const FrNode* c : n->elements())
            collect(c);
    };
    collect(m_root.get());
    for (int i = 1;; ++i) {
        const QString name = prefix + QString::number(i);
        if (!names.contains(name))
            return name;
    }
}

// Skips items whose name is empty or begins with a space; only the first Variables element is
// read.
QStringList LabelTemplate::declaredVariables() const {
    QStringList out;
    if (const FrNode* vars = m_root->firstChild(u"Variables"_s))
        for (const FrNode* item : vars->elements()) {
            const QString name = item->attr(u"Name"_s);
            if (!name.isEmpty() && !name.startsWith(u' '))
                out.append(name);
        }
    return out;
}

namespace {

// Applies an object's Align inside the area it belongs to.
QRectF aligned(const FrNode* n, QRectF r, const QRectF& area) {
    // baCenter example: an area starting at 10 with width 100 and an object of width 40 gives a
    // left of 10 + (100 − 40) / 2 = 40. The left, right and center options keep the size, and
    // unknown values leave r unchanged.
    const QString a = n->attr(u"Align"_s);
    if (a == u"baClient")
        return area;
    if (a == u"baWidth") {
        r.setLeft(area.left());
        r.setWidth(area.width());
    } else if (a == u"baLeft") {
        r.moveLeft(area.left());
    } else if (a == u"baRight") {
        r.moveRight(area.right());
    } else if (a == u"baCenter") {
        r.moveLeft(area.left() + (area.width() - r.width()) / 2);
    } else if (a == u"baBottom") {
        r.moveBottom(area.bottom());
    }
    return r;
}

} // namespace

// Only TfrxMasterData bands with a non-empty DataSetName count, and names are deduplicated without
// regard to case. Same wins whenever any band matches the station's set. Otherwise one distinct
// name gives Mapped, several give Ambiguous, and none leaves the state unchanged.
DataBinding LabelTemplate::dataBinding(const QString& stationDataSet) const {
    DataBinding b;
    bool same = false;
    for (const FrNode* band : bands()) {
        if (band->tag() != u"TfrxMasterData")
            continue;
        const QString name = band->attr(u"DataSetName"_s).trimmed();
        if (name.isEmpty())
            continue;
        b.bandNames.append(band->attr(u"Name"_s));
        if (name.compare(stationDataSet, Qt::CaseInsensitive) == 0)
            same = true;
        if (!b.names.contains(name, Qt::CaseInsensitive))
            b.names.append(name);
    }
    if (same) {
        b.state = DataBinding::State::Same;
    } else if (b.names.size() == 1) {
        b.state = DataBinding::State::Mapped;
        b.templateName = b.names.first();
    } else if (b.names.size() > 1) {
        b.state = DataBinding::State::Ambiguous;
    }
    return b;
}

QList<PlacedObject> LabelTemplate::layout(int rows, const QString& dataSet, bool atLeastOnce) const {
    QList<PlacedObject> out;
    const double left = margin("LeftMargin").toUnits();
    const double top = margin("TopMargin").toUnits();
    const double areaW = (paperWidth() - margin("LeftMargin") - margin("RightMargin")).toUnits();
    const double areaH = (paperHeight() - margin("TopMargin") - margin("BottomMargin")).toUnits();
    const QRectF pageArea(left, top, areaW, areaH);
    const DataBinding binding = dataSet.isEmpty() ? DataBinding() : dataBinding(dataSet);
    // A band is ours when no data set is requested, the band is unbound, its set matches, or it
    // matches the single mapped template name.
    auto isOurs = [&](const QString& bound) {
        return dataSet.isEmpty() || bound.isEmpty() || bound.compare(dataSet, Qt::CaseInsensitive) == 0 ||
               (binding.state == DataBinding::State::Mapped &&
                bound.compare(binding.templateName, Qt::CaseInsensitive) == 0);
    };

    // Object rectangles are offset by the origin and then aligned within the area; row tags each
    // object with the band copy it belongs to.
    auto place = [&](const FrNode* parent, QPointF origin, const QRectF& area, int row) {
        for (FrNode* n : objectsOf(parent)) {
            QRectF r(origin.x() + number(n, u"Left"_s), origin.y() + number(n, u"Top"_s),
                     number(n, u"Width"_s), number(n, u"Height"_s));
            out.append({n, kindOf(n), aligned(n, r, area), origin, row});
        }
    };
    // Objects standing on the page are drawn first, under the bands.
    place(m_page, pageArea.topLeft(), pageArea, 0);
    // y is shared by all bands, so bands stack in Top order and their own Top values only decide
    // that order.
    double y = top;
    for (FrNode* band : bands()) {
        const double h = number(band, u"Height"_s);
        int copies = 1;
        if (band->tag() == u"TfrxMasterData" || band->tag() == u"TfrxDetailData") {
            const int rowCount = int(number(band, u"RowCount"_s, 0));
            const bool ours = isOurs(band->attr(u"DataSetName"_s).trimmed());
            // RowCount wins when positive; otherwise an unbound or matching band repeats rows
            // times and any other band vanishes. For example, RowCount 0, ours and rows 5 give 5
            // copies.
            copies = rowCount > 0 ? rowCount : (ours ? rows : 0);
            if (atLeastOnce)
                copies = std::max(copies, 1);
        }
        const int columns = std::max(1, int(number(band, u"Columns"_s, 1)));
        const double colStep = number(band, u"ColumnWidth"_s) + number(band, u"ColumnGap"_s);
        // A label is one page: rows that would start below it are not laid out at all.
        const double pageBottom = top + areaH;
        // The check is made before each copy, so a row that starts above the bottom is placed even
        // if it runs past it.
        for (int i = 0; i < copies && y < pageBottom; ++i) {
            const int col = columns > 1 ? i % columns : 0;
            const double x = left + col * colStep;
            const QRectF bandArea(x, y, columns > 1 ? number(band, u"ColumnWidth"_s) : areaW, h);
            PlacedObject b{band, LabelKind::Band, bandArea, QPointF(x, y), i};
            out.append(b);
            place(band, bandArea.topLeft(), bandArea, i);
            // y advances only after the last column or the last copy. With 3 columns, 7 copies and
            // a height of 20, it advances at i = 2, 5 and 6, for 60 in total.
            if (col == columns - 1 || i == copies - 1)
                y += h;
        }
    }
    return out;
}
