#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The pieces every back-office page is built from, so that the pages look and behave alike.
namespace BackOfficeParts {

// The smallest height a finger hits reliably.
constexpr int kTouch = 48;

QPushButton* button(const QString& name, const QString& text, QWidget* parent, const QString& role = {});
// pattern: what may be typed, as a regular expression; empty = anything.
QLineEdit* lineEdit(const QString& name, QWidget* parent, const QString& pattern = {});
QLabel* fieldLabel(const QString& text, QWidget* parent);
QLabel* pageTitle(const QString& text, QWidget* parent);

// The window the back office's keypads, questions and dialogs are shown over: the station's, or
// the page's own when no station is set.
QWidget* hostWindow(QWidget* page);

} // namespace BackOfficeParts
