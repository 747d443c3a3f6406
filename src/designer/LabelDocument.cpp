/*
 * Holds the editing state behind the designer: a referenced or owned template, its undo stack, the
 * selection, snapping, and the results of a design render and of the caller's save check. Edits
 * are pushed as undo commands on m_undo; those commands change the template and call
 * notifyChanged, which re-renders for problems, re-runs the save check and emits changed, or
 * objectRemoved to drop a stale selection. Saving writes the file, marks the stack clean so
 * isDirty turns false, and records the fault without signalling.
 */
#include "designer/LabelDocument.h"

#include "designer/ObjectPresenceCommand.h"

#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

LabelDocument::LabelDocument(LabelTemplate& label, const LabelContext& ctx, const QString& path,
                             QObject* parent)
    : QObject(parent), m_label(label), m_ctx(ctx), m_path(path) {
    // dirtyChanged is the inverse of the stack's clean state and is emitted only when that state
    // flips.
    connect(&m_undo, &QUndoStack::cleanChanged, this, [this](bool clean) { Q_EMIT dirtyChanged(!clean); });
    // Renders once up front so problemsOf has answers before the first edit.
    refreshProblems();
}

LabelDocument::LabelDocument(std::unique_ptr<LabelTemplate> label, const LabelContext& ctx,
                             const QString& path, QObject* parent)
    : LabelDocument(*label, ctx, path, parent) {
    // The delegated constructor has already bound m_label to *label; moving the pointer in
    // afterwards keeps that template alive for the document's lifetime.
    m_owned = std::move(label);
}

void LabelDocument::select(FrNode* node) {
    m_selected = node;
    Q_EMIT selectionChanged(node);
}

QRectF LabelDocument::geometryOf(const FrNode* n) const {
    return QRectF(LabelTemplate::number(n, u"Left"_s), LabelTemplate::number(n, u"Top"_s),
                  LabelTemplate::number(n, u"Width"_s), LabelTemplate::number(n, u"Height"_s));
}

void LabelDocument::setAttrs(FrNode* node, const SetAttrsCommand::Values& values, int mergeKey,
                             const QString& what) {
    SetAttrsCommand::Values changes;
    // A value is kept when it gives new text, removes an attribute the node has, or sets one the
    // node lacks; setting Left to "10" on a node whose Left is already "10" drops out.
    for (const auto& [k, v] : values)
        if ((v && node->attr(k) != *v) || (!v && node->has(k)) || (v && !node->has(k)))
            changes[k] = v;
    // When nothing changes nothing is pushed, so a drag that ends where it began leaves the stack
    // and dirty state alone.
    if (!changes.empty())
        m_undo.push(new SetAttrsCommand(this, node, changes, mergeKey, what));
}

void LabelDocument::setGeometry(FrNode* node, const QRectF& g, int mergeKey, const QString& what) {
    // All four values go through numberText and one setAttrs call, so a move becomes a single step
    // holding Left and Top, with Width and Height left out when their text is unchanged.
    setAttrs(node,
             {{u"Left"_s, m_label.numberText(g.x())},
              {u"Top"_s, m_label.numberText(g.y())},
              {u"Width"_s, m_label.numberText(g.width())},
              {u"Height"_s, m_label.numberText(g.height())}},
             mergeKey, what);
}

double LabelDocument::snapUnits(double units) const {
    if (!m_snapping)
        return units;
    const double step = Length::mm(m_gridMm).toUnits();
    // Rounds to the nearest grid step: with step s, 2.4 s snaps to 2 s and 2.6 s to 3 s, and
    // halves round away from zero. With snapping off the value passes unchanged.
    return std::round(units / step) * step;
}

FrNode* LabelDocument::addObject(const QString& tag) {
    auto node = std::make_unique<FrNode>(tag);
    const QHash<QString, QString> prefixes = {
        {u"TfrxMemoView"_s, u"Memo"_s},           {u"TfrxBarCodeView"_s, u"BarCode"_s},
        {u"TfrxBarcode2DView"_s, u"Barcode2D"_s}, {u"TfrxLineView"_s, u"Line"_s},
        {u"TfrxShapeView"_s, u"Shape"_s},         {u"TfrxPictureView"_s, u"Picture"_s}};
    // Tags outside the table get the prefix Object; uniqueName keeps the name apart from those
    // already in the template.
    node->setAttr(u"Name"_s, m_label.uniqueName(prefixes.value(tag, u"Object"_s)));
    auto mm = [&](double v) { return m_label.numberText(Length::mm(v).toUnits()); };
    node->setAttr(u"Left"_s, mm(2));
    node->setAttr(u"Top"_s, mm(2));
    // Sizes are in millimetres: 30 by 6 unless a tag below sets its own, such as 30 by 12 for a
    // barcode.
    double w = 30, h = 6;
    if (tag == u"TfrxMemoView") {
        node->setAttr(u"Font.Height"_s, u"-16"_s);
        node->setAttr(u"Font.Name"_s, u"WenQuanYi Micro Hei"_s);
        node->setAttr(u"ParentFont"_s, u"False"_s);
        node->setAttr(u"Text"_s, u"文本"_s);
    } else if (tag == u"TfrxBarCodeView") {
        node->setAttr(u"BarType"_s, u"bcCode128"_s);
        node->setAttr(u"Text"_s, u"12345678"_s);
        h = 12;
    } else if (tag == u"TfrxBarcode2DView") {
        node->setAttr(u"BarType"_s, u"bcCodeQR"_s);
        node->setAttr(u"Text"_s, u"12345678"_s);
        w = h = 15;
    } else if (tag == u"TfrxLineView") {
        h = 0;
        node->setAttr(u"Frame.Typ"_s, u"4"_s);
    } else if (tag == u"TfrxShapeView") {
        w = 20;
        h = 10;
    } else if (tag == u"TfrxPictureView") {
        w = h = 15;
        // Without a chooser, or when it returns empty, the picture is still added, only without a
        // FileLink.
        const QString file = m_chooser ? m_chooser() : QString();
        if (!file.isEmpty())
            node->setAttr(u"FileLink"_s, file);
    }
    node->setAttr(u"Width"_s, mm(w));
    node->setAttr(u"Height"_s, mm(h));
    FrNode* raw = node.get();
    // push runs the command's redo at once, so the node is already in the template and owned by
    // the command when it is selected.
    m_undo.push(new ObjectPresenceCommand(this, m_label.defaultParent(), std::move(node), true, u"添加"_s));
    select(raw);
    return raw;
}

void LabelDocument::removeSelected() {
    // With nothing selected, nothing is pushed.
    if (!m_selected)
        return;
    m_undo.push(new ObjectPresenceCommand(this, m_selected, u"删除"_s));
}

// Called when an object leaves the template, so the selection never points at a removed node.
void LabelDocument::objectRemoved(FrNode* node) {
    if (m_selected == node)
        select(nullptr);
}

void LabelDocument::setSaveCheck(SaveCheck check) {
    m_saveCheck = std::move(check);
    // Clearing the last verdict first makes a failing template signal faultChanged at once, while
    // a passing one stays silent because there is nothing to retract.
    m_fault.clear();
    checkFault();
}

void LabelDocument::checkFault() {
    // Told as the label changes, so the shop knows before it saves a label the counter refuses.
    const QString fault = m_saveCheck ? m_saveCheck(m_label) : QString();
    // Only a verdict that differs is signalled, so the designer's warning is not repeated on every
    // edit.
    if (fault == m_fault)
        return;
    m_fault = fault;
    Q_EMIT faultChanged(fault);
}

void LabelDocument::notifyChanged() {
    // Problems and fault are refreshed before changed goes out, so listeners read current results.
    refreshProblems();
    checkFault();
    Q_EMIT changed();
}

bool LabelDocument::save(QString* error) {
    // The verdict is taken before writing and stored without faultChanged; the caller reads it
    // through fault(). A failed write leaves the clean state and the stored verdict untouched.
    const QString fault = m_saveCheck ? m_saveCheck(m_label) : QString();
    if (!m_label.save(m_path, error))
        return false;
    m_undo.setClean();
    m_fault = fault;
    return true;
}

QStringList LabelDocument::fieldExpressions() const {
    QStringList out;
    // Without a data set, the default name and the catalogue columns are offered. Each field
    // becomes, for example, [明细数据."pro_id"], followed by each label variable in plain brackets,
    // such as [单价].
    const QString set = m_ctx.data ? m_ctx.data->userName : u"明细数据"_s;
    QStringList fields = m_ctx.data ? m_ctx.data->fields : QStringList();
    if (fields.isEmpty()) // no product row: still offer the catalogue's columns
        fields = {u"pro_id"_s,     u"pro_name"_s, u"pym"_s,      u"cls_id"_s,
                  u"sale_price"_s, u"pro_unit"_s, u"asc_desc"_s, u"chg_time"_s};
    for (const QString& f : fields)
        out.append(u"[%1.\"%2\"]"_s.arg(set, f));
    for (const QString& v : {u"单位"_s, u"重量"_s, u"单价"_s, u"金额"_s, u"金额码"_s, u"重打"_s})
        out.append(u"[%1]"_s.arg(v));
    return out;
}

QStringList LabelDocument::notes() const {
    QStringList notes;
    // The bands' data sets are compared against this name.
    const QString station = m_ctx.data ? m_ctx.data->userName : u"明细数据"_s;
    const DataBinding b = m_label.dataBinding(station);
    if (b.state == DataBinding::State::Mapped) {
        notes << u"数据带 %1 绑定的数据集“%2”已对应为“%3”，打印时显示商品数据。"_s.arg(
            b.bandNames.join(u"、"_s), b.templateName, station);
    } else if (b.state == DataBinding::State::Ambiguous) {
        notes
            << u"数据带 %1 绑定了不同的数据集（%2），无法对应为“%3”：不会打印。请只保留一个数据带，或把它们的数据集改为“%3”。"_s
                   .arg(b.bandNames.join(u"、"_s), b.names.join(u"、"_s), station);
    } else if (b.state == DataBinding::State::Same && b.names.size() > 1) {
        QStringList others = b.names;
        others.removeIf([&](const QString& n) { return n.compare(station, Qt::CaseInsensitive) == 0; });
        notes << u"绑定数据集“%1”的数据带没有数据，打印时为空。"_s.arg(others.join(u"”“"_s));
    }
    // Scripts and event handlers are kept in the file but never run here.
    QStringList ignored;
    QString script = m_label.root()->attr(u"ScriptText.Text"_s);
    // Whitespace is stripped so that an empty begin end. body, in any spacing and letter case,
    // counts as no script.
    script.remove(QRegularExpression(u"\\s+"_s));
    if (!script.isEmpty() && script.compare(u"beginend."_s, Qt::CaseInsensitive) != 0)
        ignored << u"脚本"_s;
    std::function<void(const FrNode*)> events = [&](const FrNode* n) {
        // An event is an attribute named On plus an uppercase letter with a non-blank value; it is
        // listed under the object's Name, or its tag when it has none, and the walk covers every
        // element below the root.
        for (const auto& [k, v] : n->attrs())
            if (k.startsWith(u"On"_s) && k.size() > 2 && k[2].isUpper() && !v.trimmed().isEmpty())
                ignored << u"%1 的 %2"_s.arg(n->attr(u"Name"_s, n->tag()), k);
        for (const FrNode* c : n->elements())
            events(c);
    };
    events(m_label.root());
    if (!ignored.isEmpty())
        notes << u"模板中的%1不会执行，保存时原样保留。"_s.arg(ignored.join(u"、"_s));
    return notes;
}

QList<FrNode*> LabelDocument::objectsPastEdge() const {
    QList<FrNode*> out;
    const QRectF paper(0, 0, m_label.paperWidth().toUnits(), m_label.paperHeight().toUnits());
    // A hundredth of a millimetre of rounding is not past the edge.
    const QRectF allowed = paper.adjusted(-0.05, -0.05, 0.05, 0.05);
    // Bands are skipped, and a node placed more than once is listed once; normalized turns a
    // rectangle with negative width or height the right way round before the test.
    for (const PlacedObject& o : m_label.layout(1))
        if (o.kind != LabelKind::Band && !out.contains(o.node) && !allowed.contains(o.rect.normalized()))
            out.append(o.node);
    return out;
}

QStringList LabelDocument::problemsOf(const FrNode* node) const {
    QStringList out;
    if (!node)
        return out;
    const QString name = node->attr(u"Name"_s);
    // Problems are matched by the object's Name, with repeated messages listed once; a null node
    // gets an empty list.
    for (const RenderProblem& p : m_problems)
        if (p.object == name && !out.contains(p.message))
            out.append(p.message);
    return out;
}

// Signals only when the object reaches past the edge; a node inside the edge, or a null one, stays
// silent.
void LabelDocument::checkEdge(FrNode* node) {
    if (node && objectsPastEdge().contains(node))
        Q_EMIT leftPastEdge(node);
}

void LabelDocument::refreshProblems() {
    // What the label would show: the renderer reports cut texts and what it could not fill.
    RenderOptions options;
    options.design = true;
    m_problems.clear();
    // The image is discarded: only the problems collected during the design render are kept.
    LabelRenderer::toImage(m_label, m_ctx, 96, &m_problems, options);
}
