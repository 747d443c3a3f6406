#pragma once

#include <QString>

// Where the weighing code writes a reading: the sales screen's weight field (edtWeight) and its
// state caption (lblWeightTitle). The sales screen registers itself when it is created and
// unregisters in its destructor; until then readings are dropped. UI thread only.
class WeightDisplay {
public:
    virtual ~WeightDisplay() = default;
    virtual void setWeightTitle(const QString& stateWord) = 0; // "重量", "不稳", "错误"
    virtual void setWeightText(const QString& weight) = 0;     // "0.000" form
};

WeightDisplay* weightDisplay();
void pSetWeightDisplay(WeightDisplay* display);
