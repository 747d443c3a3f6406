#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The back office's functions page (更多功能): label formats, sending products to the scale,
// closing the station, backup and restore. Closing without an owner's PIN and restoring act only
// on a second tap.
class FunctionsPage : public QWidget {
    Q_OBJECT
public:
    explicit FunctionsPage(QWidget* parent = nullptr);

    void btnCloseClick();
    void btnDyGsClick();
    void btnSpCcClick();
    void btnBackupClick();
    void btnRestoreClick();

    // Forgets a first tap on "关闭系统" or "恢复数据": both buttons say again what they do.
    void disarm();

private:
    QPushButton* m_btnClose = nullptr;
    QPushButton* m_btnRestore = nullptr;
    QLabel* m_lblBackupHint = nullptr;
    QString m_restoreArchive; // checked and waiting for "确认恢复"
    bool m_closeArmed = false;
};
