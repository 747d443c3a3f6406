/*
 * Builds the functions page and carries out its buttons. The label designer and the scale link go
 * straight to the station host. Closing without a PIN and restoring take two taps: the first tap
 * changes the button's text and the hint, and m_closeArmed or m_restoreArchive remembers it until
 * the second tap or until disarm clears both. Backup, the restore check and the restore itself go
 * to StationBackup, and their outcome is shown in the hint label and as a message.
 */
#include "backoffice/FunctionsPage.h"

#include "backoffice/BackOfficeParts.h"
#include "backoffice/StationBackup.h"
#include "base/Messages.h"
#include "base/PinGate.h"
#include "ui/FileDialog.h"
#include "ui/PinPad.h"
#include "ui/StationHost.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using BackOfficeParts::button;

FunctionsPage::FunctionsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(u"tbGdGn"_s);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 16, 24, 16);
    v->addWidget(BackOfficeParts::pageTitle(u"功能按钮"_s, this));
    auto* grid = new QGridLayout;
    grid->setSpacing(16);
    m_btnClose = button(u"btnClose"_s, u"关闭系统"_s, this, u"danger"_s);
    auto* dyGs = button(u"btnDyGs"_s, u"打印格式"_s, this);
    auto* spCc = button(u"btnSpCc"_s, u"商品传称"_s, this);
    auto* backup = button(u"btnBackup"_s, u"备份数据"_s, this);
    m_btnRestore = button(u"btnRestore"_s, u"恢复数据"_s, this);
    int col = 0;
    // The first row holds three buttons in columns 0 to 2, so col ends at 3 and the stretch on
    // that empty column keeps the buttons packed to the left.
    for (QPushButton* b : {dyGs, spCc, m_btnClose}) {
        b->setMinimumSize(180, 96);
        grid->addWidget(b, 0, col++);
    }
    backup->setMinimumSize(180, 96);
    m_btnRestore->setMinimumSize(180, 96);
    grid->addWidget(backup, 1, 0);
    grid->addWidget(m_btnRestore, 1, 1);
    grid->setColumnStretch(col, 1);
    v->addLayout(grid);
    m_lblBackupHint = new QLabel(this);
    m_lblBackupHint->setObjectName(u"lblBackupHint"_s);
    m_lblBackupHint->setWordWrap(true);
    v->addWidget(m_lblBackupHint);
    v->addStretch(1);
    connect(backup, &QPushButton::clicked, this, &FunctionsPage::btnBackupClick);
    connect(m_btnRestore, &QPushButton::clicked, this, &FunctionsPage::btnRestoreClick);
    connect(m_btnClose, &QPushButton::clicked, this, &FunctionsPage::btnCloseClick);
    connect(dyGs, &QPushButton::clicked, this, &FunctionsPage::btnDyGsClick);
    connect(spCc, &QPushButton::clicked, this, &FunctionsPage::btnSpCcClick);
}

void FunctionsPage::btnCloseClick() {
    if (!station())
        return;
    // The callback checks the station again when it runs, because with a PIN it runs only after
    // the pad is answered.
    const auto closeStation = [] {
        if (station())
            station()->closeStation();
    };
    if (AdminPin::isSet()) {
        PinPad::askToClose(BackOfficeParts::hostWindow(this), closeStation);
        return;
    }
    // Without a PIN a single tap must not end the station: the second tap does.
    if (!m_closeArmed) {
        // disarm also drops a pending restore, so only one confirmation waits at a time.
        disarm();
        m_closeArmed = true;
        m_btnClose->setText(u"确认关闭"_s);
        m_lblBackupHint->setText(u"再按一次“确认关闭”关闭系统。"_s);
        return;
    }
    // Second tap in a row: the arming is cleared before the station closes.
    disarm();
    closeStation();
}

void FunctionsPage::disarm() {
    m_closeArmed = false;
    m_restoreArchive.clear();
    m_btnClose->setText(u"关闭系统"_s);
    m_btnRestore->setText(u"恢复数据"_s);
    m_lblBackupHint->clear();
}

void FunctionsPage::btnBackupClick() {
    // Any action other than a confirming tap cancels an armed close or restore.
    disarm();
    const QString folder = FileDialog::getExistingDirectory(BackOfficeParts::hostWindow(this),
                                                            u"选择备份位置（如U盘）"_s, u"/media"_s);
    if (folder.isEmpty())
        return;
    const StationBackup::Outcome out = StationBackup::backup(folder);
    // A disk-full error is shown as it stands; any other error gets the "备份失败：" prefix.
    const QString text = out.ok()                              ? u"备份完成："_s + out.archive
                         : out.error.startsWith(u"磁盘已满"_s) ? out.error
                                                               : u"备份失败："_s + out.error;
    m_lblBackupHint->setText(text);
    fShowMsg(out.ok() ? MsgToast : MsgRefusal, text);
}

void FunctionsPage::btnRestoreClick() {
    // With no archive remembered this is the first tap: choose, check and describe; otherwise the
    // remembered archive is restored.
    if (m_restoreArchive.isEmpty()) {
        const QString archive = FileDialog::getOpenFileName(
            BackOfficeParts::hostWindow(this), u"选择备份文件"_s,
            u"备份文件 (*"_s + QString::fromUtf16(StationBackup::kSuffix) + u")"_s);
        // disarm runs after the dialog whether or not a file was chosen, so cancelling the dialog
        // also cancels an armed close.
        disarm();
        if (archive.isEmpty())
            return;
        // Checked whole, and what it does to the sales counted from the two journals.
        const StationBackup::Outcome check = StationBackup::preview(archive);
        if (!check.ok()) {
            m_lblBackupHint->setText(check.error);
            fShowMsg(MsgRefusal, check.error);
            return;
        }
        m_restoreArchive = archive;
        m_btnRestore->setText(u"确认恢复"_s);
        // With salesKept 12 and salesRecovered 0 the hint reads "销售记录保留（备份后新增 12 条）"; with 3
        // recovered it adds "，并找回备份中的 3 条".
        QString sales = u"销售记录保留（备份后新增 %1 条）"_s.arg(check.salesKept);
        if (check.salesRecovered > 0)
            sales += u"，并找回备份中的 %1 条"_s.arg(check.salesRecovered);
        m_lblBackupHint->setText(u"将恢复 "_s + check.created + u" 的商品、图片、打印格式和设置；"_s + sales +
                                 u"。系统随后重新启动，再按一次“确认恢复”执行。"_s);
        return;
    }
    // The archive is copied first because disarm clears m_restoreArchive.
    const QString archive = m_restoreArchive;
    disarm();
    const StationBackup::Outcome out = StationBackup::restore(archive);
    if (!out.ok()) {
        m_lblBackupHint->setText(out.error);
        fShowMsg(MsgRefusal, out.error);
        return;
    }
    fShowMsg(0, u"恢复完成，系统重新启动"_s);
    // The station restarts only after a successful restore; a failure leaves it running and shows
    // the error.
    if (station())
        station()->restartStation();
}

void FunctionsPage::btnDyGsClick() {
    if (station())
        station()->openLabelDesigner();
}

void FunctionsPage::btnSpCcClick() {
    if (station())
        station()->showScaleLink();
}
