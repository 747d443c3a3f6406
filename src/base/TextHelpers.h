#pragma once

#include <QString>

// Small text helpers shared by every part.

bool fIsUrl(const QString& text);
// True when the text holds a control character (NUL, tab, line ends and the like), which no
// product field may carry: it would cut a statement, break a label line or a record.
bool hasControlChar(const QString& text);
// count characters from the 1-based position, empty when out of range.
QString fCopyStr(const QString& text, int position, int count);
// The text between the first startMarker and the endMarker after it; empty when either is missing.
QString fGetMidStr(const QString& text, const QString& startMarker, const QString& endMarker);
// The GB2312 character of a 区位 code (area * 100 + position).
QString fQwmToStr(int code);
