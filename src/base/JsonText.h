#pragma once

#include <QString>

// The text as the content of a JSON string: '"', '\' and control characters escaped. With
// asciiOnly (the cloud service's envelope) slashes are escaped too and every character outside
// 32..127 is written as \u and four upper-case hex digits; otherwise Chinese text stays as it is.
QString jsonEscaped(const QString& text, bool asciiOnly = false);
