#include "designer/LabelDesigner.h"

#include "designer/DesignCanvas.h"
#include "designer/DesignRuler.h"
#include "designer/ObjectPresenceCommand.h"

#include "labels/LabelFonts.h"
#include "labels/LabelRenderer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

LabelDesigner::LabelDesigner(LabelTemplate& label, const LabelContext& ctx, const QString& path,
                             QWidget* parent)
    : QDialog(parent), m_label(label), m_ctx(ctx), m_path(path) {
    setObjectName(u"frmLabelDesigner"_s);
    setWindowTitle(u"标签设计 - %1"_s.arg(path));
    m_chooser = [this] {
        return QFileDialog::getOpenFileName(this, u"选择图片"_s, {}, u"图片 (*.png *.jpg *.jpeg *.bmp)"_s);
    };
    m_keyText = newMergeKey();
    m_keyGeometry = newMergeKey();
    for (int i = 0; i < 3; ++i)
        newMergeKey(); // one key for each of the four position boxes
    m_keyFont = newMergeKey();
    m_keyPage = newMergeKey();

    // The tools that work on the label run along the top, the objects to add down the left
    // edge: one row of finger-sized keys would not fit 1024 pixels.
    auto* toolbar = new QToolBar;
    toolbar->setObjectName(u"designToolbar"_s);
    auto* tools = new QToolBar;
    tools->setObjectName(u"designTools"_s);
    tools->setOrientation(Qt::Vertical);
    auto add = [&](QToolBar* bar, const QString& name, const QString& text, auto fn) {
        QAction* a = bar->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    add(toolbar, u"actSave"_s, u"保存"_s, [this] { save(); })->setShortcut(QKeySequence::Save);
    // Plain texts: the step's name would widen the key with every step.
    QAction* undo = add(toolbar, u"actUndo"_s, u"撤销"_s, [this] { m_undo.undo(); });
    undo->setShortcut(QKeySequence::Undo);
    undo->setEnabled(false);
    connect(&m_undo, &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    QAction* redo = add(toolbar, u"actRedo"_s, u"重做"_s, [this] { m_undo.redo(); });
    redo->setShortcut(QKeySequence::Redo);
    redo->setEnabled(false);
    connect(&m_undo, &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);
    add(toolbar, u"actDelete"_s, u"删除"_s, [this] { removeSelected(); });
    toolbar->addSeparator();
    add(toolbar, u"actZoomIn"_s, u"放大"_s, [this] {
        m_zoomChosen = true;
        m_canvas->setZoom(m_canvas->zoom() * 1.25);
    });
    add(toolbar, u"actZoomOut"_s, u"缩小"_s, [this] {
        m_zoomChosen = true;
        m_canvas->setZoom(m_canvas->zoom() / 1.25);
    });
    add(toolbar, u"actZoomFit"_s, u"全图"_s, [this] {
        m_zoomChosen = false;
        m_canvas->setZoom(m_canvas->fittingZoom(m_sheetScroll->viewport()->size()));
    });
    chkSnap = new QCheckBox(u"对齐网格"_s);
    chkSnap->setObjectName(u"chkSnap"_s);
    chkSnap->setChecked(true);
    chkSnap->setMinimumHeight(48);
    toolbar->addWidget(chkSnap);
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    add(toolbar, u"actClose"_s, u"关闭"_s, [this] { reject(); });
    add(tools, u"actAddText"_s, u"文本"_s, [this] { addObject(u"TfrxMemoView"_s); });
    add(tools, u"actAddBarcode"_s, u"条码"_s, [this] { addObject(u"TfrxBarCodeView"_s); });
    add(tools, u"actAdd2D"_s, u"二维码"_s, [this] { addObject(u"TfrxBarcode2DView"_s); });
    add(tools, u"actAddLine"_s, u"线"_s, [this] { addObject(u"TfrxLineView"_s); });
    add(tools, u"actAddRect"_s, u"矩形"_s, [this] { addObject(u"TfrxShapeView"_s); });
    add(tools, u"actAddPicture"_s, u"图片"_s, [this] { addObject(u"TfrxPictureView"_s); });
    // Touch: every tool is a finger-sized key; the keys down the side are one width.
    for (QToolBar* bar : {toolbar, tools})
        for (QToolButton* b : bar->findChildren<QToolButton*>())
            b->setMinimumSize(48, 48);
    int toolWidth = 48;
    for (QToolButton* b : tools->findChildren<QToolButton*>())
        toolWidth = std::max(toolWidth, b->sizeHint().width());
    for (QToolButton* b : tools->findChildren<QToolButton*>())
        b->setFixedWidth(toolWidth);
    if (QWidget* saveButton = toolbar->widgetForAction(toolbar->findChild<QAction*>(u"actSave"_s)))
        saveButton->setProperty("role", u"primary"_s);

    m_canvas = new DesignCanvas(this);
    m_canvas->setZoom(m_canvas->fittingZoom(QSize(560, 480)));
    auto* top = new DesignRuler(m_canvas, Qt::Horizontal);
    auto* left = new DesignRuler(m_canvas, Qt::Vertical);
    auto* sheet = new QWidget;
    auto* grid = new QGridLayout(sheet);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(top, 0, 1);
    grid->addWidget(left, 1, 0);
    grid->addWidget(m_canvas, 1, 1);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(2, 1);
    m_sheetScroll = new QScrollArea;
    m_sheetScroll->setObjectName(u"sheetScroll"_s);
    m_sheetScroll->setWidget(sheet);
    m_sheetScroll->setWidgetResizable(true);
    m_sheetScroll->viewport()->installEventFilter(this);
    auto rulersFollow = [this, top, left] {
        top->updateGeometry();
        left->updateGeometry();
        top->update();
        left->update();
        m_canvas->updateGeometry();
    };
    for (const char* zoom : {"actZoomIn", "actZoomOut", "actZoomFit"})
        connect(toolbar->findChild<QAction*>(QString::fromLatin1(zoom)), &QAction::triggered, this,
                rulersFollow);

    // The property panel scrolls: with finger-sized fields it is taller than a 768 pixel screen.
    auto* panel = new QWidget;
    panel->setObjectName(u"propertyPanel"_s);
    buildPanel(panel);
    auto* panelScroll = new QScrollArea;
    panelScroll->setObjectName(u"propertyScroll"_s);
    panelScroll->setWidget(panel);
    panelScroll->setWidgetResizable(true);
    panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panelScroll->setFixedWidth(panel->minimumSizeHint().width() + 24);

    lblNotes = new QLabel;
    lblNotes->setObjectName(u"lblNotes"_s);
    lblNotes->setWordWrap(true);
    lblNotes->setProperty("role", u"fieldLabel"_s);
    lblNotes->setProperty("state", u"unstable"_s);

    lblMessage = new QLabel;
    lblMessage->setObjectName(u"lblDesignMessage"_s);
    lblMessage->setProperty("role", u"fieldLabel"_s);
    lblMessage->setMinimumHeight(32);
    lblMessage->setText(u"点选对象后拖动或用方向键移动，拖动右下角的方块改变大小"_s);

    frmAskSave = new QFrame;
    frmAskSave->setObjectName(u"frmAskSave"_s);
    frmAskSave->setProperty("role", u"panel"_s);
    auto* ask = new QHBoxLayout(frmAskSave);
    auto* question = new QLabel(u"标签格式已修改，是否保存？"_s);
    question->setProperty("role", u"fieldLabel"_s);
    ask->addWidget(question, 1);
    auto askButton = [&](const QString& name, const QString& text, const QString& role) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        b->setMinimumSize(96, 48);
        if (!role.isEmpty())
            b->setProperty("role", role);
        ask->addWidget(b);
        return b;
    };
    connect(askButton(u"btnAskSave"_s, u"保存"_s, u"primary"_s), &QPushButton::clicked, this, [this] {
        if (save()) {
            m_closing = true;
            accept();
        }
    });
    connect(askButton(u"btnAskDiscard"_s, u"不保存"_s, u"danger"_s), &QPushButton::clicked, this, [this] {
        m_closing = true;
        QDialog::reject();
    });
    connect(askButton(u"btnAskCancel"_s, u"取消"_s, {}), &QPushButton::clicked, frmAskSave, &QWidget::hide);
    frmAskSave->hide();

    auto* body = new QHBoxLayout;
    body->addWidget(tools);
    body->addWidget(m_sheetScroll, 1);
    body->addWidget(panelScroll);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(lblNotes);
    layout->addLayout(body, 1);
    layout->addWidget(lblMessage);
    layout->addWidget(frmAskSave);

    buildNotes();
    // The designer covers the window it was opened from, as the station's screens do.
    if (parent)
        resize(parent->window()->size());
    else
        resize(1024, 768);
    refreshProblems();
    loadPanel();
}

QStringList LabelDesigner::fieldExpressions() const {
    QStringList out;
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

void LabelDesigner::buildPanel(QWidget* panel) {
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
    lblObject = new QLabel;
    lblObject->setObjectName(u"lblObject"_s);
    lblObject->setWordWrap(true);
    form->addRow(lblObject);
    lblObjectProblems = new QLabel;
    lblObjectProblems->setObjectName(u"lblObjectProblems"_s);
    lblObjectProblems->setWordWrap(true);
    lblObjectProblems->setProperty("role", u"fieldLabel"_s);
    lblObjectProblems->setProperty("state", u"unstable"_s);
    form->addRow(lblObjectProblems);
    spnLeft = mmSpin(u"spnLeft"_s, 1000);
    spnTop = mmSpin(u"spnTop"_s, 1000);
    spnWidth = mmSpin(u"spnWidth"_s, 1000);
    spnHeight = mmSpin(u"spnHeight"_s, 1000);
    spnLeft->setMinimum(-1000);
    spnTop->setMinimum(-1000);
    form->addRow(u"左"_s, spnLeft);
    form->addRow(u"上"_s, spnTop);
    form->addRow(u"宽"_s, spnWidth);
    form->addRow(u"高"_s, spnHeight);
    for (QDoubleSpinBox* s : {spnLeft, spnTop, spnWidth, spnHeight})
        connect(s, &QDoubleSpinBox::valueChanged, this, &LabelDesigner::geometryEdited);

    edtText = new QLineEdit;
    edtText->setObjectName(u"edtText"_s);
    connect(edtText, &QLineEdit::editingFinished, this, &LabelDesigner::textEdited);
    btnInsertField = new QToolButton;
    btnInsertField->setObjectName(u"btnInsertField"_s);
    btnInsertField->setText(u"插入"_s);
    btnInsertField->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(btnInsertField);
    menu->setObjectName(u"mnuFields"_s);
    for (const QString& f : fieldExpressions()) {
        QAction* a = menu->addAction(f);
        connect(a, &QAction::triggered, this, [this, f] {
            edtText->insert(f);
            textEdited();
        });
    }
    btnInsertField->setMenu(menu);
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(edtText, 1);
    textRow->addWidget(btnInsertField);
    form->addRow(u"内容"_s, textRow);

    cboFont = new QFontComboBox;
    cboFont->setObjectName(u"cboFont"_s);
    spnFontSize = new QDoubleSpinBox;
    spnFontSize->setObjectName(u"spnFontSize"_s);
    spnFontSize->setRange(1, 200);
    spnFontSize->setDecimals(1);
    spnFontSize->setKeyboardTracking(false);
    chkBold = new QCheckBox(u"粗"_s);
    chkBold->setObjectName(u"chkBold"_s);
    chkItalic = new QCheckBox(u"斜"_s);
    chkItalic->setObjectName(u"chkItalic"_s);
    chkUnderline = new QCheckBox(u"下划线"_s);
    chkUnderline->setObjectName(u"chkUnderline"_s);
    form->addRow(u"字体"_s, cboFont);
    lblFontSubstitute = new QLabel;
    lblFontSubstitute->setObjectName(u"lblFontSubstitute"_s);
    lblFontSubstitute->setWordWrap(true);
    lblFontSubstitute->setProperty("role", u"hint"_s);
    form->addRow(lblFontSubstitute);
    form->addRow(u"字号"_s, spnFontSize);
    auto* styles = new QHBoxLayout;
    for (QCheckBox* c : {chkBold, chkItalic, chkUnderline}) {
        styles->addWidget(c);
        connect(c, &QCheckBox::toggled, this, &LabelDesigner::fontEdited);
    }
    form->addRow(u"字形"_s, styles);
    connect(cboFont, &QFontComboBox::currentFontChanged, this, &LabelDesigner::fontEdited);
    connect(spnFontSize, &QDoubleSpinBox::valueChanged, this, &LabelDesigner::fontEdited);

    cboHAlign = new QComboBox;
    cboHAlign->setObjectName(u"cboHAlign"_s);
    const QList<std::pair<QString, QString>> aligns = {{u"居左"_s, u"haLeft"_s},
                                                       {u"居中"_s, u"haCenter"_s},
                                                       {u"居右"_s, u"haRight"_s},
                                                       {u"两端"_s, u"haBlock"_s}};
    for (const auto& [text, value] : aligns)
        cboHAlign->addItem(text, value);
    form->addRow(u"对齐"_s, cboHAlign);
    connect(cboHAlign, &QComboBox::activated, this, [this] {
        if (m_selected)
            setAttrs(m_selected, {{u"HAlign"_s, cboHAlign->currentData().toString()}}, -1, u"对齐"_s);
    });

    cboBarType = new QComboBox;
    cboBarType->setObjectName(u"cboBarType"_s);
    for (const char* t : {"bcCodeEAN13", "bcCodeEAN8", "bcCode128", "bcCode39", "bcCode93", "bcCodeUPC_A",
                          "bcCodeUPC_E0", "bcCode_2_5_interleaved", "bcCode_ITF_14", "bcCodeCodabar",
                          "bcCodeQR", "bcCodeDataMatrix", "bcCodePDF417"})
        cboBarType->addItem(QString::fromLatin1(t));
    form->addRow(u"条码类型"_s, cboBarType);
    connect(cboBarType, &QComboBox::activated, this, [this] {
        if (m_selected)
            setAttrs(m_selected, {{u"BarType"_s, cboBarType->currentText()}}, -1, u"条码类型"_s);
    });
    chkShowText = new QCheckBox(u"显示文字"_s);
    chkShowText->setObjectName(u"chkShowText"_s);
    form->addRow(chkShowText);
    connect(chkShowText, &QCheckBox::clicked, this, [this](bool on) {
        if (m_selected)
            setAttrs(m_selected, {{u"ShowText"_s, on ? u"True"_s : u"False"_s}}, -1, u"显示文字"_s);
    });
    cboRotation = new QComboBox;
    cboRotation->setObjectName(u"cboRotation"_s);
    for (const char* r : {"0", "90", "180", "270"})
        cboRotation->addItem(QString::fromLatin1(r));
    form->addRow(u"旋转"_s, cboRotation);
    connect(cboRotation, &QComboBox::activated, this, [this] {
        if (m_selected)
            setAttrs(m_selected, {{u"Rotation"_s, cboRotation->currentText()}}, -1, u"旋转"_s);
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
            if (!m_selected)
                return;
            const int typ = (chkFrameLeft->isChecked() ? 1 : 0) | (chkFrameRight->isChecked() ? 2 : 0) |
                            (chkFrameTop->isChecked() ? 4 : 0) | (chkFrameBottom->isChecked() ? 8 : 0);
            setAttrs(m_selected, {{u"Frame.Typ"_s, QString::number(typ)}}, -1, u"边框"_s);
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
        connect(s, &QDoubleSpinBox::valueChanged, this, &LabelDesigner::pageEdited);

    auto* v = new QVBoxLayout(panel);
    v->addWidget(obj);
    v->addWidget(page);
    v->addStretch(1);
    panel->setMinimumWidth(300);
    // Finger-sized fields, like every other screen of the station.
    for (QWidget* w : panel->findChildren<QWidget*>())
        if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QLineEdit*>(w) || qobject_cast<QToolButton*>(w) || qobject_cast<QCheckBox*>(w))
            if (!w->parentWidget() || !qobject_cast<QComboBox*>(w->parentWidget()))
                w->setMinimumHeight(48);
}

void LabelDesigner::loadPanel() {
    m_loading = true;
    FrNode* n = m_selected;
    const LabelKind kind = n ? LabelTemplate::kindOf(n) : LabelKind::Unknown;
    lblObject->setText(n ? u"%1 (%2)"_s.arg(n->attr(u"Name"_s), n->tag()) : u"未选择对象"_s);
    QStringList warnings = problemsOf(n);
    if (n && objectsPastEdge().contains(n))
        warnings.prepend(u"超出标签边缘"_s);
    lblObjectProblems->setText(warnings.join(u'\n'));
    lblObjectProblems->setVisible(!warnings.isEmpty());
    if (!n)
        lblFontSubstitute->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{
             spnLeft, spnTop, spnWidth, spnHeight, edtText, btnInsertField, cboFont, spnFontSize, chkBold,
             chkItalic, chkUnderline, cboHAlign, cboBarType, chkShowText, cboRotation, chkFrameLeft,
             chkFrameRight, chkFrameTop, chkFrameBottom})
        w->setEnabled(n != nullptr);
    if (n) {
        const QRectF g = geometryOf(n);
        spnLeft->setValue(Length::units(g.x()).toMm());
        spnTop->setValue(Length::units(g.y()).toMm());
        spnWidth->setValue(Length::units(g.width()).toMm());
        spnHeight->setValue(Length::units(g.height()).toMm());
        const bool textual = kind == LabelKind::Memo || kind == LabelKind::Barcode ||
                             kind == LabelKind::Barcode2D || kind == LabelKind::Picture;
        edtText->setEnabled(textual);
        btnInsertField->setEnabled(textual);
        const QString textAttr = kind == LabelKind::Picture                       ? u"FileLink"_s
                                 : (n->has(u"Memo.Text"_s) && !n->has(u"Text"_s)) ? u"Memo.Text"_s
                                                                                  : u"Text"_s;
        edtText->setText(n->attr(textAttr));
        const bool memo = kind == LabelKind::Memo || kind == LabelKind::Barcode;
        for (QWidget* w :
             std::initializer_list<QWidget*>{cboFont, spnFontSize, chkBold, chkItalic, chkUnderline})
            w->setEnabled(memo);
        // The family the template names stays in the box, with the face that draws it below.
        const QString family = n->attr(u"Font.Name"_s, u"Arial"_s);
        cboFont->setCurrentFont(QFont(LabelFonts::drawingFamily(family)));
        cboFont->setEditText(family);
        const QString drawn = LabelFonts::drawingFamily(family);
        lblFontSubstitute->setText(drawn.compare(family, Qt::CaseInsensitive) == 0 || !memo
                                       ? QString()
                                       : u"以 %1 显示（字宽相同）"_s.arg(drawn));
        lblFontSubstitute->setVisible(!lblFontSubstitute->text().isEmpty());
        const double h = LabelTemplate::number(n, u"Font.Height"_s, -13);
        spnFontSize->setValue(n->has(u"Font.Size"_s) ? LabelTemplate::number(n, u"Font.Size"_s)
                                                     : std::abs(h) * 72.0 / 96.0);
        const int style = int(LabelTemplate::number(n, u"Font.Style"_s, 0));
        chkBold->setChecked(style & 1);
        chkItalic->setChecked(style & 2);
        chkUnderline->setChecked(style & 4);
        cboHAlign->setCurrentIndex(std::max(0, cboHAlign->findData(n->attr(u"HAlign"_s, u"haLeft"_s))));
        const bool bar = kind == LabelKind::Barcode || kind == LabelKind::Barcode2D;
        cboBarType->setEnabled(bar);
        chkShowText->setEnabled(kind == LabelKind::Barcode);
        cboBarType->setCurrentIndex(std::max(0, cboBarType->findText(n->attr(u"BarType"_s))));
        chkShowText->setChecked(LabelTemplate::boolean(n, u"ShowText"_s, true));
        cboRotation->setCurrentIndex(std::max(0, cboRotation->findText(n->attr(u"Rotation"_s, u"0"_s))));
        const int typ = int(LabelTemplate::number(n, u"Frame.Typ"_s, 0));
        chkFrameLeft->setChecked(typ & 1);
        chkFrameRight->setChecked(typ & 2);
        chkFrameTop->setChecked(typ & 4);
        chkFrameBottom->setChecked(typ & 8);
    }
    spnPaperWidth->setValue(m_label.paperWidth().toMm());
    spnPaperHeight->setValue(m_label.paperHeight().toMm());
    spnMarginLeft->setValue(m_label.margin("LeftMargin").toMm());
    spnMarginTop->setValue(m_label.margin("TopMargin").toMm());
    spnMarginRight->setValue(m_label.margin("RightMargin").toMm());
    spnMarginBottom->setValue(m_label.margin("BottomMargin").toMm());
    m_loading = false;
}

void LabelDesigner::select(FrNode* node) {
    m_selected = node;
    loadPanel();
    m_canvas->update();
}

QRectF LabelDesigner::geometryOf(const FrNode* n) const {
    return QRectF(LabelTemplate::number(n, u"Left"_s), LabelTemplate::number(n, u"Top"_s),
                  LabelTemplate::number(n, u"Width"_s), LabelTemplate::number(n, u"Height"_s));
}

void LabelDesigner::setAttrs(FrNode* node, const SetAttrsCommand::Values& values, int mergeKey,
                             const QString& what) {
    SetAttrsCommand::Values changed;
    for (const auto& [k, v] : values)
        if ((v && node->attr(k) != *v) || (!v && node->has(k)) || (v && !node->has(k)))
            changed[k] = v;
    if (!changed.empty())
        m_undo.push(new SetAttrsCommand(this, node, changed, mergeKey, what));
}

void LabelDesigner::setGeometry(FrNode* node, const QRectF& g, int mergeKey, const QString& what) {
    setAttrs(node,
             {{u"Left"_s, m_label.numberText(g.x())},
              {u"Top"_s, m_label.numberText(g.y())},
              {u"Width"_s, m_label.numberText(g.width())},
              {u"Height"_s, m_label.numberText(g.height())}},
             mergeKey, what);
}

bool LabelDesigner::snapping() const {
    return chkSnap->isChecked();
}

double LabelDesigner::snapUnits(double units) const {
    if (!snapping())
        return units;
    const double step = Length::mm(m_gridMm).toUnits();
    return std::round(units / step) * step;
}

FrNode* LabelDesigner::addObject(const QString& tag) {
    auto node = std::make_unique<FrNode>(tag);
    const QHash<QString, QString> prefixes = {
        {u"TfrxMemoView"_s, u"Memo"_s},           {u"TfrxBarCodeView"_s, u"BarCode"_s},
        {u"TfrxBarcode2DView"_s, u"Barcode2D"_s}, {u"TfrxLineView"_s, u"Line"_s},
        {u"TfrxShapeView"_s, u"Shape"_s},         {u"TfrxPictureView"_s, u"Picture"_s}};
    node->setAttr(u"Name"_s, m_label.uniqueName(prefixes.value(tag, u"Object"_s)));
    auto mm = [&](double v) { return m_label.numberText(Length::mm(v).toUnits()); };
    node->setAttr(u"Left"_s, mm(2));
    node->setAttr(u"Top"_s, mm(2));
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
        const QString file = m_chooser ? m_chooser() : QString();
        if (!file.isEmpty())
            node->setAttr(u"FileLink"_s, file);
    }
    node->setAttr(u"Width"_s, mm(w));
    node->setAttr(u"Height"_s, mm(h));
    FrNode* raw = node.get();
    m_undo.push(new ObjectPresenceCommand(this, m_label.defaultParent(), std::move(node), true, u"添加"_s));
    select(raw);
    return raw;
}

void LabelDesigner::removeSelected() {
    if (!m_selected)
        return;
    m_undo.push(new ObjectPresenceCommand(this, m_selected, u"删除"_s));
}

void LabelDesigner::objectRemoved(FrNode* node) {
    if (m_selected == node)
        m_selected = nullptr;
}

void LabelDesigner::setSaveCheck(SaveCheck check) {
    m_saveCheck = std::move(check);
    m_warnedFault.clear();
    warnOfFault();
}

void LabelDesigner::warnOfFault() {
    // Said as the label changes, so the shop knows before it saves a label the counter refuses.
    const QString fault = m_saveCheck ? m_saveCheck(m_label) : QString();
    if (fault == m_warnedFault)
        return;
    m_warnedFault = fault;
    if (!fault.isEmpty())
        showMessage(u"此格式打印时会被拒绝：%1"_s.arg(fault), true);
    else if (lblMessage->text().startsWith(u"此格式打印时会被拒绝"_s))
        showMessage(QString());
}

void LabelDesigner::templateChanged() {
    refreshProblems();
    warnOfFault();
    if (!m_loading)
        loadPanel();
    m_canvas->updateGeometry();
    m_canvas->resize(m_canvas->sizeHint());
    m_canvas->update();
}

bool LabelDesigner::save() {
    const QString fault = m_saveCheck ? m_saveCheck(m_label) : QString();
    QString error;
    if (!m_label.save(m_path, &error)) {
        showMessage(u"保存失败：%1"_s.arg(error), true);
        return false;
    }
    m_undo.setClean();
    m_warnedFault = fault;
    if (fault.isEmpty())
        showMessage(u"已保存"_s);
    else
        showMessage(u"已保存；此格式打印时会被拒绝：%1"_s.arg(fault), true);
    return true;
}

void LabelDesigner::reject() {
    if (m_closing || m_undo.isClean()) {
        QDialog::reject();
        return;
    }
    frmAskSave->show();
    if (auto* b = frmAskSave->findChild<QPushButton*>(u"btnAskSave"_s))
        b->setFocus();
}

bool LabelDesigner::isAskingToSave() const {
    return frmAskSave->isVisible();
}

void LabelDesigner::showMessage(const QString& text, bool warning) {
    lblMessage->setProperty("state", warning ? u"error"_s : QString());
    lblMessage->setText(text);
    // The property changes the look: let the style sheet see it.
    lblMessage->style()->unpolish(lblMessage);
    lblMessage->style()->polish(lblMessage);
}

QString LabelDesigner::message() const {
    return lblMessage->text();
}

bool LabelDesigner::eventFilter(QObject* watched, QEvent* e) {
    // Until the shop zooms by hand, the label fills the space beside the panel.
    if (watched == m_sheetScroll->viewport() && e->type() == QEvent::Resize && !m_zoomChosen) {
        m_canvas->setZoom(m_canvas->fittingZoom(m_sheetScroll->viewport()->size()));
        for (QWidget* w : findChildren<DesignRuler*>())
            w->updateGeometry();
    }
    return QDialog::eventFilter(watched, e);
}

void LabelDesigner::buildNotes() {
    m_notes.clear();
    const QString station = m_ctx.data ? m_ctx.data->userName : u"明细数据"_s;
    const DataBinding b = m_label.dataBinding(station);
    if (b.state == DataBinding::State::Mapped) {
        m_notes << u"数据带 %1 绑定的数据集“%2”已对应为“%3”，打印时显示商品数据。"_s.arg(
            b.bandNames.join(u"、"_s), b.templateName, station);
    } else if (b.state == DataBinding::State::Ambiguous) {
        m_notes
            << u"数据带 %1 绑定了不同的数据集（%2），无法对应为“%3”：不会打印。请只保留一个数据带，或把它们的数据集改为“%3”。"_s
                   .arg(b.bandNames.join(u"、"_s), b.names.join(u"、"_s), station);
    } else if (b.state == DataBinding::State::Same && b.names.size() > 1) {
        QStringList others = b.names;
        others.removeIf([&](const QString& n) { return n.compare(station, Qt::CaseInsensitive) == 0; });
        m_notes << u"绑定数据集“%1”的数据带没有数据，打印时为空。"_s.arg(others.join(u"”“"_s));
    }
    // Scripts and event handlers are kept in the file but never run here.
    QStringList ignored;
    QString script = m_label.root()->attr(u"ScriptText.Text"_s);
    script.remove(QRegularExpression(u"\\s+"_s));
    if (!script.isEmpty() && script.compare(u"beginend."_s, Qt::CaseInsensitive) != 0)
        ignored << u"脚本"_s;
    std::function<void(const FrNode*)> events = [&](const FrNode* n) {
        for (const auto& [k, v] : n->attrs())
            if (k.startsWith(u"On"_s) && k.size() > 2 && k[2].isUpper() && !v.trimmed().isEmpty())
                ignored << u"%1 的 %2"_s.arg(n->attr(u"Name"_s, n->tag()), k);
        for (const FrNode* c : n->elements())
            events(c);
    };
    events(m_label.root());
    if (!ignored.isEmpty())
        m_notes << u"模板中的%1不会执行，保存时原样保留。"_s.arg(ignored.join(u"、"_s));
    lblNotes->setText(m_notes.join(u'\n'));
    lblNotes->setVisible(!m_notes.isEmpty());
}

QList<FrNode*> LabelDesigner::objectsPastEdge() const {
    QList<FrNode*> out;
    const QRectF paper(0, 0, m_label.paperWidth().toUnits(), m_label.paperHeight().toUnits());
    // A hundredth of a millimetre of rounding is not past the edge.
    const QRectF allowed = paper.adjusted(-0.05, -0.05, 0.05, 0.05);
    for (const PlacedObject& o : m_label.layout(1))
        if (o.kind != LabelKind::Band && !out.contains(o.node) && !allowed.contains(o.rect.normalized()))
            out.append(o.node);
    return out;
}

QStringList LabelDesigner::problemsOf(const FrNode* node) const {
    QStringList out;
    if (!node)
        return out;
    const QString name = node->attr(u"Name"_s);
    for (const RenderProblem& p : m_problems)
        if (p.object == name && !out.contains(p.message))
            out.append(p.message);
    return out;
}

void LabelDesigner::checkEdge(FrNode* node) {
    if (node && objectsPastEdge().contains(node))
        showMessage(u"“%1”超出标签边缘，超出的部分不会打印"_s.arg(node->attr(u"Name"_s)), true);
}

void LabelDesigner::refreshProblems() {
    // What the label would show: the renderer reports cut texts and what it could not fill.
    RenderOptions options;
    options.design = true;
    m_problems.clear();
    LabelRenderer::toImage(m_label, m_ctx, 96, &m_problems, options);
}

void LabelDesigner::textEdited() {
    if (m_loading || !m_selected)
        return;
    const LabelKind kind = LabelTemplate::kindOf(m_selected);
    const QString attr = kind == LabelKind::Picture                                         ? u"FileLink"_s
                         : (m_selected->has(u"Memo.Text"_s) && !m_selected->has(u"Text"_s)) ? u"Memo.Text"_s
                                                                                            : u"Text"_s;
    setAttrs(m_selected, {{attr, edtText->text()}}, m_keyText, u"内容"_s);
}

void LabelDesigner::geometryEdited() {
    if (m_loading || !m_selected)
        return;
    // Only the edited value is written (the others are shown rounded to hundredths of a mm), and
    // each box's changes in a row make one undo step.
    const QList<std::pair<QDoubleSpinBox*, QString>> boxes = {
        {spnLeft, u"Left"_s}, {spnTop, u"Top"_s}, {spnWidth, u"Width"_s}, {spnHeight, u"Height"_s}};
    for (int i = 0; i < boxes.size(); ++i)
        if (boxes[i].first == sender())
            setAttrs(m_selected,
                     {{boxes[i].second, m_label.numberText(Length::mm(boxes[i].first->value()).toUnits())}},
                     m_keyGeometry + i, u"位置"_s);
    checkEdge(m_selected);
}

void LabelDesigner::fontEdited() {
    if (m_loading || !m_selected)
        return;
    const int style = (chkBold->isChecked() ? 1 : 0) | (chkItalic->isChecked() ? 2 : 0) |
                      (chkUnderline->isChecked() ? 4 : 0) |
                      (int(LabelTemplate::number(m_selected, u"Font.Style"_s, 0)) & 8);
    // Only a family picked in the box replaces the template's own (Arial stays Arial).
    const QString family =
        sender() == cboFont ? cboFont->currentFont().family() : m_selected->attr(u"Font.Name"_s, u"Arial"_s);
    setAttrs(m_selected,
             {{u"Font.Name"_s, family},
              {u"Font.Height"_s, QString::number(-std::lround(spnFontSize->value() * 96.0 / 72.0))},
              {u"Font.Size"_s, std::nullopt},
              {u"Font.Style"_s, QString::number(style)},
              {u"ParentFont"_s, u"False"_s}},
             m_keyFont, u"字体"_s);
}

void LabelDesigner::pageEdited() {
    if (m_loading)
        return;
    FrNode* page = m_label.page();
    const bool landscape = page->attr(u"Orientation"_s) == u"poLandscape";
    setAttrs(page,
             {{landscape ? u"PaperHeight"_s : u"PaperWidth"_s, m_label.numberText(spnPaperWidth->value())},
              {landscape ? u"PaperWidth"_s : u"PaperHeight"_s, m_label.numberText(spnPaperHeight->value())},
              {u"PaperSize"_s, u"256"_s},
              {u"LeftMargin"_s, m_label.numberText(spnMarginLeft->value())},
              {u"TopMargin"_s, m_label.numberText(spnMarginTop->value())},
              {u"RightMargin"_s, m_label.numberText(spnMarginRight->value())},
              {u"BottomMargin"_s, m_label.numberText(spnMarginBottom->value())}},
             m_keyPage, u"纸张"_s);
}
