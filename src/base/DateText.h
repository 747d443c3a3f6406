#pragma once

#include <QDate>
#include <QString>
#include <QTime>

// The program's own date and time forms ("yyyy-MM-dd", "HH:mm:ss").
QString fDateText(const QDate& d);
QString fTimeText(const QTime& t);
QString fNowText(); // "yyyy-MM-dd HH:mm:ss", local time
