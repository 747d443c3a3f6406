#pragma once

#include "catalogue/CatalogueRows.h"

#include <QHash>
#include <QList>
#include <QString>

// The class tree's rules, without widgets: the default classes, reading the classes, and the four
// edits with their checks and messages. Each call is one catalogue operation (the connection is
// closed when it returns) and never throws: a data base error comes back as the message.
namespace ClassTree {

// Texts trimmed, as the tree shows them.
using ClassRow = ::ClassRow;

// Where the screen puts the focus after a refusal.
enum class Focus { None, Name, Order };

struct Outcome {
    bool ok = false; // the catalogue changed; the tree must be reloaded
    QString message; // the toast, on success and on refusal alike
    Focus focus = Focus::None;
};

bool isDefaultClass(const QString& code);

// Adds the default classes that are missing, then reads every class in code order.
// Throws CatalogueError.
QList<ClassRow> loadClasses();

// Every class's name by its code, as stored (no default class is added); empty when the
// catalogue cannot be read.
QHash<QString, QString> classNames();

// The number of the last two characters of a code; anything but two digits counts as 99.
int lastTwo(const QString& code);

Outcome addSibling(const QString& selectedCode, const QString& name, const QString& order);
Outcome addChild(const QString& selectedCode, const QString& name, const QString& order);
Outcome rename(const QString& selectedCode, const QString& name, const QString& order);
// Whether the class may be deleted, before the clerk is asked: ok, or the refusal. Changes nothing.
Outcome checkDelete(const QString& code);
Outcome removeProduct(const QString& code);

} // namespace ClassTree
