#pragma once

#include "base/Fixed.h"
#include "base/SaleRequest.h"
#include "labels/LabelFigures.h"
#include "labels/LabelProof.h"

#include <QString>

// Whether a tap may become a label, and which label: every rule of the counter in one place with
// no widget, no printer and no data base. The caller reads the product and the scale at the tap,
// asks here, then draws the label and asks again with what was drawn.

// The product as the catalogue holds it at the tap.
struct SaleItem {
    bool found = false;
    QString proId, name, unit, clsId;
    Fixed price; // per the product's unit
};

// What the scale says at the tap: the mass and, when it may not be sold, why not (the weight
// guard's refusal: no data, unstable, too light, overload, labelled already).
struct SaleWeighing {
    Fixed kg;
    QString refusal;
};

struct SaleSettings {
    QString prefix;   // TMC_QZ
    bool jin = false; // KG_TO_G: kilogram goods shown in 斤
};

struct SaleDecision {
    QString refusal; // empty: the label may be drawn
    bool weighed = false;
    LabelFigures label;
    QString barcode; // the 13 digits the journal keeps and the label must carry
};

SaleDecision decideSale(const SaleRequest& request, const SaleItem& product, const SaleWeighing& weighing,
                        const SaleSettings& settings);

// The label as drawn must say what the decision charges; empty when it does, else the refusal.
QString refusalOfDrawn(const SaleDecision& decision, const QList<DrawnField>& drawn);
