#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

// One element of a template file, kept whole: every attribute in its order, every child, any text
// and comments. The typed label model reads and writes through these nodes, so whatever the
// station does not understand is written back exactly as it was read.
class FrNode {
public:
    enum class Kind { Element, Comment, Text };

    explicit FrNode(QString tag = {}, Kind kind = Kind::Element) : m_tag(std::move(tag)), m_kind(kind) {}
    FrNode(const FrNode&) = delete;
    FrNode& operator=(const FrNode&) = delete;

    std::unique_ptr<FrNode> clone() const;

    const QString& tag() const { return m_tag; }
    Kind kind() const { return m_kind; }
    FrNode* parent() const { return m_parent; }

    bool has(const QString& name) const;
    QString attr(const QString& name, const QString& fallback = {}) const;
    void setAttr(const QString& name, const QString& value);
    void removeAttr(const QString& name);
    const QList<std::pair<QString, QString>>& attrs() const { return m_attrs; }

    // Text of a Text or Comment node.
    const QString& text() const { return m_text; }
    void setText(const QString& text) { m_text = text; }

    const std::vector<std::unique_ptr<FrNode>>& children() const { return m_children; }
    QList<FrNode*> elements() const;              // element children only
    FrNode* firstChild(const QString& tag) const; // first element child with that tag
    FrNode* insert(std::unique_ptr<FrNode> child, int index = -1);
    std::unique_ptr<FrNode> take(FrNode* child); // detaches a child; null when not ours
    int indexOf(const FrNode* child) const;

private:
    QString m_tag;
    Kind m_kind;
    FrNode* m_parent = nullptr;
    QList<std::pair<QString, QString>> m_attrs;
    std::vector<std::unique_ptr<FrNode>> m_children;
    QString m_text;
};

namespace FrXml {

// Reads a template document. Older files may hold attributes in the Windows ANSI code page: an
// attribute whose bytes are not UTF-8 is read as GBK. On failure returns null and sets error
// (with the line number).
std::unique_ptr<FrNode> parse(const QByteArray& bytes, QString* error);
// Writes the document the way the report engine does: UTF-8, CRLF, two-blank indentation, only
// < > " & CR LF escaped in attributes.
QByteArray write(const FrNode& root);

} // namespace FrXml
