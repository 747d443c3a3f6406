/*
 * Keeps the station's single host pointer; station() gives null until setStation runs.
 */
#include "ui/StationHost.h"

namespace {
StationHost* g_station = nullptr;
}

StationHost* station() {
    return g_station;
}
void setStation(StationHost* host) {
    g_station = host;
}
