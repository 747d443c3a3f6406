#pragma once

#include "labels/LabelFigures.h"
#include "labels/LabelRenderer.h"

#include <QList>
#include <QString>
#include <QStringList>

// The check every label passes before it may leave for the printer, made on what the renderer
// drew, whatever the template: the amount, the unit price and (for weighed goods, or more than
// one piece) the quantity are drawn whole; a barcode carries exactly the digits the journal keeps;
// and the amount drawn is the unit price drawn times the quantity drawn, half up to the fen, and
// is what the sale charges.
struct LabelProof {
    bool ok = true;
    QStringList missing;     // "缺少金额", "金额被截断", "缺少条码", ...
    bool arithmetic = false; // the figures drawn do not multiply to the amount charged
    bool barcode = false;    // barcodes were drawn, none with the expected digits
    // The refusal the clerk reads; empty when the label may be printed.
    QString refusal() const;
    // What is wrong, without the "未打印" of a refusal (for the designer's warning).
    QString fault() const;
};

// label: what the sale charges; barcode: the 13 digits the journal keeps.
LabelProof proveLabel(const QList<DrawnField>& drawn, const LabelFigures& label, const QString& barcode);
