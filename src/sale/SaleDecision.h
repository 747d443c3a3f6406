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
    Fixed price;        // per the product's unit
    Fixed tareKg;       // the product's own tare (weighed goods); 0 none
    int percentOff = 0; // the timed markdown that holds at the tap; 0 none
    // BARCODE_CODE=ITEM: the barcode's product field carries the item code (empty: none) instead
    // of the product code.
    bool itemCodeInBarcode = false;
    QString itemNumber;
};

// What the scale says at the tap: the mass and, when it may not be sold, why not (the weight
// guard's refusal: no data, unstable, too light, overload, labelled already).
struct SaleWeighing {
    Fixed kg;
    QString refusal;
    Fixed tareKg; // taken off with the tare key already (kg is net of it); the label's tare counts it
};

struct SaleSettings {
    QString prefix;   // TMC_QZ
    bool jin = false; // KG_TO_G: kilogram goods shown in 斤
    Fixed minKg;      // MIN_WEIGHT: the lightest net weight that is sold
};

struct SaleDecision {
    QString refusal; // empty: the label may be drawn
    bool weighed = false;
    LabelFigures label;
    QString barcode;           // the 13 digits the journal keeps and the label must carry
    Fixed tareKg;              // taken off the reading (weighed goods)
    Fixed originalPrice;       // per the product's unit, before a markdown
    QString originalUnitPrice; // 原价: the price before the markdown as the label shows prices
    QString tareText;          // 皮重 in the label's unit, with its decimals; empty without a tare
};

SaleDecision decideSale(const SaleRequest& request, const SaleItem& product, const SaleWeighing& weighing,
                        const SaleSettings& settings);

// The label as drawn must say what the decision charges; empty when it does, else the refusal.
QString refusalOfDrawn(const SaleDecision& decision, const QList<DrawnField>& drawn);
