#pragma once

#include "labels/LabelData.h"
#include "labels/LabelRenderer.h"
#include "labels/LabelTemplate.h"

#include <QList>
#include <QString>

#include <functional>

// Where a drawn label leaves the station. Knows printers, not sales: what goes on the label and
// whether it may be printed is decided above.

// Reads what a label would put on paper; empty when it may be printed, else the refusal.
using LabelCheck = std::function<QString(const QList<DrawnField>&)>;

// Prints one label to the named printer without a dialog, at the template's paper size. Returns
// false with the reason when the printer is missing or stopped, the job cannot start, or check
// refuses the label as drawn (then nothing reaches the printer).
bool fPrintLabel(const LabelTemplate& label, const LabelContext& ctx, const QString& printerName,
                 QString* error, const LabelCheck& check = {});
