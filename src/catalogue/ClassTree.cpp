/*
 * Applies the class-tree rules on top of Catalogue: seeding the default classes, numbering new
 * classes and refusing edits with a message and a focus hint. Each edit trims its inputs and
 * checks name and order before touching the catalogue. It then runs inside guarded, which holds
 * one Catalogue::Operation for the whole call and turns a CatalogueError into a refused Outcome.
 * Codes gain two digits per level. addSibling and addChild differ only in how they find the
 * highest existing code that addBelow then numbers from, checks and inserts.
 */
#include "catalogue/ClassTree.h"

#include "base/DateText.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"

using namespace Qt::StringLiterals;

namespace ClassTree {

namespace {

struct DefaultClass {
    const char16_t* code;
    const char16_t* name;
};
// loadClasses adds each missing entry with parent "00" and order "0", the root "00" included.
constexpr DefaultClass kDefaults[] = {{u"00", u"全部商品"}, {u"0001", u"默认分类"}, {u"0002", u"特价分类"}};

Outcome refuse(const QString& message, Focus focus = Focus::None) {
    return {false, message, focus};
}

// Name and order are checked alike by every add and by the rename.
bool checkNameAndOrder(const QString& name, const QString& order, const QString& noName, Outcome& out) {
    if (name.isEmpty()) {
        out = refuse(noName, Focus::Name);
        return false;
    }
    if (order.isEmpty()) {
        out = refuse(u"请输入排序序号"_s, Focus::Order);
        return false;
    }
    return true;
}

// The common tail of both adds: the number, the two look-ups and the insert.
Outcome addBelow(const QString& parent, const QString& highest, const QString& name, const QString& order,
                 const QString& done) {
    const int last = lastTwo(highest);
    // A tail that is not two digits also counts as 99, so such a highest code refuses the add as
    // well.
    if (last >= 99)
        return refuse(u"不能超过最大类别限制 99"_s);
    // With parent "01" and highest "0107", last is 7 and the new code is "0108".
    const QString code = parent + QStringLiteral("%1").arg(last + 1, 2, 10, QChar(u'0'));
    if (Catalogue::classExists(code))
        return refuse(u"类别编码已存在"_s);
    // Names are unique across the whole table, not just among one parent's classes.
    if (Catalogue::classNameTaken(name))
        return refuse(u"类别名称已存在"_s);
    Catalogue::addClass({code, name, parent, order, nowText()});
    return {true, done, Focus::None};
}

template <class Fn> Outcome guarded(Fn&& fn) {
    // The operation is made before the try and lives through every catalogue call inside fn. Any
    // CatalogueError becomes a refusal carrying its message and no focus.
    Catalogue::Operation op;
    try {
        return fn();
    } catch (const CatalogueError& e) {
        return refuse(e.message());
    }
}

} // namespace

bool isDefaultClass(const QString& code) {
    for (const DefaultClass& d : kDefaults)
        if (code == QString::fromUtf16(d.code))
            return true;
    return false;
}

QList<ClassRow> loadClasses() {
    Catalogue::Operation op;
    for (const DefaultClass& d : kDefaults) {
        const QString code = QString::fromUtf16(d.code);
        if (!Catalogue::classExists(code))
            Catalogue::addClass({code, QString::fromUtf16(d.name), u"00"_s, u"0"_s, nowText()});
    }
    QList<ClassRow> out = Catalogue::classes();
    // Trimming every field here means the codes later given to isDefaultClass and the edits carry
    // no stray spaces.
    for (ClassRow& r : out)
        r = {r.code.trimmed(), r.name.trimmed(), r.parent.trimmed(), r.order.trimmed(), r.changed.trimmed()};
    return out;
}

QHash<QString, QString> classNames() {
    QHash<QString, QString> names;
    try {
        Catalogue::Operation op;
        for (const ClassRow& r : Catalogue::classes())
            names.insert(r.code.trimmed(), r.name.trimmed());
    } catch (const CatalogueError&) {
    }
    return names;
}

int lastTwo(const QString& code) {
    const QString tail = code.right(2);
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // "0105" gives 5; "5" (one character) and "0A" both give 99.
    if (tail.size() != 2 || !digit(tail[0]) || !digit(tail[1]))
        return 99;
    return tail.toInt();
}

Outcome addSibling(const QString& selectedCode, const QString& nameIn, const QString& orderIn) {
    const QString selected = selectedCode.trimmed();
    const QString name = nameIn.trimmed();
    const QString order = orderIn.trimmed();
    // A code shorter than four characters, such as the root "00", has no parent to add a sibling
    // under.
    if (selected.size() < 4)
        return refuse(u"请点击选择正确的分类"_s);
    Outcome out;
    if (!checkNameAndOrder(name, order, u"请输入分类名称"_s, out))
        return out;
    return guarded([&] {
        // The number comes from the highest code of this length in the whole table, not from the
        // selected class's own siblings.
        const QString highest = Catalogue::highestClassCodeOfLength(static_cast<int>(selected.size()));
        if (highest.isEmpty())
            return refuse(u"类别编码不存在"_s);
        // Dropping the last two characters gives the parent, so "0103" yields "01".
        return addBelow(selected.left(selected.size() - 2), highest, name, order, u"新增同级成功"_s);
    });
}

Outcome addChild(const QString& selectedCode, const QString& nameIn, const QString& orderIn) {
    const QString selected = selectedCode.trimmed();
    const QString name = nameIn.trimmed();
    const QString order = orderIn.trimmed();
    if (selected.isEmpty())
        return refuse(u"请点击选择正确的分类"_s);
    Outcome out;
    if (!checkNameAndOrder(name, order, u"请输入分类名称"_s, out))
        return out;
    return guarded([&] {
        QString highest = Catalogue::highestChildClass(selected);
        if (highest.isEmpty())
            highest = u"00"_s;
        return addBelow(selected, highest, name, order, u"新增下级成功"_s);
    });
}

Outcome rename(const QString& selectedCode, const QString& nameIn, const QString& orderIn) {
    const QString selected = selectedCode.trimmed();
    const QString name = nameIn.trimmed();
    const QString order = orderIn.trimmed();
    if (selected.isEmpty())
        return refuse(u"请点击选择需要修改的分类"_s);
    Outcome out;
    if (!checkNameAndOrder(name, order, u"请输入修改后的名称"_s, out))
        return out;
    return guarded([&] {
        Catalogue::renameClass(selected, name, order, nowText());
        return Outcome{true, u"修改成功"_s, Focus::None};
    });
}

namespace {
// Why the class must stay, or empty. Inside an operation; throws CatalogueError.
QString deleteRefusal(const QString& code) {
    // The checks run in this order, so a default class reports that it is a default even when it
    // also has children or products.
    if (isDefaultClass(code))
        return u"系统默认类别，不允许删除"_s;
    if (Catalogue::classHasChildren(code))
        return u"存在下级类别不允许删除"_s;
    if (Catalogue::classHasProducts(code))
        return u"存在类别下存在商品不允许删除"_s;
    return {};
}
} // namespace

Outcome checkDelete(const QString& codeIn) {
    const QString code = codeIn.trimmed();
    return guarded([&] {
        // checkDelete and removeProduct share deleteRefusal, so the prompt and the delete refuse
        // the same cases. The delete asks again because the catalogue may change between the two
        // calls.
        const QString refusal = deleteRefusal(code);
        return refusal.isEmpty() ? Outcome{true, {}, Focus::None} : refuse(refusal);
    });
}

Outcome removeProduct(const QString& codeIn) {
    const QString code = codeIn.trimmed();
    return guarded([&] {
        if (const QString refusal = deleteRefusal(code); !refusal.isEmpty())
            return refuse(refusal);
        // The row goes only after all three checks pass, inside the same operation.
        Catalogue::deleteClass(code);
        return Outcome{true, u"删除类别成功"_s, Focus::None};
    });
}

} // namespace ClassTree
