#include "designer/ObjectPresenceCommand.h"

#include "designer/LabelDesigner.h"

using namespace Qt::StringLiterals;

ObjectPresenceCommand::ObjectPresenceCommand(LabelDesigner* designer, FrNode* parent,
                                             std::unique_ptr<FrNode> node, bool add, const QString& text)
    : QUndoCommand(text), m_designer(designer), m_parent(parent), m_node(node.get()),
      m_owned(std::move(node)), m_add(add) {}

ObjectPresenceCommand::ObjectPresenceCommand(LabelDesigner* designer, FrNode* existing, const QString& text)
    : QUndoCommand(text), m_designer(designer), m_parent(existing->parent()), m_node(existing), m_add(false) {
}

void ObjectPresenceCommand::putIn() {
    m_parent->insert(std::move(m_owned), m_index);
    m_designer->templateChanged();
}

void ObjectPresenceCommand::takeOut() {
    m_index = m_parent->indexOf(m_node);
    m_owned = m_parent->take(m_node);
    m_designer->objectRemoved(m_node);
    m_designer->templateChanged();
}

void ObjectPresenceCommand::redo() {
    m_add ? putIn() : takeOut();
}
void ObjectPresenceCommand::undo() {
    m_add ? takeOut() : putIn();
}
