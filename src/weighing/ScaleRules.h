#pragma once

#include "base/Fixed.h"
#include "base/StationSettings.h"
#include "base/WeightDisplay.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The scale models the station knows, named by the setting SALE_NAME.
bool isSerialModel(ScaleModel model);

// Cuts every character at or below the space from both ends (blanks, CR, LF, STX, ETX ...).
QString trimFrame(const QString& dataStr);

// The frame rules: text of one chunk in, reading out (WeightReading, base/WeightDisplay.h), its
// title "重量", "不稳", "错误" or empty; whether it is settled is the scale watch's to say. No
// window is needed.
WeightReading dahuaWeight(const QString& dataStr, bool kgToG);
WeightReading statusWeight(const QString& dataStr, ScaleModel model, bool kgToG);
// The sensor library's weight callback: status letter and the weight in two parts.
WeightReading sensorWeight(const QString& status, const QString& partA, const QString& partB, bool kgToG);

// One chunk's bytes as text (the scales send ASCII).
QString decodeScaleChunk(const QByteArray& chunk);

// Decodes one chunk as the scales send it and runs the model's rule; no reading for models
// without a serial frame.
std::optional<WeightReading> readScaleFrame(const QByteArray& chunk, ScaleModel model, bool kgToG);
