#include "support/RecordingStation.h"

using namespace Qt::StringLiterals;

namespace {
QString flag(bool on) {
    return on ? u"1"_s : u"0"_s;
}
} // namespace

QString RecordingStation::fSendAi(const QString& oper, const QString& d1, const QString& d2,
                                  const QString& d3) {
    calls << u"fSendAi|"_s + oper + u'|' + d1 + u'|' + d2 + u'|' + d3;
    return aiAnswer;
}

bool RecordingStation::pStartAiServer(bool startYn) {
    calls << u"pStartAiServer|"_s + flag(startYn);
    return aiServerStarts;
}

void RecordingStation::pReceiveAiData(bool startYn) {
    calls << u"pReceiveAiData|"_s + flag(startYn);
}

SaleResult RecordingStation::fSellProduct(const SaleRequest& r) {
    calls << u"sell|"_s + r.source + u'|' + QString::number(r.rank) + u'|' + r.proId + u'|' +
                 (r.typedWeight ? r.weightKg.format(u"0.000") : u"scale"_s) + u'|' +
                 (r.priceGiven ? r.price.format(u"0.00") : u"catalogue"_s);
    return sellResult;
}

SaleResult RecordingStation::fReprintLabel(qint64 journalId) {
    calls << u"reprint|"_s + QString::number(journalId);
    return reprintResult;
}

SaleResult RecordingStation::fVoidLabel(qint64 journalId) {
    calls << u"void|"_s + QString::number(journalId);
    return voidResult;
}

void RecordingStation::pFrPrintForYbz(const QString& pWay, const QString& proId, const QString& proNum,
                                      const QString& proPrice) {
    calls << u"print|"_s + pWay + u'|' + proId + u'|' + proNum + u'|' + proPrice;
}

void RecordingStation::pSensorTare() {
    calls << u"pSensorTare"_s;
}

void RecordingStation::pShowBackOffice() {
    calls << u"pShowBackOffice"_s;
    if (onShowBackOffice)
        onShowBackOffice();
}

void RecordingStation::pReturnToSales(QWidget* from) {
    calls << u"pReturnToSales|"_s + (from ? from->objectName() : QString());
    returnedFrom << from;
    if (onReturnToSales)
        onReturnToSales(from);
}

void RecordingStation::pOpenLabelDesigner() {
    calls << u"pOpenLabelDesigner"_s;
}

void RecordingStation::pShowScaleLink() {
    calls << u"pShowScaleLink"_s;
}

void RecordingStation::pCloseStation() {
    calls << u"pCloseStation"_s;
}

void RecordingStation::pRestartStation() {
    calls << u"pRestartStation"_s;
}

QStringList RecordingStation::callsStartingWith(const QString& prefix) const {
    QStringList out;
    for (const QString& c : calls)
        if (c.startsWith(prefix))
            out << c;
    return out;
}
