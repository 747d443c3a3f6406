/*
 * Undo step that moves one node between its parent and m_owned. putIn hands ownership to the
 * parent and takeOut takes it back. redo and undo swap the two according to m_add, and each tells
 * the document afterwards.
 */
#include "designer/ObjectPresenceCommand.h"

#include "designer/LabelDocument.h"

using namespace Qt::StringLiterals;

ObjectPresenceCommand::ObjectPresenceCommand(LabelDocument* document, FrNode* parent,
                                             std::unique_ptr<FrNode> node, bool add, const QString& text)
    : QUndoCommand(text), m_document(document), m_parent(parent), m_node(node.get()),
      m_owned(std::move(node)), m_add(add) {}

ObjectPresenceCommand::ObjectPresenceCommand(LabelDocument* document, FrNode* existing, const QString& text)
    : QUndoCommand(text), m_document(document), m_parent(existing->parent()), m_node(existing), m_add(false) {
}

void ObjectPresenceCommand::putIn() {
    m_parent->insert(std::move(m_owned), m_index);
    m_document->notifyChanged();
}

void ObjectPresenceCommand::takeOut() {
    // The position is read before taking, so putIn reinserts the node where it was.
    m_index = m_parent->indexOf(m_node);
    m_owned = m_parent->take(m_node);
    m_document->objectRemoved(m_node);
    m_document->notifyChanged();
}

void ObjectPresenceCommand::redo() {
    m_add ? putIn() : takeOut();
}
void ObjectPresenceCommand::undo() {
    m_add ? takeOut() : putIn();
}
