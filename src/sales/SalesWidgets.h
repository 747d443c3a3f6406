#pragma once

#include <QString>

class QLabel;
class QWidget;

// Small builders the sales screen's parts share.

// A label marked with a role of the style sheet ("fieldLabel", "hint", "unit" ...).
QLabel* roleLabel(const QString& name, const QString& text, const char* role, QWidget* parent);
// A plain widget with an object name, for panels and pages.
QWidget* namedWidget(const QString& name, QWidget* parent);
// Applies the style sheet again to a widget and all it holds, after a property it selects on changed.
void repolishTree(QWidget* root);
