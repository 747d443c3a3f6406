// Where the main window meets the subsystems: the scale, the recognition client, the label
// printing and the screens.
#include "app/TfrmMain.h"

#include "backoffice/ProductPictures.h"
#include "backoffice/RecognitionPictures.h"
#include "backoffice/TfamOption.h"
#include "backoffice/TfamTmcServer.h"
#include "base/AppFolder.h"
#include "base/Messages.h"
#include "base/Processes.h"
#include "base/StationSettings.h"
#include "base/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "catalogue/SaleCatalogue.h"
#include "customer/TfrmCustomer.h"
#include "designer/LabelDesk.h"
#include "headoffice/HeadOfficeSender.h"
#include "journal/SaleJournal.h"
#include "recognition/AiClient.h"
#include "sale/SaleService.h"
#include "sales/SalesRules.h"
#include "sales/TfamAI.h"
#include "sales/TfamProEdit.h"
#include "ui/Frames.h"
#include "ui/PinPad.h"
#include "ui/TFrameToast.h"
#include "weighing/SaleComm.h"
#include "weighing/ScaleRules.h"
#include "weighing/ScaleWatch.h"
#include "weighing/SensorLibrary.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QImageReader>
#include <QProcess>
#include <QScreen>
#include <QTimer>

using namespace Qt::StringLiterals;

void TfrmMain::createSubsystems() {
    // The recognition client lives for the whole run, even when recognition is off: the setting
    // may be switched on later in the back office.
    m_ai = std::make_unique<AiClient>();
    connect(m_ai.get(), &AiClient::serviceProblem, this, [](const QString& text) { fShowMsg(0, text); });
    m_emptyPanTimer = new QTimer(this);
    m_emptyPanTimer->setInterval(250);
    connect(m_emptyPanTimer, &QTimer::timeout, this, &TfrmMain::watchEmptyPan);
    m_emptyPanTimer->start();
    m_picturesChanged = new QTimer(this);
    m_picturesChanged->setSingleShot(true);
    m_picturesChanged->setInterval(2000);
    connect(m_picturesChanged, &QTimer::timeout, this, &TfrmMain::tellPictures);
    m_pictureWatch = new QFileSystemWatcher(this);
    m_pictureWatch->addPath(ProductPictures::folder());
    connect(m_pictureWatch, &QFileSystemWatcher::directoryChanged, m_picturesChanged,
            qOverload<>(&QTimer::start));
    m_sale = std::make_unique<SaleService>();
    m_labelDesk = std::make_unique<LabelDesk>(*m_sale);
    // The printer's answer comes after the tap: the strip shows it at once.
    m_sale->setSettledListener([this](qint64, const PrintOutcome&) {
        if (famAI)
            famAI->fillLastLabels();
        if (m_headOffice)
            m_headOffice->nudge();
    });
    m_labelDesk->setDialogParent(this);
    followHeadOffice();
}

void TfrmMain::followHeadOffice() {
    const StationSettings& s = settings();
    const QString wanted = s.headOffice + u'\n' + s.stationId;
    if (wanted == m_headOfficeFollows && (m_headOffice || s.headOffice.isEmpty()))
        return;
    m_headOfficeFollows = wanted;
    HeadOfficeSender::setStationSender(nullptr);
    m_headOffice.reset();
    if (s.headOffice.isEmpty())
        return; // a station of its own: nothing leaves it
    HeadOfficeSender::Config config;
    config.journalPath = SaleJournal::station().path();
    config.link = HeadOfficeLink::parse(s.headOffice);
    config.passwordFile = headOfficePasswordFile();
    config.stationId = s.stationId;
    m_headOffice = std::make_unique<HeadOfficeSender>(config);
    HeadOfficeSender::setStationSender(m_headOffice.get());
    m_headOffice->start();
}

void TfrmMain::watchEmptyPan() {
    const ScaleWatch* scale = ScaleWatch::instance();
    const WeightGuard::Verdict verdict = scale->check();
    EmptyPanWatch::Reading reading = EmptyPanWatch::Reading::Unsettled;
    if (verdict == WeightGuard::Verdict::NoData)
        reading = EmptyPanWatch::Reading::None;
    else if (verdict == WeightGuard::Verdict::TooLight)
        reading = EmptyPanWatch::Reading::SettledLight;
    else if (verdict == WeightGuard::Verdict::Overload || scale->guard().kg() >= scale->guard().rules().minKg)
        reading = EmptyPanWatch::Reading::Heavy;
    // Watched with recognition off as well, so that switching it on finds the spell's state.
    if (m_emptyPan.take(reading, scale->now()) && settings().recognition && m_ai)
        m_ai->fSendAi(u"空盘"_s, {}, {}, {});
}

void TfrmMain::tellPictures() {
    if (!settings().recognition || !m_ai)
        return;
    // Beside the service's own data; the service also reads it at its start.
    const QString index = QFileInfo(m_ai->serviceProgram()).absolutePath() + u"/api/pictures.json"_s;
    const QString error = RecognitionPictures::writeIndex(index);
    if (!error.isEmpty()) {
        qWarning("recognition pictures: %s", qPrintable(error));
        return;
    }
    // A service that does not run yet reads the index when it starts: nothing to tell the clerk
    // here, the sales screen's own commands do that.
    if (fFindProcess(QFileInfo(m_ai->serviceProgram()).fileName()))
        m_ai->fSendAi(u"图片"_s, index, {}, {});
}

void TfrmMain::openScale() {
    // The sensor library is bound at every start, whatever the model; a missing library only
    // matters to the model that needs it.
    loadSensorLibrary();
    connect(ScaleWatch::instance(), &ScaleWatch::connectionChanged, this,
            [](bool connected) { fShowMsg(0, ScaleWatch::message(connected)); });
    const QString failure = openConfiguredScale();
    if (!failure.isEmpty())
        fShowMsg(0, failure);
}

void TfrmMain::FormShow() {
    fShowFrame(famAI, this);
    if (m_ai)
        m_ai->setReplySink([](const QString& data3) {
            if (famAI)
                famAI->pFrmAiSelProShowPro(data3);
        });
    famAI->famAIInt();
    tellPictures();
    openCustomerDisplay();
    // What start-up had to say (a scale port that would not open, a missing catalogue) was shown
    // before the sales screen existed: it stays in front of it.
    if (frameToast && frameToast->isVisible())
        frameToast->raise();
}

void TfrmMain::FormClose() {
    if (m_customer)
        m_customer->close();
    closeConfiguredScale();
}

void TfrmMain::openCustomerDisplay() {
    m_customer.reset();
    m_customerOpenedFor = settings().customerScreen + u'\n' + settings().customerText;
    const QList<QScreen*> screens = QGuiApplication::screens();
    const int index = TfrmCustomer::screenIndex(settings().customerScreen, int(screens.size()),
                                                int(screens.indexOf(screen())));
    if (index < 0 || !famAI)
        return;
    QScreen* target = screens.at(index);
    m_customer = std::make_unique<TfrmCustomer>();
    m_customer->setScreen(target);
    m_customer->setGeometry(target->geometry());
    m_customer->showFigures(famAI->shownFigures());
    // A direct call from the readout: the customer reads what the clerk reads, in the same turn.
    connect(famAI, &TfamAI::figuresShown, m_customer.get(),
            [this] { m_customer->showFigures(famAI->shownFigures()); });
    m_customer->showFullScreen();
}

void TfrmMain::showSaleToCustomer(const SaleRequest& request, const SaleResult& result) {
    if (!m_customer || !result.printed)
        return;
    // The picture the sales grid shows for the product: by code, else by name.
    QImage picture;
    const QString path = SalesRules::proPicturePath(
        fGetAppPath(u"KAVRIX/商品图片"_s), request.proId.trimmed(), result.name.trimmed(), QString());
    if (!path.isEmpty()) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (size.width() > 1024 || size.height() > 768)
            reader.setScaledSize(size.scaled(1024, 768, Qt::KeepAspectRatio));
        picture = reader.read();
    }
    m_customer->showSale(result.name, result.amount, picture);
}

void TfrmMain::FormDestroy() {
    HeadOfficeSender::setStationSender(nullptr);
    m_headOffice.reset();
    m_customer.reset();
    // Cancels the reply poller and closes idTcpAI; the service keeps running.
    m_ai.reset();
    m_labelDesk.reset();
    m_sale.reset();
}

QString TfrmMain::fSendAi(const QString& oper, const QString& data1, const QString& data2,
                          const QString& data3) {
    if (!m_ai) {
        // Start-up was cut short: recognition counts as off, and no command leaves the station.
        return u"服务已断开"_s;
    }
    return m_ai->fSendAi(oper, data1, data2, data3);
}

bool TfrmMain::pStartAiServer(bool startYn) {
    return m_ai && m_ai->pStartAiServer(startYn);
}

void TfrmMain::pReceiveAiData(bool startYn) {
    if (m_ai)
        m_ai->pReceiveAiData(startYn);
}

void TfrmMain::pFrPrintForYbz(const QString& pWay, const QString& proId, const QString& proNum,
                              const QString& proPrice) {
    if (m_labelDesk)
        m_labelDesk->pFrPrintForYbz(pWay, proId, proNum, proPrice);
}

SaleResult TfrmMain::sellProduct(const SaleRequest& request) {
    if (!m_sale)
        return {}; // start-up cut short: nothing to sell from
    SaleResult result = m_sale->sell(request);
    showSaleToCustomer(request, result);
    return result;
}

SaleResult TfrmMain::reprintLabel(qint64 journalId) {
    return m_sale ? m_sale->reprint(journalId) : SaleResult{};
}

SaleResult TfrmMain::voidLabel(qint64 journalId) {
    return m_sale ? m_sale->voidLabel(journalId) : SaleResult{};
}

void TfrmMain::sensorTare() {
    ::sensorTare();
}

QString TfrmMain::takeTare() {
    return ScaleWatch::instance()->takeTare();
}

void TfrmMain::showBackOffice() {
    // With an owner's PIN set, the back office opens only after it (PinPad runs this at once
    // when there is none).
    PinPad::askPin(this, u"请输入店主密码"_s, [this] {
        fShowFrame(famOption, this);
        famOption->famOptionInt();
    });
}

void TfrmMain::returnToSales(QWidget* from) {
    pReturnFrame(from, famAI);
    if (from != famProEdit)
        followHeadOffice(); // the parameter page may have set up or changed the head office
    // The editor changes nothing behind the sales screen; the back office and the scale link may
    // have changed the settings or the catalogue.
    if (famAI && from != famProEdit)
        famAI->backToFront();
    // The parameter page may have moved the customer's display, switched it off, or changed its
    // greeting.
    if (famAI && from != famProEdit &&
        m_customerOpenedFor != settings().customerScreen + u'\n' + settings().customerText)
        openCustomerDisplay();
    else if (famAI)
        famAI->fillLastLabels(); // a label printed from the editor joins the strip
}

void TfrmMain::openLabelDesigner() {
    if (!famAI)
        return;
    // Any product will do to lay out the label: the search list's first, else the class list's,
    // else the catalogue's, so that the button works before the search was ever opened.
    QString code = famAI->firstListedProductCode();
    if (code.isEmpty()) {
        try {
            code = SaleCatalogue().firstProductCode();
        } catch (const CatalogueError& e) {
            fShowMsg(MsgRefusal, e.message());
            return;
        }
    }
    if (code.isEmpty()) {
        fShowMsg(MsgRefusal, u"请先添加商品"_s);
        return;
    }
    pFrPrintForYbz(u"design"_s, code, famAI->weightText().trimmed(), famAI->priceText().trimmed());
}

void TfrmMain::designLabel(const QString& templateName, const QString& proId, const QString& proPrice) {
    if (m_labelDesk)
        m_labelDesk->designLabel(templateName, proId, famAI ? famAI->weightText().trimmed() : QString(),
                                 proPrice);
}

void TfrmMain::showScaleLink() {
    pReturnFrame(famOption, famAI);
    fShowFrame(famTmcServer, this);
    famTmcServer->famTmcServerInt();
}

void TfrmMain::closeStation() {
    // The back office asked for the owner's PIN (or, with none, for a second tap) before this.
    m_closeAllowed = true;
    close();
}

void TfrmMain::restartStation() {
    Catalogue::close();
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    // The new station starts once this one is on its way out, so that the two do not share the
    // scale's port or the recognition service for long.
    connect(qApp, &QCoreApplication::aboutToQuit, qApp, [args, dir = QDir::currentPath()] {
        QProcess::startDetached(QCoreApplication::applicationFilePath(), args, dir);
    });
    m_closeAllowed = true; // the restore was the back office's, behind the owner's PIN
    close();
}
