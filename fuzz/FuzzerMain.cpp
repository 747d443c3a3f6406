// The fuzzer's own main drives the target; this only supplies what the targets share.
#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>

void fuzz::fail(const char* what) {
    std::fprintf(stderr, "fuzz target broke a promise: %s\n", what);
    std::abort();
}
