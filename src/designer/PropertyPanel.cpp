/*
 * Builds one form for the selected object and one for the paper, and moves values both ways
 * between them and the document. load copies the node's attributes and the page into the fields
 * while m_loading is set, so the signals those setters fire reach handlers that return without
 * writing. Each user edit goes through LabelDocument::setAttrs with an undo text and a merge key.
 * Keys taken in the constructor let a run of edits in one field merge into one undo step, while -1
 * keeps combo and check box choices apart. Every document change reloads the fields, so they show
 * what was stored.
 */
#include "designer/PropertyPanel.h"

#include "designer/LabelDocument.h"

#include "labels/LabelFonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

PropertyPanel::PropertyPanel(LabelDocument* document, QWidget* parent)
    : QWidget(parent), m_document(document) {
    setObjectName(u"propertyPanel"_s);
    // Each editing group gets its own key once, so successive text edits merge with each other and
    // not with font edits.
    m_keyText = m_document->newMergeKey();
    m_keyGeometry = m_document->newMergeKey();
    // geometryEdited uses m_keyGeometry plus 0 to 3, one per box.
    for (int i = 0; i < 3; ++i)
        m_document->newMergeKey(); // one key for each of the four position boxes
    m_keyFont = m_document->newMergeKey();
    m_keyPage = m_document->newMergeKey();
    build();
    connect(m_document, &LabelDocument::selectionChanged, this, &PropertyPanel::load);
    // Edits made here come back as changes and reload the fields, which then show the rounded,
    // stored values; while load itself runs, nothing is reloaded.
    connect(m_document, &LabelDocument::changed, this, [this] {
        if (!m_loading)
            load();
    });
}

void PropertyPanel::build() {
    // With keyboard tracking off, valueChanged fires when typing ends or an arrow steps, not per
    // digit. Typing 12.5 therefore writes once, instead of for 1, 12 and 12.5.
    auto mmSpin = [](const QString& name, double max) {
        auto* s = new QDoubleSpinBox;
        s->setObjectName(name);
        s->setDecimals(2);
        s->setRange(0, max);
        s->setSingleStep(0.5);
        s->setSuffix(u" mm"_s);
        s->setKeyboardTracking(false);
        return s;
    };
    auto* obj = new QGroupBox(u"对象"_s);
    auto* form = new QFormLayout(obj);
    m_lblObject = new QLabel;
    m_lblObject->setObjectName(u"lblObject"_s);
    m_lblObject->setWordWrap(true);
    form->addRow(m_lblObject);
    m_lblObjectProblems = new QLabel;
    m_lblObjectProblems->setObjectName(u"lblObjectProblems"_s);
    m_lblObjectProblems->setWordWrap(true);
    m_lblObjectProblems->setProperty("role", u"fieldLabel"_s);
    m_lblObjectProblems->setProperty("state", u"unstable"_s);
    form->addRow(m_lblObjectProblems);
    spnLeft = mmSpin(u"spnLeft"_s, 1000);
    spnTop = mmSpin(u"spnTop"_s, 1000);
    spnWidth = mmSpin(u"spnWidth"_s, 1000);
    spnHeight = mmSpin(u"spnHeight"_s, 1000);
    // Positions may be negative, for objects reaching past the left or top edge; sizes stay at 0
    // or more.
    spnLeft->setMinimum(-1000);
    spnTop->setMinimum(-1000);
    form->addRow(u"左"_s, spnLeft);
    form->addRow(u"上"_s, spnTop);
    form->addRow(u"宽"_s, spnWidth);
    form->addRow(u"高"_s, spnHeight);
    // One slot serves all four boxes; geometryEdited tells them apart by sender().
    for (QDoubleSpinBox* s : {spnLeft, spnTop, spnWidth, spnHeight})
        connect(s, &QDoubleSpinBox::valueChanged, this, &PropertyPanel::geometryEdited);

    m_edtText = new QLineEdit;
    m_edtText->setObjectName(u"edtText"_s);
    // Uses editingFinished, not textChanged, so typed text is written once, on Enter or on leaving
    // the field.
    connect(m_edtText, &QLineEdit::editingFinished, this, &PropertyPanel::textEdited);
    m_btnInsertField = new QToolButton;
    m_btnInsertField->setObjectName(u"btnInsertField"_s);
    m_btnInsertField->setText(u"插入"_s);
    m_btnInsertField->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_btnInsertField);
    menu->setObjectName(u"mnuFields"_s);
    // The insert menu lists the document's field expressions as they are when the panel is built.
    for (const QString& f : m_document->fieldExpressions()) {
        QAction* a = menu->addAction(f);
        // Inserts at the cursor and writes at once, since insert() emits no editingFinished.
        connect(a, &QAction::triggered, this, [this, f] {
            m_edtText->insert(f);
            textEdited();
        });
    }
    m_btnInsertField->setMenu(menu);
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(m_edtText, 1);
    textRow->addWidget(m_btnInsertField);
    form->addRow(u"内容"_s, textRow);

    m_cboFont = new QFontComboBox;
    m_cboFont->setObjectName(u"cboFont"_s);
    m_spnFontSize = new QDoubleSpinBox;
    m_spnFontSize->setObjectName(u"spnFontSize"_s);
    // Points from 1 to 200 with one decimal, keyboard tracking off as in mmSpin.
    m_spnFontSize->setRange(1, 200);
    m_spnFontSize->setDecimals(1);
    m_spnFontSize->setKeyboardTracking(false);
    chkBold = new QCheckBox(u"粗"_s);
    chkBold->setObjectName(u"chkBold"_s);
    chkItalic = new QCheckBox(u"斜"_s);
    chkItalic->setObjectName(u"chkItalic"_s);
    chkUnderline = new QCheckBox(u"下划线"_s);
    chkUnderline->setObjectName(u"chkUnderline"_s);
    form->addRow(u"字体"_s, m_cboFont);
    m_lblFontSubstitute = new QLabel;
    m_lblFontSubstitute->setObjectName(u"lblFontSubstitute"_s);
    m_lblFontSubstitute->setWordWrap(true);
    m_lblFontSubstitute->setProperty("role", u"hint"_s);
    form->addRow(m_lblFontSubstitute);
    form->addRow(u"字号"_s, m_spnFontSize);
    auto* styles = new QHBoxLayout;
    for (QCheckBox* c : {chkBold, chkItalic, chkUnderline}) {
        // The style boxes use toggled, which load's setChecked also fires; the m_loading check in
        // fontEdited stops those.
        styles->addWidget(c);
        connect(c, &QCheckBox::toggled, this, &PropertyPanel::fontEdited);
    }
    form->addRow(u"字形"_s, styles);
    // Picking a font or stepping the size also reaches fontEdited, which writes the whole font
    // each time.
    connect(m_cboFont, &QFontComboBox::currentFontChanged, this, &PropertyPanel::fontEdited);
    connect(m_spnFontSize, &QDoubleSpinBox::valueChanged, this, &PropertyPanel::fontEdited);

    cboHAlign = new QComboBox;
    cboHAlign->setObjectName(u"cboHAlign"_s);
    // The shown name and the stored HAlign value differ; the value is kept as item data, which
    // load finds with findData.
    const QList<std::pair<QString, QString>> aligns = {{u"居左"_s, u"haLeft"_s},
                                                       {u"居中"_s, u"haCenter"_s},
                                                       {u"居右"_s, u"haRight"_s},
                                                       {u"两端"_s, u"haBlock"_s}};
    for (const auto& [text, value] : aligns)
        cboHAlign->addItem(text, value);
    form->addRow(u"对齐"_s, cboHAlign);
    // activated fires only on a user's choice, so load's setCurrentIndex writes nothing. Key -1
    // keeps each choice a separate undo step.
    connect(cboHAlign, &QComboBox::activated, this, [this] {
        if (FrNode* n = m_document->selected())
            m_document->setAttrs(n, {{u"HAlign"_s, cboHAlign->currentData().toString()}}, -1, u"对齐"_s);
    });

    cboBarType = new QComboBox;
    cboBarType->setObjectName(u"cboBarType"_s);
    // Stored as the shown text. load selects by text, and a BarType not in this list shows the
    // first entry.
    for (const char* t : {"bcCodeEAN13", "bcCodeEAN8", "bcCode128", "bcCode39", "bcCode93", "bcCodeUPC_A",
                          "bcCodeUPC_E0", "bcCode_2_5_interleaved", "bcCode_ITF_14", "bcCodeCodabar",
                          "bcCodeQR", "bcCodeDataMatrix", "bcCodePDF417"})
        cboBarType->addItem(QString::fromLatin1(t));
    form->addRow(u"条码类型"_s, cboBarType);
    connect(cboBarType, &QComboBox::activated, this, [this] {
        if (FrNode* n = m_document->selected())
            m_document->setAttrs(n, {{u"BarType"_s, cboBarType->currentText()}}, -1, u"条码类型"_s);
    });
    m_chkShowText = new QCheckBox(u"显示文字"_s);
    m_chkShowText->setObjectName(u"chkShowText"_s);
    form->addRow(m_chkShowText);
    // Uses clicked, not toggled, so load's setChecked writes nothing.
    connect(m_chkShowText, &QCheckBox::clicked, this, [this](bool on) {
        if (FrNode* n = m_document->selected())
            m_document->setAttrs(n, {{u"ShowText"_s, on ? u"True"_s : u"False"_s}}, -1, u"显示文字"_s);
    });
    cboRotation = new QComboBox;
    cboRotation->setObjectName(u"cboRotation"_s);
    // Rotation is stored as the shown degrees text; load selects by text and defaults to 0.
    for (const char* r : {"0", "90", "180", "270"})
        cboRotation->addItem(QString::fromLatin1(r));
    form->addRow(u"旋转"_s, cboRotation);
    connect(cboRotation, &QComboBox::activated, this, [this] {
        if (FrNode* n = m_document->selected())
            m_document->setAttrs(n, {{u"Rotation"_s, cboRotation->currentText()}}, -1, u"旋转"_s);
    });

    auto* frame = new QHBoxLayout;
    chkFrameLeft = new QCheckBox(u"左"_s);
    chkFrameLeft->setObjectName(u"chkFrameLeft"_s);
    chkFrameRight = new QCheckBox(u"右"_s);
    chkFrameRight->setObjectName(u"chkFrameRight"_s);
    chkFrameTop = new QCheckBox(u"上"_s);
    chkFrameTop->setObjectName(u"chkFrameTop"_s);
    chkFrameBottom = new QCheckBox(u"下"_s);
    chkFrameBottom->setObjectName(u"chkFrameBottom"_s);
    for (QCheckBox* c : {chkFrameLeft, chkFrameRight, chkFrameTop, chkFrameBottom}) {
        frame->addWidget(c);
        connect(c, &QCheckBox::clicked, this, [this] {
            FrNode* n = m_document->selected();
            if (!n)
                return;
            // Frame.Typ is rebuilt from all four boxes as bits: left 1, right 2, top 4, bottom 8.
            // Left and bottom give 9.
            const int typ = (chkFrameLeft->isChecked() ? 1 : 0) | (chkFrameRight->isChecked() ? 2 : 0) |
                            (chkFrameTop->isChecked() ? 4 : 0) | (chkFrameBottom->isChecked() ? 8 : 0);
            m_document->setAttrs(n, {{u"Frame.Typ"_s, QString::number(typ)}}, -1, u"边框"_s);
        });
    }
    form->addRow(u"边框"_s, frame);

    auto* page = new QGroupBox(u"纸张"_s);
    auto* pform = new QFormLayout(page);
    spnPaperWidth = mmSpin(u"spnPaperWidth"_s, 1000);
    spnPaperHeight = mmSpin(u"spnPaperHeight"_s, 1000);
    spnMarginLeft = mmSpin(u"spnMarginLeft"_s, 100);
    spnMarginTop = mmSpin(u"spnMarginTop"_s, 100);
    spnMarginRight = mmSpin(u"spnMarginRight"_s, 100);
    spnMarginBottom = mmSpin(u"spnMarginBottom"_s, 100);
    // The paper keeps at least 5 mm each way; margins go up to 100 mm.
    spnPaperWidth->setMinimum(5);
    spnPaperHeight->setMinimum(5);
    pform->addRow(u"宽"_s, spnPaperWidth);
    pform->addRow(u"高"_s, spnPaperHeight);
    pform->addRow(u"左边距"_s, spnMarginLeft);
    pform->addRow(u"上边距"_s, spnMarginTop);
    pform->addRow(u"右边距"_s, spnMarginRight);
    pform->addRow(u"下边距"_s, spnMarginBottom);
    for (QDoubleSpinBox* s :
         {spnPaperWidth, spnPaperHeight, spnMarginLeft, spnMarginTop, spnMarginRight, spnMarginBottom})
        connect(s, &QDoubleSpinBox::valueChanged, this, &PropertyPanel::pageEdited);

    auto* v = new QVBoxLayout(this);
    v->addWidget(obj);
    v->addWidget(page);
    v->addStretch(1);
    setMinimumWidth(300);
    // Finger-sized fields, like every other screen of the station.
    for (QWidget* w : findChildren<QWidget*>())
        if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QLineEdit*>(w) || qobject_cast<QToolButton*>(w) || qobject_cast<QCheckBox*>(w))
            if (!w->parentWidget() || !qobject_cast<QComboBox*>(w->parentWidget()))
                w->setMinimumHeight(48);
}

// m_loading stays set from here to the end, with no early return in between, so no field handler
// writes while the fields are filled.
void PropertyPanel::load() {
    m_loading = true;
    FrNode* n = m_document->selected();
    const LabelKind kind = n ? LabelTemplate::kindOf(n) : LabelKind::Unknown;
    m_lblObject->setText(n ? u"%1 (%2)"_s.arg(n->attr(u"Name"_s), n->tag()) : u"未选择对象"_s);
    QStringList warnings = m_document->problemsOf(n);
    // The past-edge warning comes first among the warnings; the label hides when there are none.
    if (n && m_document->objectsPastEdge().contains(n))
        warnings.prepend(u"超出标签边缘"_s);
    m_lblObjectProblems->setText(warnings.join(u'\n'));
    m_lblObjectProblems->setVisible(!warnings.isEmpty());
    if (!n)
        m_lblFontSubstitute->hide();
    // All object fields follow whether something is selected. For a selection, the kind checks
    // below then disable what does not apply.
    for (QWidget* w : std::initializer_list<QWidget*>{
             spnLeft, spnTop, spnWidth, spnHeight, m_edtText, m_btnInsertField, m_cboFont, m_spnFontSize,
             chkBold, chkItalic, chkUnderline, cboHAlign, cboBarType, m_chkShowText, cboRotation,
             chkFrameLeft, chkFrameRight, chkFrameTop, chkFrameBottom})
        w->setEnabled(n != nullptr);
    if (n) {
        const QRectF g = m_document->geometryOf(n);
        spnLeft->setValue(Length::units(g.x()).toMm());
        spnTop->setValue(Length::units(g.y()).toMm());
        spnWidth->setValue(Length::units(g.width()).toMm());
        spnHeight->setValue(Length::units(g.height()).toMm());
        // Only memos, barcodes and pictures carry an editable text.
        const bool textual = kind == LabelKind::Memo || kind == LabelKind::Barcode ||
                             kind == LabelKind::Barcode2D || kind == LabelKind::Picture;
        m_edtText->setEnabled(textual);
        m_btnInsertField->setEnabled(textual);
        // Pictures edit FileLink. Other kinds edit Memo.Text only when the node has it and lacks
        // Text, and Text otherwise. textEdited chooses by the same rule, and the two must stay
        // alike.
        const QString textAttr = kind == LabelKind::Picture                       ? u"FileLink"_s
                                 : (n->has(u"Memo.Text"_s) && !n->has(u"Text"_s)) ? u"Memo.Text"_s
                                                                                  : u"Text"_s;
        m_edtText->setText(n->attr(textAttr));
        const bool memo = kind == LabelKind::Memo || kind == LabelKind::Barcode;
        for (QWidget* w :
             std::initializer_list<QWidget*>{m_cboFont, m_spnFontSize, chkBold, chkItalic, chkUnderline})
            w->setEnabled(memo);
        // The family the template names stays in the box, with the face that draws it below.
        const QString family = n->attr(u"Font.Name"_s, u"Arial"_s);
        // The box is set to the face that draws the family, then its edit text is overwritten with
        // the template's own name.
        m_cboFont->setCurrentFont(QFont(LabelFonts::drawingFamily(family)));
        m_cboFont->setEditText(family);
        const QString drawn = LabelFonts::drawingFamily(family);
        // The hint appears only for font-bearing kinds whose drawn face differs from the named
        // one, ignoring case.
        m_lblFontSubstitute->setText(drawn.compare(family, Qt::CaseInsensitive) == 0 || !memo
                                         ? QString()
                                         : u"以 %1 显示（字宽相同）"_s.arg(drawn));
        m_lblFontSubstitute->setVisible(!m_lblFontSubstitute->text().isEmpty());
        // Without Font.Size, the points are |Font.Height| × 72/96, so the default -13 shows 9.75.
        const double h = LabelTemplate::number(n, u"Font.Height"_s, -13);
        m_spnFontSize->setValue(n->has(u"Font.Size"_s) ? LabelTemplate::number(n, u"Font.Size"_s)
                                                       : std::abs(h) * 72.0 / 96.0);
        // Style bits: 1 bold, 2 italic, 4 underline; other bits are not shown.
        const int style = int(LabelTemplate::number(n, u"Font.Style"_s, 0));
        chkBold->setChecked(style & 1);
        chkItalic->setChecked(style & 2);
        chkUnderline->setChecked(style & 4);
        // An unknown or missing HAlign shows the first entry, left.
        cboHAlign->setCurrentIndex(std::max(0, cboHAlign->findData(n->attr(u"HAlign"_s, u"haLeft"_s))));
        const bool bar = kind == LabelKind::Barcode || kind == LabelKind::Barcode2D;
        cboBarType->setEnabled(bar);
        m_chkShowText->setEnabled(kind == LabelKind::Barcode);
        cboBarType->setCurrentIndex(std::max(0, cboBarType->findText(n->attr(u"BarType"_s))));
        // ShowText counts as on when the attribute is absent.
        m_chkShowText->setChecked(LabelTemplate::boolean(n, u"ShowText"_s, true));
        cboRotation->setCurrentIndex(std::max(0, cboRotation->findText(n->attr(u"Rotation"_s, u"0"_s))));
        const int typ = int(LabelTemplate::number(n, u"Frame.Typ"_s, 0));
        chkFrameLeft->setChecked(typ & 1);
        chkFrameRight->setChecked(typ & 2);
        chkFrameTop->setChecked(typ & 4);
        chkFrameBottom->setChecked(typ & 8);
    }
    // The paper fields load with or without a selection.
    spnPaperWidth->setValue(m_document->label().paperWidth().toMm());
    spnPaperHeight->setValue(m_document->label().paperHeight().toMm());
    spnMarginLeft->setValue(m_document->label().margin("LeftMargin").toMm());
    spnMarginTop->setValue(m_document->label().margin("TopMargin").toMm());
    spnMarginRight->setValue(m_document->label().margin("RightMargin").toMm());
    spnMarginBottom->setValue(m_document->label().margin("BottomMargin").toMm());
    m_loading = false;
}

void PropertyPanel::textEdited() {
    FrNode* selected = m_document->selected();
    if (m_loading || !selected)
        return;
    const LabelKind kind = LabelTemplate::kindOf(selected);
    const QString attr = kind == LabelKind::Picture                                     ? u"FileLink"_s
                         : (selected->has(u"Memo.Text"_s) && !selected->has(u"Text"_s)) ? u"Memo.Text"_s
                                                                                        : u"Text"_s;
    // Text edits to the same node in a row merge under m_keyText.
    m_document->setAttrs(selected, {{attr, m_edtText->text()}}, m_keyText, u"内容"_s);
}

void PropertyPanel::geometryEdited() {
    FrNode* selected = m_document->selected();
    if (m_loading || !selected)
        return;
    // Only the edited value is written (the others are shown rounded to hundredths of a mm), and
    // each box's changes in a row make one undo step.
    const QList<std::pair<QDoubleSpinBox*, QString>> boxes = {
        {spnLeft, u"Left"_s}, {spnTop, u"Top"_s}, {spnWidth, u"Width"_s}, {spnHeight, u"Height"_s}};
    // Only the box that sent the signal is written, converted from mm to units and formatted by
    // the label. Its key, m_keyGeometry + i, lets left edits merge with each other but not with
    // width edits.
    for (int i = 0; i < boxes.size(); ++i)
        if (boxes[i].first == sender())
            m_document->setAttrs(selected,
                                 {{boxes[i].second, m_document->label().numberText(
                                                        Length::mm(boxes[i].first->value()).toUnits())}},
                                 m_keyGeometry + i, u"位置"_s);
    m_document->checkEdge(selected);
}

void PropertyPanel::fontEdited() {
    FrNode* selected = m_document->selected();
    if (m_loading || !selected)
        return;
    // Bit 8 has no box, so it is copied from the node and a font edit keeps it.
    const int style = (chkBold->isChecked() ? 1 : 0) | (chkItalic->isChecked() ? 2 : 0) |
                      (chkUnderline->isChecked() ? 4 : 0) |
                      (int(LabelTemplate::number(selected, u"Font.Style"_s, 0)) & 8);
    // Only a family picked in the box replaces the template's own (Arial stays Arial).
    const QString family = sender() == m_cboFont ? m_cboFont->currentFont().family()
                                                 : selected->attr(u"Font.Name"_s, u"Arial"_s);
    // Size is written only as Font.Height, -round(points × 96/72), so 9.75 pt gives -13. Font.Size
    // is removed so that load reads the new height, and ParentFont is set to False.
    m_document->setAttrs(
        selected,
        {{u"Font.Name"_s, family},
         {u"Font.Height"_s, QString::number(-std::lround(m_spnFontSize->value() * 96.0 / 72.0))},
         {u"Font.Size"_s, std::nullopt},
         {u"Font.Style"_s, QString::number(style)},
         {u"ParentFont"_s, u"False"_s}},
        m_keyFont, u"字体"_s);
}

// Needs no selection, since it edits the page node.
void PropertyPanel::pageEdited() {
    if (m_loading)
        return;
    FrNode* page = m_document->label().page();
    // In landscape the width box writes PaperHeight and the height box writes PaperWidth.
    const bool landscape = page->attr(u"Orientation"_s) == u"poLandscape";
    // All seven attributes are written on each edit, PaperSize included. Margins go to numberText
    // as the mm the boxes show, and a run of paper edits under m_keyPage is one undo step.
    m_document->setAttrs(page,
                         {{landscape ? u"PaperHeight"_s : u"PaperWidth"_s,
                           m_document->label().numberText(spnPaperWidth->value())},
                          {landscape ? u"PaperWidth"_s : u"PaperHeight"_s,
                           m_document->label().numberText(spnPaperHeight->value())},
                          {u"PaperSize"_s, u"256"_s},
                          {u"LeftMargin"_s, m_document->label().numberText(spnMarginLeft->value())},
                          {u"TopMargin"_s, m_document->label().numberText(spnMarginTop->value())},
                          {u"RightMargin"_s, m_document->label().numberText(spnMarginRight->value())},
                          {u"BottomMargin"_s, m_document->label().numberText(spnMarginBottom->value())}},
                         m_keyPage, u"纸张"_s);
}
