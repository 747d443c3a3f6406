#include "labels/FrXml.h"

#include "base/Gbk.h"

#include <QXmlStreamReader>

#include <algorithm>

using namespace Qt::StringLiterals;

std::unique_ptr<FrNode> FrNode::clone() const {
    auto copy = std::make_unique<FrNode>(m_tag, m_kind);
    copy->m_attrs = m_attrs;
    copy->m_text = m_text;
    for (const auto& c : m_children)
        copy->insert(c->clone());
    return copy;
}

bool FrNode::has(const QString& name) const {
    for (const auto& a : m_attrs)
        if (a.first == name)
            return true;
    return false;
}

QString FrNode::attr(const QString& name, const QString& fallback) const {
    for (const auto& a : m_attrs)
        if (a.first == name)
            return a.second;
    return fallback;
}

void FrNode::setAttr(const QString& name, const QString& value) {
    for (auto& a : m_attrs)
        if (a.first == name) {
            a.second = value;
            return;
        }
    m_attrs.append({name, value});
}

void FrNode::removeAttr(const QString& name) {
    m_attrs.removeIf([&](const auto& a) { return a.first == name; });
}

QList<FrNode*> FrNode::elements() const {
    QList<FrNode*> out;
    for (const auto& c : m_children)
        if (c->m_kind == Kind::Element)
            out.append(c.get());
    return out;
}

FrNode* FrNode::firstChild(const QString& tag) const {
    for (const auto& c : m_children)
        if (c->m_kind == Kind::Element && c->m_tag == tag)
            return c.get();
    return nullptr;
}

FrNode* FrNode::insert(std::unique_ptr<FrNode> child, int index) {
    child->m_parent = this;
    FrNode* raw = child.get();
    if (index < 0 || index > int(m_children.size()))
        m_children.push_back(std::move(child));
    else
        m_children.insert(m_children.begin() + index, std::move(child));
    return raw;
}

std::unique_ptr<FrNode> FrNode::take(FrNode* child) {
    for (auto it = m_children.begin(); it != m_children.end(); ++it)
        if (it->get() == child) {
            std::unique_ptr<FrNode> out = std::move(*it);
            m_children.erase(it);
            out->m_parent = nullptr;
            return out;
        }
    return nullptr;
}

int FrNode::indexOf(const FrNode* child) const {
    for (size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i].get() == child)
            return int(i);
    return -1;
}

namespace {

// Rewrites quoted attribute values that are not UTF-8 from GBK to UTF-8, leaving every other byte
// alone, so that the XML reader sees one consistent encoding.
QByteArray fixAnsiAttributes(const QByteArray& in) {
    if (isValidUtf8(in))
        return in;
    QByteArray out;
    out.reserve(in.size() + in.size() / 8);
    const qsizetype n = in.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = in[i];
        if (c != '<') {
            out.append(c);
            ++i;
            continue;
        }
        // Comments, declarations and processing instructions pass through unchanged.
        for (const char* skip : {"<!--", "<?", "<!"}) {
            if (in.mid(i, qsizetype(qstrlen(skip))) == skip) {
                const char* end = qstrcmp(skip, "<!--") == 0 ? "-->" : ">";
                qsizetype stop = in.indexOf(end, i);
                stop = stop < 0 ? n : stop + qsizetype(qstrlen(end));
                out.append(in.mid(i, stop - i));
                i = stop;
                goto next;
            }
        }
        // Inside a tag: copy up to '>', converting quoted values.
        while (i < n && in[i] != '>') {
            const char q = in[i];
            if (q == '"' || q == '\'') {
                const qsizetype close = in.indexOf(q, i + 1);
                const qsizetype end = close < 0 ? n : close;
                const QByteArray value = in.mid(i + 1, end - i - 1);
                out.append(q);
                out.append(isValidUtf8(value) ? value : fromGbk(value).toUtf8());
                if (close >= 0)
                    out.append(q);
                i = close < 0 ? n : close + 1;
            } else {
                out.append(q);
                ++i;
            }
        }
        if (i < n) {
            out.append('>');
            ++i;
        }
    next:;
    }
    return out;
}

void appendEscaped(QByteArray& out, const QString& value, bool attribute) {
    for (const QChar ch : value) {
        switch (ch.unicode()) {
        case '<':
            out.append("&#60;");
            break;
        case '>':
            out.append("&#62;");
            break;
        case '&':
            out.append("&#38;");
            break;
        case '"':
            if (attribute)
                out.append("&#34;");
            else
                out.append('"');
            break;
        case '\t':
            // An attribute value's tabs and line ends read back as blanks unless they are escaped.
            if (attribute)
                out.append("&#9;");
            else
                out.append('\t');
            break;
        case '\r':
            // A bare CR in text reads back as LF: escaped in text too.
            out.append("&#13;");
            break;
        case '\n':
            if (attribute)
                out.append("&#10;");
            else
                out.append('\n');
            break;
        default:
            out.append(QString(ch).toUtf8());
        }
    }
}

void writeNode(QByteArray& out, const FrNode& node, int depth) {
    const QByteArray indent(depth * 2, ' ');
    if (node.kind() == FrNode::Kind::Comment) {
        out += indent + "<!--" + node.text().toUtf8() + "-->\r\n";
        return;
    }
    if (node.kind() == FrNode::Kind::Text)
        return; // written by the parent, inline
    out += indent + '<' + node.tag().toUtf8();
    for (const auto& [name, value] : node.attrs()) {
        out += ' ' + name.toUtf8() + "=\"";
        appendEscaped(out, value, true);
        out += '"';
    }
    const auto& kids = node.children();
    if (kids.empty()) {
        out += "/>\r\n";
        return;
    }
    const bool onlyText =
        std::all_of(kids.begin(), kids.end(), [](const auto& k) { return k->kind() == FrNode::Kind::Text; });
    out += '>';
    if (onlyText) {
        for (const auto& k : kids)
            appendEscaped(out, k->text(), false);
    } else {
        out += "\r\n";
        for (const auto& k : kids) {
            if (k->kind() == FrNode::Kind::Text) {
                out += QByteArray((depth + 1) * 2, ' ');
                appendEscaped(out, k->text(), false);
                out += "\r\n";
            } else {
                writeNode(out, *k, depth + 1);
            }
        }
        out += indent;
    }
    out += "</" + node.tag().toUtf8() + ">\r\n";
}

// XML has no place for control characters other than tab and line ends, even escaped: a file that
// holds them (a damaged one, or one in an encoding read wrongly) would not be written back as it
// was read.
bool hasControlCharacter(QStringView text) {
    for (const QChar ch : text)
        if (ch.unicode() < 0x20 && ch != u'\t' && ch != u'\n' && ch != u'\r')
            return true;
    return false;
}

// Text beside child elements or comments (mixed content) is written between indented lines; its
// own blanks at either end are layout, not content, or every save would add another indentation to
// it. A text that was nothing but blanks goes, or the next save would drop it and differ.
void trimMixedText(FrNode& node) {
    const auto& kids = node.children();
    const bool mixed =
        std::any_of(kids.begin(), kids.end(), [](const auto& k) { return k->kind() != FrNode::Kind::Text; });
    QList<FrNode*> emptied;
    for (const auto& c : kids) {
        if (mixed && c->kind() == FrNode::Kind::Text) {
            c->setText(c->text().trimmed());
            if (c->text().isEmpty())
                emptied.append(c.get());
        }
        trimMixedText(*c);
    }
    for (FrNode* c : emptied)
        node.take(c);
}

} // namespace

namespace FrXml {

std::unique_ptr<FrNode> parse(const QByteArray& bytes, QString* error) {
    // A template is UTF-8 (GBK in some attributes of older files), whatever its declaration says:
    // the station writes UTF-8, and a file read in the encoding it names (UTF-7, say, where "+"
    // starts a coded run) would not read back from what was written.
    QString text = QString::fromUtf8(fixAnsiAttributes(bytes));
    if (text.startsWith(QChar::ByteOrderMark))
        text.remove(0, 1);
    QXmlStreamReader xml(text);
    std::unique_ptr<FrNode> root;
    FrNode* current = nullptr;
    int depth = 0;
    constexpr int kMaxDepth = 64; // templates nest a few levels; deeper is not a template
    auto fail = [&](const QString& why) {
        if (error)
            *error = u"第%1行：%2"_s.arg(xml.lineNumber()).arg(why);
        return nullptr;
    };
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (++depth > kMaxDepth)
                return fail(u"嵌套过深"_s);
            if (hasControlCharacter(xml.name()))
                return fail(u"含有控制字符"_s);
            auto node = std::make_unique<FrNode>(xml.name().toString());
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                if (hasControlCharacter(a.qualifiedName()) || hasControlCharacter(a.value()))
                    return fail(u"含有控制字符"_s);
                node->setAttr(a.qualifiedName().toString(), a.value().toString());
            }
            if (!current) {
                if (root)
                    return fail(u"多个根元素"_s);
                root = std::move(node);
                current = root.get();
            } else {
                current = current->insert(std::move(node));
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            current = current ? current->parent() : nullptr;
            break;
        case QXmlStreamReader::Characters:
            if (hasControlCharacter(xml.text()))
                return fail(u"含有控制字符"_s);
            if (!current)
                break;
            // One text between two tags, even when the reader hands it over in pieces (a CDATA
            // section): written back it is one text, and must read back as one.
            if (const auto& kids = current->children();
                !kids.empty() && kids.back()->kind() == FrNode::Kind::Text) {
                kids.back()->setText(kids.back()->text() + xml.text().toString());
            } else if (!xml.isWhitespace()) {
                auto t = std::make_unique<FrNode>(QString(), FrNode::Kind::Text);
                t->setText(xml.text().toString());
                current->insert(std::move(t));
            }
            break;
        case QXmlStreamReader::Comment:
            if (hasControlCharacter(xml.text()))
                return fail(u"含有控制字符"_s);
            if (current) {
                auto c = std::make_unique<FrNode>(QString(), FrNode::Kind::Comment);
                c->setText(xml.text().toString());
                current->insert(std::move(c));
            }
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        return fail(xml.errorString());
    if (!root)
        return fail(u"没有内容"_s);
    trimMixedText(*root);
    return root;
}

QByteArray write(const FrNode& root) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n";
    writeNode(out, root, 0);
    return out;
}

} // namespace FrXml
