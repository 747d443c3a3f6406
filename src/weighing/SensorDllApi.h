#pragma once

#include <cstdint>

// The four entry points of the weighing-sensor library and its two callbacks. Texts are 8-bit,
// zero-terminated; the library calls back on a thread of its own.
extern "C" {
typedef void (*TSensorAuxCallback)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                   std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                   std::int32_t, std::int32_t, std::int32_t, std::int32_t);
typedef void (*TSensorWeightCallback)(const char* status, const char* partA, const char* partB,
                                      std::int32_t fourth, std::int32_t fifth);

typedef void (*TSensorConfig)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, TSensorAuxCallback,
                              std::int32_t, std::int32_t, TSensorWeightCallback, std::int32_t);
typedef std::uint8_t (*TSensorOpen)(const char* port, std::int32_t baudRate); // non-zero: open
typedef void (*TSensorTare)();
typedef void (*TSensorClose)();
}
