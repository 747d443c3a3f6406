#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Every target is a libFuzzer entry point; the same file builds into a regression program that
// runs a folder of inputs when the project is built without the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Splits an input in two at its first NUL byte (or gives everything to the first part), so that one
// input can feed a parser and a format, a section and a file, and so on.
inline std::pair<QByteArray, QByteArray> split(const QByteArray& in) {
    const qsizetype nul = in.indexOf('\0');
    if (nul < 0)
        return {in, {}};
    return {in.left(nul), in.mid(nul + 1)};
}

// Stops the program the way a sanitizer would, so that a broken promise shows as a crash.
[[noreturn]] void fail(const char* what);

} // namespace fuzz
