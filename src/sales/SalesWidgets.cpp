/*
 * Small widget builders that set object names and style-sheet role properties, and a repolish of a
 * whole widget tree after a property the style sheet selects on has changed.
 */
#include "sales/SalesWidgets.h"

#include <QLabel>
#include <QStyle>
#include <QWidget>

QLabel* roleLabel(const QString& name, const QString& text, const char* role, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setProperty("role", QString::fromLatin1(role));
    return l;
}

QWidget* namedWidget(const QString& name, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    return w;
}

void repolishTree(QWidget* root) {
    QList<QWidget*> all = root->findChildren<QWidget*>();
    // findChildren leaves out the root itself, so it is added at the front.
    all.prepend(root);
    for (QWidget* w : all) {
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }
}
