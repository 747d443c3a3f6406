/*
 * Undo step holding each touched attribute's value before and after. apply writes a value, or
 * removes the attribute for an empty optional, then notifies the document.
 */
#include "designer/SetAttrsCommand.h"

#include "designer/LabelDocument.h"

using namespace Qt::StringLiterals;

SetAttrsCommand::SetAttrsCommand(LabelDocument* document, FrNode* node, const Values& after, int mergeKey,
                                 const QString& text)
    : QUndoCommand(text), m_document(document), m_node(node), m_after(after), m_mergeKey(mergeKey) {
    // An attribute absent now is recorded as nullopt, so undo removes it again.
    for (const auto& [k, v] : after)
        m_before[k] = node->has(k) ? std::optional<QString>(node->attr(k)) : std::nullopt;
}

void SetAttrsCommand::apply(const Values& v) {
    for (const auto& [k, value] : v) {
        if (value)
            m_node->setAttr(k, *value);
        else
            m_node->removeAttr(k);
    }
    m_document->notifyChanged();
}

void SetAttrsCommand::undo() {
    apply(m_before);
}
void SetAttrsCommand::redo() {
    apply(m_after);
}

bool SetAttrsCommand::mergeWith(const QUndoCommand* other) {
    const auto* o = static_cast<const SetAttrsCommand*>(other);
    if (o->m_mergeKey != m_mergeKey || o->m_node != m_node)
        return false;
    // Before values of keys already held are kept, and only new keys take the other's. After
    // values follow the newer command, so Left 10→11 then 11→12 merges into 10→12.
    for (const auto& [k, v] : o->m_after) {
        if (!m_before.count(k))
            m_before[k] = o->m_before.at(k);
        m_after[k] = v;
    }
    return true;
}
