// The number rule: any text reads as a value or as "not a number" (0), and what the station writes
// reads back as the same value.
#include "FuzzInput.h"

#include "base/Fixed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [first, second] = fuzz::split(fuzz::bytes(data, size));
    const QString text = QString::fromUtf8(first);
    bool ok = false;
    const Fixed a = Fixed::fromText(text, &ok);
    if (!ok && !a.isZero())
        fuzz::fail("a text that is no number must read as 0");
    if (Fixed::fromText(a.toGeneral()) != a)
        fuzz::fail("the general form must read back as the same value");
    for (const char16_t* pattern : {u"0.000", u"0.00", u"0.###", u"0.00#"}) {
        const QString shown = a.format(QStringView(pattern));
        bool shownOk = false;
        Fixed::fromText(shown, &shownOk);
        if (!shownOk)
            fuzz::fail("a formatted value must read back as a number");
    }
    const Fixed b = Fixed::fromText(QString::fromUtf8(second));
    (void)(a * b);
    (void)(a / b);
    (void)(a + b - a);
    (void)(-a * static_cast<std::int64_t>(b.raw() % 1000));
    for (int decimals = 0; decimals <= 4; ++decimals)
        (void)a.rounded(decimals);
    return 0;
}
