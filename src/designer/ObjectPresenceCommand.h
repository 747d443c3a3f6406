#pragma once

#include "labels/FrXml.h"

#include <QString>
#include <QUndoCommand>

#include <memory>

class LabelDocument;

// Puts an object into a parent (add) or takes it out (remove); owns it while it is out.
class ObjectPresenceCommand : public QUndoCommand {
public:
    ObjectPresenceCommand(LabelDocument* document, FrNode* parent, std::unique_ptr<FrNode> node, bool add,
                          const QString& text);
    ObjectPresenceCommand(LabelDocument* document, FrNode* existing, const QString& text); // remove
    void undo() override;
    void redo() override;

private:
    void putIn();
    void takeOut();
    LabelDocument* m_document;
    FrNode* m_parent;
    FrNode* m_node;
    int m_index = -1;
    std::unique_ptr<FrNode> m_owned;
    bool m_add;
};
