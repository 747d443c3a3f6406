#pragma once

#include <QList>
#include <QString>

// Lays out a demo installation in folder: the KAVRIX tree, a catalogue of common produce and
// cooked food in a few classes with their initials, a picture for every product, the two
// fallback pictures and the label templates from dataDir. Existing products are replaced.
// Returns an empty text on success, otherwise what went wrong.
QString layOutDemoStation(const QString& folder, const QString& dataDir);

// Draws the picture of one product (a tinted tile with the name's first character), as PNG.
bool drawProductPicture(const QString& file, const QString& name, int hue, int size = 240);

// The demo's products with what their pictures are drawn from.
struct DemoProductPicture {
    QString code;
    QString name;
    int hue = 0;
};
QList<DemoProductPicture> demoProductPictures();
