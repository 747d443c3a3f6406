// The recognition service's snapshot of learned examples, as a hand-made or damaged file: read
// without a crash or a huge allocation, and what is accepted keeps the promises of the reader.
// The checksum is put right first (for inputs that ask for it), so that the fields behind it are
// reached.
#include "FuzzInput.h"

#include "oculon/ExampleStore.h"

#include <QCryptographicHash>
#include <QSet>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray file = fuzz::bytes(data, size);
    if (size > 0 && data[0] == 'S') {
        const QByteArray body = file.mid(1);
        file = body + QCryptographicHash::hash(body, QCryptographicHash::Md5).left(8);
    }
    ExampleStore::Snapshot s;
    QString error;
    if (!ExampleStore::readSnapshot(file, &s, &error)) {
        if (error.isEmpty())
            fuzz::fail("a refused snapshot says why");
        return 0;
    }
    if (s.dimension < 1 || s.dimension > ExampleStore::kMaxDimension)
        fuzz::fail("the dimension is within bounds");
    if (s.nextId < 1 || s.nextId > ExampleStore::kMaxId)
        fuzz::fail("the next id is within bounds");
    if (qint64(s.examples.size()) * s.dimension * 4 > file.size())
        fuzz::fail("no more features than the file holds");
    QSet<quint64> ids;
    for (const ExampleStore::Example& e : s.examples) {
        if (e.id < 1 || e.id >= s.nextId || ids.contains(e.id))
            fuzz::fail("ids are unique and below the next id");
        ids.insert(e.id);
        if (e.code.isEmpty() || e.code.size() > ExampleStore::kMaxCodeLength)
            fuzz::fail("codes are bounded");
        if (static_cast<int>(e.features.size()) != s.dimension)
            fuzz::fail("every example has the dimension's features");
        for (float f : e.features)
            if (!std::isfinite(f))
                fuzz::fail("features are finite");
    }
    return 0;
}
