// Frames of the serial scales: whatever arrives on the line gives a state and a weight that
// reads as a number.
#include "FuzzInput.h"

#include "base/Fixed.h"
#include "weighing/ScaleRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const ScaleModel models[] = {ScaleModel::Dahua, ScaleModel::Xianbao, ScaleModel::Yinxiang};
    const ScaleModel model = models[data[0] % 3];
    const bool kgToG = (data[0] & 0x80) != 0;
    const QByteArray chunk = fuzz::bytes(data + 1, size - 1);
    const auto reading = readScaleFrame(chunk, model, kgToG);
    if (!reading)
        fuzz::fail("a serial model always gives a reading");
    bool ok = false;
    Fixed::fromText(reading->weight, &ok);
    if (!ok)
        fuzz::fail("the weight must be a number");
    const QString text = QString::fromLatin1(chunk);
    (void)sensorWeight(text.left(1), text.mid(1, 4), text.mid(5), kgToG);
    return 0;
}
