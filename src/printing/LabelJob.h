#pragma once

#include "labels/LabelRenderer.h"
#include "labels/LabelTemplate.h"
#include "printing/PrinterSetup.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The label as the setup's printer takes it: drawn at the printer's resolution and written in its
// language for a label printer, or as a PDF page (600 dpi) for the system printer. drawn receives
// what the renderer drew at that resolution, for the label's check before it is sent. Empty with
// the clerk's message in *error when it cannot be made.
QByteArray labelJob(const LabelTemplate& label, const LabelContext& ctx, const PrinterSetup& setup,
                    QList<DrawnField>* drawn, QString* error);
