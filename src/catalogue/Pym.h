#pragma once

#include <QByteArray>
#include <QString>

// Pinyin initials of a GBK text: ASCII letters and digits, at most maxLen bytes. options 0 selects
// initials only (the only form the station uses).
QByteArray fGetPym(const QByteArray& gbk, int options = 0, int maxLen = 255);

// What every writer of a product row does: trim the name, convert it to GBK, take the initials
// and put them in upper case.
QString pymOfName(const QString& name);
