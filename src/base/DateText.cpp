/*
 * Formats dates, times and the current local moment into the program's fixed text forms.
 */
#include "base/DateText.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

QString dateText(const QDate& d) {
    return d.toString(u"yyyy-MM-dd"_s);
}
QString timeText(const QTime& t) {
    return t.toString(u"HH:mm:ss"_s);
}
QString nowText() {
    return QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
}
