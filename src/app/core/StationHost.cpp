/*
 * Keeps process-wide pointers to the station host and the weight display; each getter returns
 * nullptr until its setter runs, and neither object is owned here.
 */
#include "app/core/StationHost.h"

namespace {
StationHost* g_station = nullptr;
}

StationHost* station() {
    return g_station;
}
void pSetStation(StationHost* host) {
    g_station = host;
}

#include "app/core/WeightDisplay.h"

namespace {
WeightDisplay* g_weightDisplay = nullptr;
}

WeightDisplay* weightDisplay() {
    return g_weightDisplay;
}
void pSetWeightDisplay(WeightDisplay* display) {
    g_weightDisplay = display;
}
