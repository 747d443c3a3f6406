#include "weighing/SaleComm.h"
#include "base/StationSettings.h"

#include "base/Messages.h"
#include "base/WeightDisplay.h"
#include "base/uGlobal.h"
#include "weighing/ScaleRules.h"
#include "weighing/ScaleWatch.h"
#include "weighing/SensorLibrary.h"

#include <QCoreApplication>
#include <QThread>

using namespace Qt::StringLiterals;

TComm* SaleComm = nullptr;
TSaleDataReceiver SaleDataReceiver;

namespace {
// Set when the line hangs up (a USB adapter pulled, a pseudo-terminal closed); cleared by a reopen.
bool g_saleLineGone = false;
} // namespace

void pCreateSaleComm() {
    if (SaleComm)
        return;
    SaleComm = new TComm();
    SaleComm->setReadIntervalTimeout(20);
    SaleComm->setInx_XonXoffFlow(false);
    SaleComm->setOutx_XonXoffFlow(false);
    SaleComm->setTxContinueOnXoff(false);
    SaleComm->OnReceiveData = pSaleCommData;
    SaleComm->OnRequestHangup = [](TComm*) { g_saleLineGone = true; };
    // Program end: the port is stopped and freed while the application object still exists.
    static bool registered = false;
    if (!registered) {
        registered = true;
        qAddPostRoutine(freeSaleComm);
    }
}

void pSetSaleComm(const QString& port, quint32 baudRate, TParity parity, quint32 readInterval) {
    if (!SaleComm)
        return;
    SaleComm->setCommName(port);
    SaleComm->setBaudRate(baudRate);
    SaleComm->setParity(parity);
    SaleComm->setByteSize(TByteSize::_8);
    SaleComm->setStopBits(TStopBits::_1);
    SaleComm->setReadIntervalTimeout(readInterval);
}

bool fOpenSaleComm() {
    if (!SaleComm)
        return false;
    try {
        SaleComm->StartComm();
        g_saleLineGone = false;
        return true;
    } catch (...) {
        return false;
    }
}

void pSaleCommData(TComm*, const char* Buffer, quint16 BufferLength) {
    if (SaleDataReceiver)
        SaleDataReceiver(QByteArray(Buffer, BufferLength));
}

void freeSaleComm() {
    if (!SaleComm)
        return;
    try {
        SaleComm->StopComm();
    } catch (...) {
    }
    delete SaleComm;
    SaleComm = nullptr;
}

namespace {

void show(const WeightReading& reading) {
    if (WeightDisplay* display = weightDisplay())
        display->showReading(reading);
}

// Settings are read as each chunk is shown, so a changed KG_TO_G applies to the next one.
bool kgToG() {
    return settings().jin;
}

void showReading(const QByteArray& aBuf) {
    if (!weightDisplay())
        return;
    switch (settings().scale) {
    case ScaleModel::Dahua:
        pShowDahuaWeight(decodeScaleChunk(aBuf));
        break;
    case ScaleModel::Xianbao:
    case ScaleModel::Yinxiang:
        pShowStatusWeight(decodeScaleChunk(aBuf));
        break;
    default:
        break;
    }
}

bool reopenSaleComm() {
    if (!SaleComm)
        return false;
    // A line that is open and only quiet (a scale switched off) delivers again by itself: only a
    // line that went away, or never opened, is opened again.
    if (SaleComm->Handle() >= 0 && !g_saleLineGone)
        return true;
    try {
        SaleComm->StopComm();
    } catch (...) {
    }
    return fOpenSaleComm();
}

} // namespace

void pShowDahuaWeight(const QString& DataStr) {
    const WeightReading r = dahuaWeight(DataStr, kgToG());
    show(ScaleWatch::instance()->take(r, false));
}

void pShowStatusWeight(const QString& DataStr) {
    const WeightReading r = statusWeight(DataStr, settings().scale, kgToG());
    show(ScaleWatch::instance()->take(r, true));
}

void saleReceivedata(const QByteArray& aBuf) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        // Chunks arrive here in order; showing them at once keeps that order on the screen.
        showReading(aBuf);
        return;
    }
    QMetaObject::invokeMethod(
        app, [aBuf] { showReading(aBuf); }, Qt::QueuedConnection);
}

QString openConfiguredScale() {
    const ScaleModel model = settings().scale;
    const QString port = settings().scalePort;
    if (isSerialModel(model)) {
        if (port.isEmpty())
            return {};
        pCreateSaleComm();
        // The port's chunks come straight here.
        SaleDataReceiver = saleReceivedata;
        pSetSaleComm(port, 9600, TParity::None, 20);
        const bool opened = fOpenSaleComm();
        // A cable pulled and plugged back, or a scale switched off and on, comes back by itself.
        ScaleWatch::instance()->watch(reopenSaleComm);
        return opened ? QString() : u"打开计价秤端口 "_s + port + u" 失败"_s;
    }
    if (model == ScaleModel::Sensor && !port.isEmpty()) {
        const bool opened = sensorOpen(port, 9600);
        ScaleWatch::instance()->watch([port] {
            sensorClose();
            return sensorOpen(port, 9600);
        });
        return opened ? QString() : u"打开顶尖计价秤端口："_s + port + u"失败"_s;
    }
    return {};
}

void closeConfiguredScale() {
    ScaleWatch::instance()->stop();
    if (settings().scale == ScaleModel::Sensor)
        sensorClose();
    freeSaleComm();
}
