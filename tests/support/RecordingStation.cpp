/*
 * Stands in for the station's main window in tests. Each StationHost call appends one line to
 * calls, fields joined with "|", and returns the answer field the test set. showBackOffice and
 * returnToSales then run the test's optional hook. callsStartingWith filters the log, keeping call
 * order.
 */
#include "support/RecordingStation.h"

using namespace Qt::StringLiterals;

namespace {
// Booleans are logged as "1" or "0".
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

SaleResult RecordingStation::sellProduct(const SaleRequest& r) {
    // A weight read from the scale logs "scale" and a catalogue price logs "catalogue"; a typed
    // 0.25 kg at the listed price logs "…|0.250|catalogue".
    calls << u"sell|"_s + r.source + u'|' + QString::number(r.rank) + u'|' + r.proId + u'|' +
                 (r.typedWeight ? r.weightKg.format(u"0.000") : u"scale"_s) + u'|' +
                 (r.priceGiven ? r.price.format(u"0.00") : u"catalogue"_s);
    return sellResult;
}

SaleResult RecordingStation::reprintLabel(qint64 journalId) {
    calls << u"reprint|"_s + QString::number(journalId);
    return reprintResult;
}

SaleResult RecordingStation::voidLabel(qint64 journalId) {
    calls << u"void|"_s + QString::number(journalId);
    return voidResult;
}

void RecordingStation::pFrPrintForYbz(const QString& pWay, const QString& proId, const QString& proNum,
                                      const QString& proPrice) {
    calls << u"print|"_s + pWay + u'|' + proId + u'|' + proNum + u'|' + proPrice;
}

void RecordingStation::sensorTare() {
    calls << u"sensorTare"_s;
}

QString RecordingStation::takeTare() {
    calls << u"takeTare"_s;
    return tareAnswer;
}

void RecordingStation::showBackOffice() {
    calls << u"showBackOffice"_s;
    // The hook runs after recording, so it already sees this call in calls.
    if (onShowBackOffice)
        onShowBackOffice();
}

void RecordingStation::returnToSales(QWidget* from) {
    // A null widget logs an empty name but is still appended to returnedFrom.
    calls << u"returnToSales|"_s + (from ? from->objectName() : QString());
    returnedFrom << from;
    if (onReturnToSales)
        onReturnToSales(from);
}

void RecordingStation::openLabelDesigner() {
    calls << u"openLabelDesigner"_s;
}

void RecordingStation::designLabel(const QString& templateName, const QString& proId,
                                   const QString& proPrice) {
    calls << u"designLabel|"_s + templateName + u'|' + proId + u'|' + proPrice;
}

void RecordingStation::showScaleLink() {
    calls << u"showScaleLink"_s;
}

void RecordingStation::closeStation() {
    calls << u"closeStation"_s;
}

void RecordingStation::restartStation() {
    calls << u"restartStation"_s;
}

// Plain prefix match, so "print|show" picks only print calls whose way is show.
QStringList RecordingStation::callsStartingWith(const QString& prefix) const {
    QStringList out;
    for (const QString& c : calls)
        if (c.startsWith(prefix))
            out << c;
    return out;
}
