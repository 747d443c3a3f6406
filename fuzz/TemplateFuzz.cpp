// Label templates: any file is read or refused with a reason, and a template that was read is
// written so that it reads back to the same document.
#include "FuzzInput.h"

#include "labels/LabelTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString error;
    const auto first = LabelTemplate::fromBytes(fuzz::bytes(data, size), &error);
    if (!first) {
        if (error.isEmpty())
            fuzz::fail("a refused template says why");
        return 0;
    }
    const QByteArray written = first->toBytes();
    const auto second = LabelTemplate::fromBytes(written, &error);
    if (!second)
        fuzz::fail("a written template reads back");
    if (second->toBytes() != written)
        fuzz::fail("a written template is stable");
    (void)first->paperWidth();
    (void)first->paperHeight();
    return 0;
}
