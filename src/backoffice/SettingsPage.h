#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The back office's settings page (参数设置): printer, product columns, barcode prefix, the
// price-computing scale and its port, the sale options, starting with the desktop, and the
// owner's PIN, the chain's head office (its connection, this station's id and where the sending
// stands).
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    // Shows the settings in force, with the printers there are now.
    void showOptions();

    void btnSaveOptionClick();
    void btnSetPinClick();
    void btnClearPinClick();

private:
    void showPinState();
    void showHeadOfficeState();

    QComboBox* m_cbbYbzPrintName = nullptr;
    QComboBox* m_cbbPrinterLang = nullptr;
    QLineEdit* m_edtPrinterTarget = nullptr;
    QComboBox* m_cbbPrinterDpi = nullptr;
    QLineEdit* m_edtShowProCol = nullptr;
    QLineEdit* m_edtBarcodePrefix = nullptr;
    QComboBox* m_cbbSaleName = nullptr;
    QComboBox* m_cbbSalePort = nullptr;
    QCheckBox* m_chkKgToJin = nullptr;
    QCheckBox* m_chkEditPriceYn = nullptr;
    QCheckBox* m_chkEditNumYn = nullptr;
    QCheckBox* m_chkAI = nullptr;
    QCheckBox* m_chkAutoStart = nullptr;
    QCheckBox* m_chkTareClearAuto = nullptr;
    QComboBox* m_cbbCustomerScreen = nullptr;
    QLineEdit* m_edtCustomerText = nullptr;
    QLabel* m_lblPinState = nullptr;
    QLineEdit* m_edtHqDb = nullptr;
    QLineEdit* m_edtStationId = nullptr;
    QLabel* m_lblHqState = nullptr;
};
