#include "base/WeightDisplay.h"

namespace {
WeightDisplay* g_weightDisplay = nullptr;
}

WeightDisplay* weightDisplay() {
    return g_weightDisplay;
}
void pSetWeightDisplay(WeightDisplay* display) {
    g_weightDisplay = display;
}
