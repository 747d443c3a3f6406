#pragma once

#include <QDate>
#include <QString>
#include <QTime>

// The program's own date and time forms ("yyyy-MM-dd", "HH:mm:ss").
QString dateText(const QDate& d);
QString timeText(const QTime& t);
QString nowText(); // "yyyy-MM-dd HH:mm:ss", local time
