#pragma once

#include "recognition/EmptyPanWatch.h"
#include "ui/StationHost.h"

#include <QWidget>

#include <memory>

class AiClient;
class QFileSystemWatcher;
class QTimer;
class LabelDesk;
class SaleService;
class TfrmCustomer;
class HeadOfficeSender;

// The station's one window. It runs the start-up, owns what every screen shares (the catalogue
// connection, the recognition client, the label printing), and carries the screens as frames.
class TfrmMain : public QWidget, public StationHost {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    void pLoadSysOption();
    // True when the start-up ended early because the catalogue file is missing.
    bool startupCutShort() const override { return m_cutShort; }
    // Shows the window (full screen unless a size was asked for) with the sales screen.
    void showStation(const QSize& fixedSize = {});

    // StationHost
    QWidget* hostWindow() override { return this; }
    QString fSendAi(const QString& oper, const QString& data1, const QString& data2,
                    const QString& data3) override;
    bool pStartAiServer(bool startYn) override;
    void pReceiveAiData(bool startYn) override;
    void pFrPrintForYbz(const QString& pWay, const QString& proId, const QString& proNum,
                        const QString& proPrice) override;
    SaleResult sellProduct(const SaleRequest& request) override;
    SaleResult reprintLabel(qint64 journalId) override;
    SaleResult voidLabel(qint64 journalId) override;
    void sensorTare() override;
    QString takeTare() override;
    void showBackOffice() override;
    void returnToSales(QWidget* from) override;
    void openLabelDesigner() override;
    void designLabel(const QString& templateName, const QString& proId, const QString& proPrice) override;
    void showScaleLink() override;
    void closeStation() override;
    void restartStation() override;

    AiClient* aiClient() const { return m_ai.get(); }
    SaleService* saleService() const { return m_sale.get(); }
    LabelDesk* labelDesk() const { return m_labelDesk.get(); }
    // The customer's display; none when CUSTOMER_SCREEN finds no screen for it.
    TfrmCustomer* customerDisplay() const { return m_customer.get(); }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void createSubsystems();
    void openScale();
    // Tells the recognition service to take the empty pan's view (空盘) once the scale has read
    // a settled weight below MIN_WEIGHT for two seconds, once per empty spell.
    void watchEmptyPan();
    // Writes the recognition service's picture index and sends 图片: at the first show and
    // whenever the picture folder changes (two seconds after the last change).
    void tellPictures();
    // The customer's display on its screen, following the sales screen's readout.
    void openCustomerDisplay();
    void showSaleToCustomer(const SaleRequest& request, const SaleResult& result);
    // Starts, restarts or stops the sending to the head office as HQ_DB and STATION_ID say.
    void followHeadOffice();

    bool m_cutShort = false;
    bool m_shownOnce = false;
    bool m_closeAllowed = false;       // the close was asked for behind the owner's PIN
    std::unique_ptr<AiClient> m_ai;    // idTcpAI, pvAiOper and the reply poller
    QTimer* m_emptyPanTimer = nullptr; // looks at the scale for watchEmptyPan()
    EmptyPanWatch m_emptyPan;
    QFileSystemWatcher* m_pictureWatch = nullptr;   // KAVRIX/商品图片
    QTimer* m_picturesChanged = nullptr;            // waits for the folder to be quiet
    std::unique_ptr<SaleService> m_sale;            // the sale: frReport and the label data set
    std::unique_ptr<LabelDesk> m_labelDesk;         // preview and designer of a product's label
    std::unique_ptr<TfrmCustomer> m_customer;       // a window of its own, on another screen
    std::unique_ptr<HeadOfficeSender> m_headOffice; // the journal to the chain's head office
    QString m_headOfficeFollows;                    // HQ_DB and STATION_ID it was started with
    QString m_customerOpenedFor;                    // the settings it was opened with
};

extern TfrmMain* frmMain;
