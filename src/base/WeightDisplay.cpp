/*
 * Keeps one non-owning pointer to the registered display, null until set.
 */
#include "base/WeightDisplay.h"

namespace {
WeightDisplay* g_weightDisplay = nullptr;
}

WeightDisplay* weightDisplay() {
    return g_weightDisplay;
}
void setWeightDisplay(WeightDisplay* display) {
    g_weightDisplay = display;
}
