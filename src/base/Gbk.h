#pragma once

#include <QByteArray>
#include <QString>

// Code page 936, as the settings file, the pinyin tables and zone-position codes use it.
// A character without a GBK form becomes "?".
QByteArray toGbk(const QString& text);
QString fromGbk(const QByteArray& bytes);
// True when the bytes are valid UTF-8 (used where older files mix UTF-8 and GBK).
bool isValidUtf8(const QByteArray& bytes);
