// Pinyin initials: any GBK or UTF-8 text gives ASCII letters and digits within the length asked.
#include "FuzzInput.h"

#include "catalogue/Pym.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray in = fuzz::bytes(data, size);
    const int maxLen = size > 0 ? data[0] : 255;
    const QByteArray initials = fGetPym(in, 0, maxLen);
    if (initials.size() > qMax(maxLen, 0))
        fuzz::fail("the initials stay within the length asked");
    (void)pymOfName(QString::fromUtf8(in));
    return 0;
}
