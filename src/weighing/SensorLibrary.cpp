/*
 * Loads a sensor library from the program's folder at run time, finds four entry points in it and
 * keeps them in one static record until the library is unloaded. Nothing else works until
 * loadSensorLibrary has succeeded. sensorOpen first configures the library with the two callbacks
 * defined here and then opens the port. The library reports each weight through pSensorWeight on
 * its own thread. That callback copies the texts and queues the work onto the application object's
 * thread, where the reading goes through ScaleWatch to the weight display.
 */
#include "weighing/SensorLibrary.h"
#include "base/StationSettings.h"

#include "base/AppFolder.h"
#include "base/WeightDisplay.h"
#include "base/uGlobal.h"
#include "weighing/ScaleRules.h"
#include "weighing/ScaleWatch.h"
#include "weighing/SensorDllApi.h"

#include <QCoreApplication>
#include <QLibrary>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The single binding: either the library and all four pointers are set, or the record is empty.
// opened records whether the last open succeeded, so that unloading knows it must close first.
struct Bound {
    std::unique_ptr<QLibrary> library;
    TSensorConfig config = nullptr;
    TSensorOpen open = nullptr;
    TSensorTare tare = nullptr;
    TSensorClose close = nullptr;
    bool opened = false;
};

Bound& bound() {
    static Bound b;
    return b;
}

// Passed to the config entry point as its fifth argument; it takes fourteen values and ignores
// them.
extern "C" void sensorAuxCallback(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}

// A null pointer gives an empty string; other text is decoded with the local 8-bit encoding.
QString ansi(const char* text) {
    return text ? QString::fromLocal8Bit(text) : QString();
}

} // namespace

QString sensorLibraryPath() {
    return fGetAppPath(u"KAVRIX/dll"_s) + u"SensorDll.so"_s;
}

bool loadSensorLibrary() {
    // Loading again first releases the earlier binding, closing its port if one is open.
    unloadSensorLibrary();
    auto library = std::make_unique<QLibrary>(sensorLibraryPath());
    if (!library->load())
        return false;
    Bound& b = bound();
    b.config = reinterpret_cast<TSensorConfig>(library->resolve("__Config"));
    b.open = reinterpret_cast<TSensorOpen>(library->resolve("__Open"));
    b.tare = reinterpret_cast<TSensorTare>(library->resolve("__udeTare"));
    b.close = reinterpret_cast<TSensorClose>(library->resolve("__Close"));
    // A missing entry point leaves nothing bound, so sensorLibraryLoaded stays false.
    if (!b.config || !b.open || !b.tare || !b.close) {
        b = Bound{};
        library->unload();
        return false;
    }
    // The library is stored only after all four pointers resolved, so a stored library always has
    // every entry point.
    b.library = std::move(library);
    return true;
}

bool sensorLibraryLoaded() {
    return bound().library != nullptr;
}

void unloadSensorLibrary() {
    Bound& b = bound();
    if (!b.library)
        return;
    // The library's thread must be gone before its code is unmapped.
    if (b.opened)
        b.close();
    b.library->unload();
    b = Bound{};
}

bool sensorOpen(const QString& port, std::int32_t baudRate) {
    Bound& b = bound();
    if (!b.library)
        return false;
    // Runs before every open, so each open starts with the station's callbacks in place.
    b.config(5, 2000, 1, 0, sensorAuxCallback, 0, 0, pSensorWeight, 0);
    // Kept in a local so that constData stays valid for the whole open call.
    const QByteArray name = port.toLocal8Bit();
    b.opened = b.open(name.constData(), baudRate) != 0;
    return b.opened;
}

void sensorTare() {
    Bound& b = bound();
    if (b.library)
        b.tare();
}

void sensorClose() {
    Bound& b = bound();
    if (!b.library)
        return;
    b.close();
    b.opened = false;
}

extern "C" void pSensorWeight(const char* status, const char* partA, const char* partB, std::int32_t,
                              std::int32_t) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The texts live only during the call: copy them before leaving the library's thread.
    const QString s = ansi(status), a = ansi(partA), w = ansi(partB);
    QMetaObject::invokeMethod(
        app,
        [s, a, w] {
            WeightDisplay* display = weightDisplay();
            if (!display)
                return;
            // The texts and settings().jin go through sensorWeight, then through ScaleWatch::take
            // with false, and the result is shown.
            display->showReading(ScaleWatch::instance()->take(sensorWeight(s, a, w, settings().jin), false));
        },
        Qt::QueuedConnection);
}
