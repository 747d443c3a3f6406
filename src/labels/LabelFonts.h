#pragma once

#include <QFont>
#include <QString>

// The fonts labels are drawn with. Templates name Windows families (Arial, Times New Roman, 宋体);
// each is drawn by the installed family that stands in for it, so that a text measures on the label
// as it did where the template was made.
namespace LabelFonts {

// Whether a family is one of the Chinese Windows families, by its Chinese or its Latin name.
bool isChineseFamily(const QString& family);

// The installed family that draws a template's family: the family itself when installed; for a
// Chinese family a WenQuanYi face; otherwise fontconfig's substitute, which for Arial, Helvetica,
// Times New Roman and Courier New is the metric-compatible Liberation or Nimbus face.
QString drawingFamily(const QString& family);

// A font of that family for label text: no style hint of its own (it would override the family's
// substitution) and no hinting, so that advances scale exactly with the size.
QFont labelFont(const QString& family);

} // namespace LabelFonts
