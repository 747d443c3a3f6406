/*
 * Builds the widgets that back-office pages share. Each widget gets an object name; buttons and
 * edits also get a minimum height of kTouch, and buttons and labels are tagged with a role
 * property.
 */
#include "backoffice/BackOfficeParts.h"

#include "ui/StationHost.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

using namespace Qt::StringLiterals;

namespace BackOfficeParts {

QPushButton* button(const QString& name, const QString& text, QWidget* parent, const QString& role) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumHeight(kTouch);
    if (!role.isEmpty())
        b->setProperty("role", role);
    return b;
}

QLineEdit* lineEdit(const QString& name, QWidget* parent, const QString& pattern) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMinimumHeight(kTouch);
    // The validator is parented to the edit, so it is freed along with it. The whole text must
    // match: "\d*" allows only digits.
    if (!pattern.isEmpty())
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), e));
    return e;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setProperty("role", u"fieldLabel"_s);
    return l;
}

QLabel* pageTitle(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setProperty("role", u"pageTitle"_s);
    return l;
}

QWidget* hostWindow(QWidget* page) {
    // Falls back to the page's own top-level window when no station is set or the station has no
    // host window.
    if (station() && station()->hostWindow())
        return station()->hostWindow();
    return page->window();
}

} // namespace BackOfficeParts
