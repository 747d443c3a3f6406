#pragma once

#include "labels/FrXml.h"

#include <QString>
#include <QUndoCommand>

#include <map>
#include <optional>

class LabelDocument;

// Sets attributes of one node; a missing value removes the attribute. Steps with the same merge
// key (one drag, one spin box) become a single undo step.
class SetAttrsCommand : public QUndoCommand {
public:
    using Values = std::map<QString, std::optional<QString>>;
    SetAttrsCommand(LabelDocument* document, FrNode* node, const Values& after, int mergeKey,
                    const QString& text);
    void undo() override;
    void redo() override;
    int id() const override { return m_mergeKey >= 0 ? 1 : -1; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    void apply(const Values& v);
    LabelDocument* m_document;
    FrNode* m_node;
    Values m_before, m_after;
    int m_mergeKey;
};
