/*
 * Turns the text of one scale chunk into a WeightReading. trimFrame strips blanks and control
 * characters from both ends. A model rule then cuts the number out by position, and for status
 * frames also the leading status letter. reading() then rounds the mass to three decimals and
 * formats it in kilograms or 市斤. readScaleFrame ties decoding and the choice of rule together for
 * the serial models, and sensorWeight does the same for the parts that the library callback
 * passes. None of these functions keeps state between calls.
 */
#include "weighing/ScaleRules.h"

#include "base/Fixed.h"
#include "base/SaleMath.h"

using namespace Qt::StringLiterals;

bool isSerialModel(ScaleModel model) {
    return model == ScaleModel::Dahua || model == ScaleModel::Xianbao || model == ScaleModel::Yinxiang;
}

QString trimFrame(const QString& dataStr) {
    qsizetype begin = 0, end = dataStr.size();
    while (begin < end && dataStr.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && dataStr.at(end - 1).unicode() <= 0x20)
        --end;
    return dataStr.mid(begin, end - begin);
}

namespace {

QString weightText(Fixed value) {
    return value.format(u"0.000");
}

// The screen's text in kilograms or 市斤; the mass itself stays in kilograms.
// Scales weigh to the gram: the mass is kept as the screen's three decimals show it.
WeightReading reading(const QString& title, Fixed kg, bool kgToG) {
    // The mass goes through its own three-decimal text, so the value kept equals what the screen
    // shows rather than the finer value.
    const Fixed grams = Fixed::fromText(weightText(kg));
    return {title, weightText(kgToG ? jinOfKg(grams) : grams), grams};
}

} // namespace

WeightReading dahuaWeight(const QString& dataStr, bool kgToG) {
    const QString t = trimFrame(dataStr);
    // The first four characters are taken as grams: a trimmed frame starting "0250" gives 250, and
    // dividing by 1000 below makes it 0.250 kg.
    const Fixed grams = Fixed::fromText(t.mid(0, 4));
    return reading(u"重量"_s, grams / Fixed::fromInt(1000), kgToG);
}

WeightReading statusWeight(const QString& dataStr, ScaleModel model, bool kgToG) {
    const QString t = trimFrame(dataStr);
    const QString status = t.mid(0, 1);
    // Xianbao frames hold six weight characters after a three-character lead; the other status
    // model holds seven right after the status letter.
    const QString field = model == ScaleModel::Xianbao ? t.mid(3, 6) : t.mid(1, 7);
    QString title = u"错误"_s;
    if (status.compare(u"S", Qt::CaseInsensitive) == 0)
        title = u"重量"_s;
    else if (status.compare(u"U", Qt::CaseInsensitive) == 0)
        title = u"不稳"_s;
    return reading(title, Fixed::fromText(field), kgToG);
}

WeightReading sensorWeight(const QString& status, const QString& partA, const QString& partB, bool kgToG) {
    QString title;
    if (status == u"F")
        title = u"错误"_s;
    else if (status == u"S")
        title = u"重量"_s;
    else if (status == u"U")
        title = u"不稳"_s;
    // A fault status gives zero whatever the parts hold; any other unknown letter leaves an empty
    // title but still carries the weight.
    if (status == u"F")
        return reading(title, Fixed(), kgToG);
    return reading(title, Fixed::fromText(partA + partB), kgToG);
}

QString decodeScaleChunk(const QByteArray& chunk) {
    // Anything but ASCII decodes to replacement characters, which read as no number.
    return QString::fromLocal8Bit(chunk);
}

std::optional<WeightReading> readScaleFrame(const QByteArray& chunk, ScaleModel model, bool kgToG) {
    const QString dataStr = decodeScaleChunk(chunk);
    switch (model) {
    case ScaleModel::Dahua:
        return dahuaWeight(dataStr, kgToG);
    case ScaleModel::Xianbao:
    case ScaleModel::Yinxiang:
        return statusWeight(dataStr, model, kgToG);
    default:
        return std::nullopt;
    }
}
