#pragma once

#include <QString>

#include <cstdint>

// The weighing-sensor library KAVRIX/dll/SensorDll.so, bound once at start-up. Without it (or
// with an entry point missing) the station runs on: the model cannot open and tare does nothing.

QString sensorLibraryPath();
// Binds the library; true when all four entry points were found. Call early in start-up.
bool loadSensorLibrary();
bool sensorLibraryLoaded();
// Closes the library's port if it is open, then releases the library.
void unloadSensorLibrary();

// __Config with the station's callbacks, then __Open; false when not bound or the open failed.
bool sensorOpen(const QString& port, std::int32_t baudRate);
// The zero key, for every model: __udeTare when the library is bound.
void sensorTare();
// __Close when the library is bound.
void sensorClose();

// The library's weight callback; any thread. The screen is updated later on the UI thread.
extern "C" void pSensorWeight(const char* status, const char* partA, const char* partB, std::int32_t fourth,
                              std::int32_t fifth);
