#pragma once

#include "designer/SetAttrsCommand.h"
#include "labels/LabelData.h"
#include "labels/LabelRenderer.h"
#include "labels/LabelTemplate.h"

#include <QObject>
#include <QUndoStack>

#include <functional>
#include <memory>

// A label template as the designer edits it: the selection, the undo steps, the file it is
// saved to and what rendering finds wrong with it. It knows no widget; the canvas, the property
// panel and the dialog watch its signals and edit through it.
class LabelDocument : public QObject {
    Q_OBJECT
public:
    // Edits a template that stays its caller's.
    LabelDocument(LabelTemplate& label, const LabelContext& ctx, const QString& path,
                  QObject* parent = nullptr);
    // Edits a template of its own.
    LabelDocument(std::unique_ptr<LabelTemplate> label, const LabelContext& ctx, const QString& path,
                  QObject* parent = nullptr);

    LabelTemplate& label() { return m_label; }
    const LabelTemplate& label() const { return m_label; }
    const LabelContext& context() const { return m_ctx; }
    QString path() const { return m_path; }
    QUndoStack* undoStack() { return &m_undo; }

    FrNode* selected() const { return m_selected; }
    void select(FrNode* node);

    // An object's geometry in units, relative to its parent.
    QRectF geometryOf(const FrNode* node) const;
    void setGeometry(FrNode* node, const QRectF& unitsRect, int mergeKey, const QString& what);
    // One undo step for the attributes that really change; none when nothing does.
    void setAttrs(FrNode* node, const SetAttrsCommand::Values& values, int mergeKey, const QString& what);
    // Adds an object of that tag to the default parent and selects it.
    FrNode* addObject(const QString& tag);
    void removeSelected();
    // A merge key of its own: the steps pushed with it in a row make one undo step.
    int newMergeKey() { return m_nextMergeKey++; }

    // Unsaved changes: the undo stack is not where it was at the last save.
    bool isDirty() const { return !m_undo.isClean(); }
    bool save(QString* error);

    // What a label printed from the template would be refused for; empty when nothing.
    using SaveCheck = std::function<QString(const LabelTemplate&)>;
    void setSaveCheck(SaveCheck check);
    QString fault() const { return m_fault; }

    bool snapping() const { return m_snapping; }
    void setSnapping(bool on) { m_snapping = on; }
    double gridMm() const { return m_gridMm; }
    double snapUnits(double units) const;

    // Objects that reach past the label's edge.
    QList<FrNode*> objectsPastEdge() const;
    // What rendering found wrong with an object (a cut text, an expression, a barcode).
    QStringList problemsOf(const FrNode* node) const;
    // Signals leftPastEdge when the object reaches past the label's edge.
    void checkEdge(FrNode* node);
    // What there is to say about the template as a whole: data set bindings, ignored scripts.
    QStringList notes() const;
    // The data set's columns and the label variables, as a text may use them.
    QStringList fieldExpressions() const;

    // Where a picture object's file comes from.
    void setPictureChooser(std::function<QString()> chooser) { m_chooser = std::move(chooser); }

    // Called by the undo commands after they change the template.
    void notifyChanged();
    void objectRemoved(FrNode* node);

Q_SIGNALS:
    void changed();
    void selectionChanged(FrNode* node);
    void dirtyChanged(bool dirty);
    // The save check's verdict moved into or out of fault (empty when it is out).
    void faultChanged(const QString& fault);
    void leftPastEdge(FrNode* node);

private:
    void refreshProblems();
    void checkFault();

    // Before the undo steps: they hold objects taken out of the template and go first.
    std::unique_ptr<LabelTemplate> m_owned;
    LabelTemplate& m_label;
    LabelContext m_ctx;
    QString m_path;
    QUndoStack m_undo;
    FrNode* m_selected = nullptr;
    double m_gridMm = 1.0;
    bool m_snapping = true;
    int m_nextMergeKey = 1;
    std::function<QString()> m_chooser;
    SaveCheck m_saveCheck;
    QString m_fault; // the save check's last verdict
    QList<RenderProblem> m_problems;
};
