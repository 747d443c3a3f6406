// Where the main window meets the subsystems. Interim: the subsystems are not wired yet.
#include "app/TfrmMain.h"

#include "app/core/uAppCommon.h"

void TfrmMain::FormShow() {}
void TfrmMain::FormClose() {}
void TfrmMain::FormDestroy() {}
void TfrmMain::pCreateSubsystems() {}
void TfrmMain::pOpenScale() {}
void TfrmMain::saleReceivedata(const QByteArray&) {}
QString TfrmMain::fSendAi(const QString&, const QString&, const QString&, const QString&) { return {}; }
bool TfrmMain::pStartAiServer(bool) { return false; }
void TfrmMain::pReceiveAiData(bool) {}
void TfrmMain::pFrPrintForYbz(const QString&, const QString&, const QString&, const QString&) {}
void TfrmMain::pSensorTare() {}
void TfrmMain::pShowBackOffice() {}
void TfrmMain::pReturnToSales(QWidget*) {}
void TfrmMain::pOpenLabelDesigner() {}
void TfrmMain::pShowScaleLink() {}
void TfrmMain::pCloseStation() { close(); }
