#pragma once

#include "designer/LabelDocument.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QScrollArea;
class DesignCanvas;
class PropertyPanel;

// The shop's label designer on a loaded template, with the current label data for real values:
// the toolbar, the canvas and the property panel around one label document.
class LabelDesigner : public QDialog {
    Q_OBJECT
public:
    LabelDesigner(LabelTemplate& label, const LabelContext& ctx, const QString& path,
                  QWidget* parent = nullptr);

    LabelDocument* document() const { return m_document; }
    LabelTemplate& label() { return m_document->label(); }
    const LabelContext& context() const { return m_document->context(); }
    QUndoStack* undoStack() { return m_document->undoStack(); }
    DesignCanvas* canvas() const { return m_canvas; }

    FrNode* selected() const { return m_document->selected(); }
    void select(FrNode* node) { m_document->select(node); }
    // The selected object's geometry in units, relative to its parent.
    QRectF geometryOf(const FrNode* node) const { return m_document->geometryOf(node); }
    void setGeometry(FrNode* node, const QRectF& unitsRect, int mergeKey, const QString& what) {
        m_document->setGeometry(node, unitsRect, mergeKey, what);
    }
    void setAttrs(FrNode* node, const SetAttrsCommand::Values& values, int mergeKey, const QString& what) {
        m_document->setAttrs(node, values, mergeKey, what);
    }
    FrNode* addObject(const QString& kind) { return m_document->addObject(kind); }
    void removeSelected() { m_document->removeSelected(); }
    // Saves the template; with a save check that finds fault, the message says so as well.
    bool save();
    // What a label printed from the template would be refused for; empty when nothing. The
    // designer says it ("此格式打印时会被拒绝：…") whenever the label changes into or out of fault.
    using SaveCheck = LabelDocument::SaveCheck;
    void setSaveCheck(SaveCheck check) { m_document->setSaveCheck(std::move(check)); }

    // Closing with unsaved changes first asks, inside the designer, whether to save them.
    void reject() override;
    bool isAskingToSave() const;
    // A line at the foot of the designer: the designer's own messages stay in its window.
    void showMessage(const QString& text, bool warning = false);
    QString message() const;
    // What the designer says about the template as a whole: data set bindings, ignored scripts.
    QStringList notes() const { return m_notes; }
    // Objects that reach past the label's edge; they carry a warning mark.
    QList<FrNode*> objectsPastEdge() const { return m_document->objectsPastEdge(); }
    // What rendering found wrong with an object (a cut text, an expression, a barcode).
    QStringList problemsOf(const FrNode* node) const { return m_document->problemsOf(node); }
    // Says so when the object was left reaching past the label's edge.
    void checkEdge(FrNode* node) { m_document->checkEdge(node); }

    bool snapping() const { return m_document->snapping(); }
    double gridMm() const { return m_document->gridMm(); }
    double snapUnits(double units) const { return m_document->snapUnits(units); }
    int newMergeKey() { return m_document->newMergeKey(); }

    // Where a picture object's file comes from; tests replace the file dialog here.
    void setPictureChooser(std::function<QString()> chooser) {
        m_document->setPictureChooser(std::move(chooser));
    }

    // The data set's columns and the label variables, as the insert menu offers them.
    QStringList fieldExpressions() const { return m_document->fieldExpressions(); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildNotes();
    void sayFault(const QString& fault);

    LabelDocument* m_document = nullptr;
    DesignCanvas* m_canvas = nullptr;
    PropertyPanel* m_panel = nullptr;
    QStringList m_notes;
    bool m_zoomChosen = false;
    bool m_closing = false;

    QScrollArea* m_sheetScroll = nullptr;
    QLabel* m_lblNotes = nullptr;
    QLabel* m_lblMessage = nullptr;
    QFrame* m_frmAskSave = nullptr;
    QCheckBox* m_chkSnap = nullptr;
};
