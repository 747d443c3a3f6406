#pragma once

#include "designer/SetAttrsCommand.h"
#include "labels/LabelData.h"
#include "labels/LabelRenderer.h"
#include "labels/LabelTemplate.h"

#include <QDialog>
#include <QPointer>
#include <QUndoStack>

#include <functional>
#include <map>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QScrollArea;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class DesignCanvas;
class DesignRuler;

// The shop's label designer on a loaded template, with the current label data for real values.
class LabelDesigner : public QDialog {
    Q_OBJECT
public:
    LabelDesigner(LabelTemplate& label, const LabelContext& ctx, const QString& path,
                  QWidget* parent = nullptr);

    LabelTemplate& label() { return m_label; }
    const LabelContext& context() const { return m_ctx; }
    QUndoStack* undoStack() { return &m_undo; }
    DesignCanvas* canvas() const { return m_canvas; }

    FrNode* selected() const { return m_selected; }
    void select(FrNode* node);
    // The selected object's geometry in units, relative to its parent.
    QRectF geometryOf(const FrNode* node) const;
    void setGeometry(FrNode* node, const QRectF& unitsRect, int mergeKey, const QString& what);
    void setAttrs(FrNode* node, const SetAttrsCommand::Values& values, int mergeKey, const QString& what);
    FrNode* addObject(const QString& kind);
    void removeSelected();
    // Saves the template; with a save check that finds fault, the message says so as well.
    bool save();
    // What a label printed from the template would be refused for; empty when nothing. The
    // designer says it ("此格式打印时会被拒绝：…") whenever the label changes into or out of fault.
    using SaveCheck = std::function<QString(const LabelTemplate&)>;
    void setSaveCheck(SaveCheck check);

    // Closing with unsaved changes first asks, inside the designer, whether to save them.
    void reject() override;
    bool isAskingToSave() const;
    // A line at the foot of the designer: the designer's own messages stay in its window.
    void showMessage(const QString& text, bool warning = false);
    QString message() const;
    // What the designer says about the template as a whole: data set bindings, ignored scripts.
    QStringList notes() const { return m_notes; }
    // Objects that reach past the label's edge; they carry a warning mark.
    QList<FrNode*> objectsPastEdge() const;
    // What rendering found wrong with an object (a cut text, an expression, a barcode).
    QStringList problemsOf(const FrNode* node) const;
    // Says so when the object was left reaching past the label's edge.
    void checkEdge(FrNode* node);

    bool snapping() const;
    double gridMm() const { return m_gridMm; }
    double snapUnits(double units) const;
    int newMergeKey() { return m_nextMergeKey++; }

    // Where a picture object's file comes from; tests replace the file dialog here.
    void setPictureChooser(std::function<QString()> chooser) { m_chooser = std::move(chooser); }

    // Called by the undo commands after they change the template.
    void templateChanged();
    void objectRemoved(FrNode* node);

    // The data set's columns and the label variables, as the insert menu offers them.
    QStringList fieldExpressions() const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildPanel(QWidget* panel);
    void buildNotes();
    void refreshProblems();
    void warnOfFault();
    void loadPanel();
    void textEdited();
    void geometryEdited();
    void fontEdited();
    void pageEdited();

    LabelTemplate& m_label;
    LabelContext m_ctx;
    QString m_path;
    QUndoStack m_undo;
    DesignCanvas* m_canvas = nullptr;
    FrNode* m_selected = nullptr;
    double m_gridMm = 1.0;
    int m_nextMergeKey = 1;
    bool m_loading = false;
    std::function<QString()> m_chooser;
    SaveCheck m_saveCheck;
    QString m_warnedFault; // the fault the last save warned of
    QStringList m_notes;
    QList<RenderProblem> m_problems;
    bool m_zoomChosen = false;
    bool m_closing = false;

    QScrollArea* m_sheetScroll = nullptr;
    QLabel* lblNotes = nullptr;
    QLabel* lblMessage = nullptr;
    QLabel* lblObjectProblems = nullptr;
    QLabel* lblFontSubstitute = nullptr;
    QFrame* frmAskSave = nullptr;

    QCheckBox* chkSnap = nullptr;
    QLabel* lblObject = nullptr;
    QDoubleSpinBox *spnLeft = nullptr, *spnTop = nullptr, *spnWidth = nullptr, *spnHeight = nullptr;
    QLineEdit* edtText = nullptr;
    QToolButton* btnInsertField = nullptr;
    QFontComboBox* cboFont = nullptr;
    QDoubleSpinBox* spnFontSize = nullptr;
    QCheckBox *chkBold = nullptr, *chkItalic = nullptr, *chkUnderline = nullptr;
    QComboBox *cboHAlign = nullptr, *cboBarType = nullptr, *cboRotation = nullptr;
    QCheckBox* chkShowText = nullptr;
    QCheckBox *chkFrameLeft = nullptr, *chkFrameRight = nullptr, *chkFrameTop = nullptr,
              *chkFrameBottom = nullptr;
    QDoubleSpinBox *spnPaperWidth = nullptr, *spnPaperHeight = nullptr;
    QDoubleSpinBox *spnMarginLeft = nullptr, *spnMarginTop = nullptr, *spnMarginRight = nullptr,
                   *spnMarginBottom = nullptr;
    int m_keyText = 0, m_keyGeometry = 0, m_keyFont = 0, m_keyPage = 0;
};
