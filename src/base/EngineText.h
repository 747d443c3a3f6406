#pragma once

#include <QString>

// The text an owner or a clerk reads for an error that SQLite, Qt or the system gave in English:
// a Chinese sentence, with the engine's own words in brackets for whoever supports the station
// ("数据库正被其他程序使用（database is locked）"). A text that is already Chinese stays as it is;
// one the station does not know reads "系统错误（…）".
QString engineErrorText(const QString& english);
