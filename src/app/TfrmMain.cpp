#include "app/TfrmMain.h"
#include "backoffice/StationBackup.h"
#include "headoffice/HeadOfficeSender.h"

#include "app/StationFolder.h"
#include "base/AppFolder.h"
#include "base/DateText.h"
#include "base/DesktopEntry.h"
#include "base/Messages.h"
#include "base/PackageInstall.h"
#include "base/PinGate.h"
#include "base/Processes.h"
#include "base/SafeFile.h"
#include "base/StationSettings.h"
#include "base/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "customer/TfrmCustomer.h"
#include "designer/LabelDesk.h"
#include "recognition/AiClient.h"
#include "sale/SaleService.h"
#include "ui/Frames.h"
#include "ui/PinPad.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QResizeEvent>

using namespace Qt::StringLiterals;

TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent) {
    frmMain = this;
    setStation(this);
    setObjectName(u"frmMain"_s);
    setMainWindow(this);
    setWindowTitle(u"Lumora"_s);
    setWindowFlag(Qt::FramelessWindowHint);
    resize(1024, 768);
    FormCreate();
}

TfrmMain::~TfrmMain() {
    FormDestroy();
    // Frames are children and go with the window; the references they clear are theirs.
    if (station() == this)
        setStation(nullptr);
    frmMain = nullptr;
}

void TfrmMain::FormCreate() {
    // 1. No process privileges on this platform; the call stays for the start-up's shape.
    fEnablePrivilege(u"SeDebugPrivilege"_s, true);
    // 2. The catalogue connection fetches whole results and runs statements directly by design.
    // 3. The program's own date and time forms are those of dateText / timeText / nowText.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // 4, 5. Program folder and settings file.
    uGlobal::AppPath = fGetAppPath();
    uGlobal::IniFile = fGetAppPath(u"KAVRIX/sys"_s) + u"tarkelin.ini"_s;
    // It holds the owner's PIN: one left readable by an older station or a restore is closed.
    restrictToOwner(uGlobal::IniFile);
    // 6. The desktop launcher, rewritten at every start, always pointing at "tarkelin".
    try {
        // A package install keeps its program under /usr, not in the program folder.
        const bool packaged = isPackageInstall(QCoreApplication::applicationDirPath());
        const QString program =
            packaged ? QCoreApplication::applicationFilePath() : uGlobal::AppPath + u"tarkelin"_s;
        pCreateDesktopLnk(program, u"Lumora"_s, QString(), u"Lumora 称重收银"_s);
    } catch (const std::exception&) {
        // A desktop that cannot take a launcher must not keep the station from starting.
    }
    // A restore that a power cut interrupted is completed before anything of KAVRIX is read.
    if (const QString error = StationBackup::finishInterruptedRestore(); !error.isEmpty())
        fShowMsg(MsgRefusal, error);
    // 9. The settings before anything can cut the start-up short: they hold the owner's PIN.
    pLoadSysOption();
    // 7. The catalogue must be installed; without it the start-up ends here.
    const QString db = fGetAppPath(u"KAVRIX/Data"_s) + u"tarkelin.db"_s;
    if (!QFileInfo::exists(db)) {
        fShowMsg(0, u"本地数据："_s + db + u" 不存在"_s);
        m_cutShort = true;
        return;
    }
    // 8. Opened on first use.
    Catalogue::setDatabasePath(db);
    // 10, 11.
    createSubsystems();
    openScale();
}

void TfrmMain::pLoadSysOption() {
    // Read once, typed; the parts read the snapshot, the settings page and the PIN replace keys.
    setSettings(StationSettings::fromFile(uGlobal::IniFile));
}

void TfrmMain::showStation(const QSize& fixedSize) {
    if (fixedSize.isValid()) {
        resize(fixedSize);
        show();
    } else {
        showFullScreen();
    }
}

void TfrmMain::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TfrmMain::closeEvent(QCloseEvent* e) {
    // However the close comes (the window manager, Alt+F4), with an owner's PIN set the station
    // stays until the PIN is given; the back office's key asked for it already.
    if (!m_closeAllowed && AdminPin::isSet()) {
        e->ignore();
        PinPad::askToClose(this, [this] { closeStation(); });
        return;
    }
    FormClose();
    e->accept();
}

void TfrmMain::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Frames fill the window whatever its size.
    for (QObject* o : children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->property("tkFillParent").toBool())
            w->setGeometry(rect());
}
