#pragma once

#include "base/Fixed.h"

#include <QString>

// A clerk's request to print the label of one product: what the screen knows at the tap. The
// station decides the rest (the scale's reading, the catalogue's row and price) at that moment.
struct SaleRequest {
    QString proId;
    QString source;           // "proposal", "list", "search" or "editor"
    int rank = 0;             // 1.. for a proposal, 0 otherwise
    bool typedWeight = false; // the weight was typed in the editor instead of read from the scale
    Fixed weightKg;           // the typed weight, in kilograms
    bool priceGiven = false;  // the price was set in the editor; otherwise the catalogue's own
    Fixed price;              // per the product's unit (kilogram, 斤, piece, ...)
    int count = 0;            // counted goods: the count typed in the editor; 0 is one piece
};

// What became of it. message is the toast the station showed (refusal or confirmation).
struct SaleResult {
    bool printed = false;
    QString message;
    QString name;         // the product's name as printed
    QString amount;       // "0.00"
    qint64 journalId = 0; // the journal's row of this label, 0 when none was written
    bool weighed = false; // the product is sold by weight
};
