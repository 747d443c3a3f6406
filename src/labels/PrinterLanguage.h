#pragma once

#include "base/StationSettings.h"
#include "labels/LabelData.h"
#include "labels/LabelRenderer.h"
#include "labels/LabelTemplate.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// Labels in the printer's own language: the label drawn once, by the one renderer, into a 1-bit
// picture at the printer's resolution, then wrapped as a ZPL graphic field, a TSPL bitmap or an
// ESC/POS raster. Bars of barcodes are whole dots because the renderer sizes them so at that
// resolution; nothing is scaled after the picture is made.

// The label at dpi as a 1-bit picture (Format_Mono, colour index 1 = a printed dot), and what the
// renderer drew on it.
QImage labelBitmap(const LabelTemplate& label, const LabelContext& ctx, int dpi,
                   QList<DrawnField>* drawn = nullptr);

// Whether the dot at x, y of a picture made by labelBitmap is printed.
bool dotPrinted(const QImage& bitmap, int x, int y);

// ^XA, print width and label length in dots, one ^GFA field with ZPL's ASCII compression, ^XZ.
QByteArray zplJob(const QImage& bitmap);
// SIZE and GAP in millimetres, CLS, BITMAP (a 0 bit prints), PRINT 1.
QByteArray tsplJob(const QImage& bitmap, double widthMm, double heightMm);
// ESC @, then GS v 0 with the raster (a 1 bit prints).
QByteArray escPosJob(const QImage& bitmap);
// The job for a language (empty for the system's printing).
QByteArray printerJob(PrinterLanguage language, const QImage& bitmap, double widthMm, double heightMm);
