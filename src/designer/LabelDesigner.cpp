/*
 * Builds the label designer dialog around one LabelDocument: a top toolbar of editing and zoom
 * actions, a vertical strip of keys that add objects, the ruled canvas in a scroll area and a
 * scrolling property panel, with a notes line above and a message line and save question below.
 * Every edit goes through the document, whose undo stack drives the undo and redo keys and whose
 * faultChanged and leftPastEdge signals end up in the message line. Closing is routed through
 * reject, which shows the inline save question while the document is dirty; the save and discard
 * buttons set m_closing so the close then passes through.
 */
#include "designer/LabelDesigner.h"

#include "designer/DesignCanvas.h"
#include "designer/DesignRuler.h"
#include "designer/PropertyPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

LabelDesigner::LabelDesigner(LabelTemplate& label, const LabelContext& ctx, const QString& path,
                             QWidget* parent)
    : QDialog(parent), m_document(new LabelDocument(label, ctx, path, this)) {
    setObjectName(u"frmLabelDesigner"_s);
    setWindowTitle(u"标签设计 - %1"_s.arg(path));
    // Picture objects ask for their file through this dialog; a later setPictureChooser call
    // replaces it.
    m_document->setPictureChooser([this] {
        return QFileDialog::getOpenFileName(this, u"选择图片"_s, {}, u"图片 (*.png *.jpg *.jpeg *.bmp)"_s);
    });

    // The tools that work on the label run along the top, the objects to add down the left
    // edge: one row of finger-sized keys would not fit 1024 pixels.
    auto* toolbar = new QToolBar;
    toolbar->setObjectName(u"designToolbar"_s);
    auto* tools = new QToolBar;
    tools->setObjectName(u"designTools"_s);
    tools->setOrientation(Qt::Vertical);
    // Adds one action to a bar and names it so findChild can locate it later, then returns it so
    // the caller can add a shortcut or enabled state.
    auto add = [&](QToolBar* bar, const QString& name, const QString& text, auto fn) {
        QAction* a = bar->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    add(toolbar, u"actSave"_s, u"保存"_s, [this] { save(); })->setShortcut(QKeySequence::Save);
    // Plain texts: the step's name would widen the key with every step.
    QAction* undo = add(toolbar, u"actUndo"_s, u"撤销"_s, [this] { undoStack()->undo(); });
    undo->setShortcut(QKeySequence::Undo);
    // Both keys start disabled and then follow the stack's canUndoChanged and canRedoChanged
    // signals, which only fire on a change; the stack is still empty here.
    undo->setEnabled(false);
    connect(undoStack(), &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    QAction* redo = add(toolbar, u"actRedo"_s, u"重做"_s, [this] { undoStack()->redo(); });
    redo->setShortcut(QKeySequence::Redo);
    redo->setEnabled(false);
    connect(undoStack(), &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);
    add(toolbar, u"actDelete"_s, u"删除"_s, [this] { removeSelected(); });
    toolbar->addSeparator();
    add(toolbar, u"actZoomIn"_s, u"放大"_s, [this] {
        // Zooming by hand sets m_zoomChosen, which stops eventFilter from refitting on resize;
        // each press scales by 1.25, so a zoom of 1.0 becomes 1.25 and then 1.5625, and zooming
        // out divides it back the same way.
        m_zoomChosen = true;
        m_canvas->setZoom(m_canvas->zoom() * 1.25);
    });
    add(toolbar, u"actZoomOut"_s, u"缩小"_s, [this] {
        m_zoomChosen = true;
        m_canvas->setZoom(m_canvas->zoom() / 1.25);
    });
    add(toolbar, u"actZoomFit"_s, u"全图"_s, [this] {
        // Fit returns to automatic zoom: the next viewport resize refits the label again.
        m_zoomChosen = false;
        m_canvas->setZoom(m_canvas->fittingZoom(m_sheetScroll->viewport()->size()));
    });
    m_chkSnap = new QCheckBox(u"对齐网格"_s);
    m_chkSnap->setObjectName(u"chkSnap"_s);
    // Starts checked to match the document's snapping, which is on by default; only later toggles
    // reach setSnapping.
    m_chkSnap->setChecked(true);
    m_chkSnap->setMinimumHeight(48);
    connect(m_chkSnap, &QCheckBox::toggled, m_document, &LabelDocument::setSnapping);
    toolbar->addWidget(m_chkSnap);
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The expanding spacer pushes the close key to the far end of the top bar.
    toolbar->addWidget(spacer);
    // Goes through the overriding reject, so unsaved changes bring up the save question instead of
    // closing.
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
    // The side keys all take the widest size hint among them, never less than 48, so the column
    // has a single width.
    int toolWidth = 48;
    for (QToolButton* b : tools->findChildren<QToolButton*>())
        toolWidth = std::max(toolWidth, b->sizeHint().width());
    for (QToolButton* b : tools->findChildren<QToolButton*>())
        b->setFixedWidth(toolWidth);
    // The role property is read by the style sheet to mark saving as the main action.
    if (QWidget* saveButton = toolbar->widgetForAction(toolbar->findChild<QAction*>(u"actSave"_s)))
        saveButton->setProperty("role", u"primary"_s);

    m_canvas = new DesignCanvas(m_document, this);
    // A first fit to a fixed size, made before the scroll area exists; eventFilter refits once the
    // viewport gets its real size.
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
    // The empty third row and column take the spare space, so rulers and canvas stay packed at the
    // top left.
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(2, 1);
    m_sheetScroll = new QScrollArea;
    m_sheetScroll->setObjectName(u"sheetScroll"_s);
    m_sheetScroll->setWidget(sheet);
    m_sheetScroll->setWidgetResizable(true);
    // The viewport's resize events reach eventFilter, which keeps the label fitted until the zoom
    // is chosen by hand.
    m_sheetScroll->viewport()->installEventFilter(this);
    auto rulersFollow = [this, top, left] {
        top->updateGeometry();
        left->updateGeometry();
        top->update();
        left->update();
        m_canvas->updateGeometry();
    };
    // Connected after each action's own handler, so rulers and canvas re-lay out after the new
    // zoom is set: Qt runs the slots of one signal in connection order.
    for (const char* zoom : {"actZoomIn", "actZoomOut", "actZoomFit"})
        connect(toolbar->findChild<QAction*>(QString::fromLatin1(zoom)), &QAction::triggered, this,
                rulersFollow);

    // The property panel scrolls: with finger-sized fields it is taller than a 768 pixel screen.
    m_panel = new PropertyPanel(m_document);
    auto* panelScroll = new QScrollArea;
    panelScroll->setObjectName(u"propertyScroll"_s);
    panelScroll->setWidget(m_panel);
    panelScroll->setWidgetResizable(true);
    panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panelScroll->setFixedWidth(m_panel->minimumSizeHint().width() + 24);

    m_lblNotes = new QLabel;
    m_lblNotes->setObjectName(u"lblNotes"_s);
    m_lblNotes->setWordWrap(true);
    m_lblNotes->setProperty("role", u"fieldLabel"_s);
    // The role and state properties are style sheet hooks; the label stays hidden until buildNotes
    // finds something to say.
    m_lblNotes->setProperty("state", u"unstable"_s);

    m_lblMessage = new QLabel;
    m_lblMessage->setObjectName(u"lblDesignMessage"_s);
    m_lblMessage->setProperty("role", u"fieldLabel"_s);
    m_lblMessage->setMinimumHeight(32);
    m_lblMessage->setText(u"点选对象后拖动或用方向键移动，拖动右下角的方块改变大小"_s);

    m_frmAskSave = new QFrame;
    m_frmAskSave->setObjectName(u"frmAskSave"_s);
    m_frmAskSave->setProperty("role", u"panel"_s);
    auto* ask = new QHBoxLayout(m_frmAskSave);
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
    // Closes only when saving worked; on failure the question stays up and the message line
    // carries the error. m_closing lets the following close pass the dirty check in reject.
    connect(askButton(u"btnAskSave"_s, u"保存"_s, u"primary"_s), &QPushButton::clicked, this, [this] {
        if (save()) {
            m_closing = true;
            accept();
        }
    });
    // Calls the base reject directly, discarding unsaved edits without asking again.
    connect(askButton(u"btnAskDiscard"_s, u"不保存"_s, u"danger"_s), &QPushButton::clicked, this, [this] {
        m_closing = true;
        QDialog::reject();
    });
    // Cancel only hides the question; the designer stays open with its changes unsaved.
    connect(askButton(u"btnAskCancel"_s, u"取消"_s, {}), &QPushButton::clicked, m_frmAskSave, &QWidget::hide);
    m_frmAskSave->hide();
    connect(m_document, &LabelDocument::faultChanged, this, &LabelDesigner::sayFault);
    // The object is named by its Name attribute.
    connect(m_document, &LabelDocument::leftPastEdge, this, [this](FrNode* node) {
        showMessage(u"“%1”超出标签边缘，超出的部分不会打印"_s.arg(node->attr(u"Name"_s)), true);
    });

    auto* body = new QHBoxLayout;
    body->addWidget(tools);
    body->addWidget(m_sheetScroll, 1);
    body->addWidget(panelScroll);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(m_lblNotes);
    layout->addLayout(body, 1);
    layout->addWidget(m_lblMessage);
    layout->addWidget(m_frmAskSave);

    // Notes are built once here and are not rebuilt as the label changes.
    buildNotes();
    // The designer covers the window it was opened from, as the station's screens do.
    if (parent)
        resize(parent->window()->size());
    else
        resize(1024, 768);
    // The panel loads last, once the document, canvas and layout exist.
    m_panel->load();
}

// An empty verdict clears the line only while it still shows the fault warning, so a later message
// such as the save confirmation is kept.
void LabelDesigner::sayFault(const QString& fault) {
    // Said as the label changes, so the shop knows before it saves a label the counter refuses.
    if (!fault.isEmpty())
        showMessage(u"此格式打印时会被拒绝：%1"_s.arg(fault), true);
    else if (m_lblMessage->text().startsWith(u"此格式打印时会被拒绝"_s))
        showMessage(QString());
}

// A failed write reports the error and returns false, which keeps the save question open. On
// success, the fault the document recorded while saving decides between a plain confirmation and a
// warning.
bool LabelDesigner::save() {
    QString error;
    if (!m_document->save(&error)) {
        showMessage(u"保存失败：%1"_s.arg(error), true);
        return false;
    }
    const QString fault = m_document->fault();
    if (fault.isEmpty())
        showMessage(u"已保存"_s);
    else
        showMessage(u"已保存；此格式打印时会被拒绝：%1"_s.arg(fault), true);
    return true;
}

// Escape and closing the window both reach here through QDialog. With nothing unsaved, or once a
// save-question button has set m_closing, the dialog closes; otherwise the question appears with
// focus on its save button and the dialog stays open.
void LabelDesigner::reject() {
    if (m_closing || !m_document->isDirty()) {
        QDialog::reject();
        return;
    }
    m_frmAskSave->show();
    if (auto* b = m_frmAskSave->findChild<QPushButton*>(u"btnAskSave"_s))
        b->setFocus();
}

bool LabelDesigner::isAskingToSave() const {
    return m_frmAskSave->isVisible();
}

// A plain message clears the state property, so an earlier error look goes away.
void LabelDesigner::showMessage(const QString& text, bool warning) {
    m_lblMessage->setProperty("state", warning ? u"error"_s : QString());
    m_lblMessage->setText(text);
    // The property changes the look: let the style sheet see it.
    m_lblMessage->style()->unpolish(m_lblMessage);
    m_lblMessage->style()->polish(m_lblMessage);
}

QString LabelDesigner::message() const {
    return m_lblMessage->text();
}

// The event is always passed on to QDialog, never consumed here.
bool LabelDesigner::eventFilter(QObject* watched, QEvent* e) {
    // Until the shop zooms by hand, the label fills the space beside the panel.
    if (watched == m_sheetScroll->viewport() && e->type() == QEvent::Resize && !m_zoomChosen) {
        m_canvas->setZoom(m_canvas->fittingZoom(m_sheetScroll->viewport()->size()));
        // Rulers size themselves from the canvas zoom, so they must re-measure after each refit.
        for (QWidget* w : findChildren<DesignRuler*>())
            w->updateGeometry();
    }
    return QDialog::eventFilter(watched, e);
}

// Keeps the list for notes() and hides the label when there is nothing to show.
void LabelDesigner::buildNotes() {
    m_notes = m_document->notes();
    m_lblNotes->setText(m_notes.join(u'\n'));
    m_lblNotes->setVisible(!m_notes.isEmpty());
}
