#pragma once

#include "base/Fixed.h"

#include <QString>

// One reading as the sales screen shows it, whole: the caption's state word, the text of the
// weight field and the mass behind that text, so that nobody has to read the text back.
struct WeightReading {
    QString title;  // "重量", "不稳", "错误", "超载", "未连接"; empty leaves the caption as it is
    QString weight; // the field's text: "0.000" form in kilograms or 市斤, "超载", "----"
    Fixed kg;       // the mass on the pan in kilograms to the gram, whatever the field shows
    bool settled = false; // steady as the scale watch sees it (the weight guard's view)
    bool valid = true;    // the field shows a weight; "超载" and "----" show none
    // The container taken off with 去皮 (kilograms); kg and weight are then the net weight and
    // the state word of a settled reading is "净重".
    Fixed tareKg;

    // The mass a sale may count with: none unless the field shows a weight.
    Fixed shownKg() const { return valid ? kg : Fixed(); }
    bool operator==(const WeightReading&) const = default;
};

// The readout as the clerk reads it, text for text: what a second display mirrors.
struct ShownFigures {
    QString title;      // the weight's state word ("重量", "不稳", ...)
    QString weight;     // "0.000", "超载", "----"
    QString weightUnit; // "kg" or "斤"
    QString price;      // "0.00"
    QString priceUnit;  // "元/kg", "元/斤", "元/个", ...
    QString amount;     // "0.00"
    Fixed kg;           // the mass behind the weight text; zero when it shows none
    QString tare;       // "皮重 0.150 kg" while a tare is taken off, else empty
    bool operator==(const ShownFigures&) const = default;
};

// Where the weighing code writes a reading: the sales screen's weight field (edtWeight) and its
// state caption (lblWeightTitle). The sales screen registers itself when it is created and
// unregisters in its destructor; until then readings are dropped. UI thread only.
class WeightDisplay {
public:
    virtual ~WeightDisplay() = default;
    virtual void showReading(const WeightReading& reading) = 0;
};

WeightDisplay* weightDisplay();
void setWeightDisplay(WeightDisplay* display);
