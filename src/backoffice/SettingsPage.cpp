/*
 * Builds and runs the back office's settings page: a scrolling form of printer, scale, customer
 * screen, head office and owner-PIN fields, with the save button kept outside the scroll area.
 * showOptions fills the widgets from currentSysOptions and from the printers installed now.
 * btnSaveOptionClick reads every widget back into a new SysOptions, saves it, and only then
 * changes starting with the desktop. A one-second timer refreshes the head office state while the
 * page is visible, and the PIN buttons save through AdminPin and refresh the PIN label at once.
 */
#include "backoffice/SettingsPage.h"

#include "backoffice/BackOfficeParts.h"
#include "backoffice/OptionSettings.h"
#include "base/DesktopEntry.h"
#include "base/Messages.h"
#include "base/PinGate.h"
#include "base/StationSettings.h"
#include "headoffice/HeadOfficeSender.h"
#include "ui/PinPad.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QScroller>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using BackOfficeParts::button;
using BackOfficeParts::fieldLabel;
using BackOfficeParts::kTouch;

namespace {

// Sets a drop-down to a stored value; a value that is not among the entries is added, so that
// saving the page does not silently replace it.
void setComboValue(QComboBox* box, const QString& value) {
    // An editable box takes any text as its own, so nothing is added to its list.
    if (box->isEditable()) {
        box->setEditText(value);
        return;
    }
    // An empty value leaves no entry chosen (index -1) rather than the first one, so the
    // placeholder text shows.
    if (value.isEmpty()) {
        box->setCurrentIndex(-1);
        return;
    }
    int i = box->findText(value);
    // Example: a printer stored as "Label-1" that is no longer installed is appended as the last
    // entry and chosen, so saving writes it back unchanged.
    if (i < 0) {
        box->addItem(value);
        i = box->count() - 1;
    }
    box->setCurrentIndex(i);
}

} // namespace

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(u"tbCsSz"_s);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 16, 24, 16);
    v->addWidget(BackOfficeParts::pageTitle(u"参数设置"_s, this));

    // The settings outgrow a 768-line screen: the panel scrolls (by finger too) instead of
    // squeezing its rows.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"scrCsSz"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the viewport's width, and with the horizontal bar off the form never
    // scrolls sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Finger drags on the viewport scroll the panel like a touch list.
    QScroller::grabGesture(scroll->viewport(), QScroller::TouchGesture);
    auto* holder = new QWidget(scroll);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QWidget(holder);
    panel->setProperty("role", u"panel"_s);
    panel->setAttribute(Qt::WA_StyledBackground);
    // The rows stop widening at 760 pixels; the stretch added below the panel keeps it at the top
    // when the form is shorter than the viewport.
    panel->setMaximumWidth(760);
    auto* form = new QFormLayout(panel);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setVerticalSpacing(10);
    // Every drop-down gets the touch height kTouch; of the ones built here, only the port box is
    // made editable.
    const auto combo = [&](const QString& name, bool editable) {
        auto* c = new QComboBox(panel);
        c->setObjectName(name);
        c->setEditable(editable);
        c->setMinimumHeight(kTouch);
        return c;
    };
    m_cbbYbzPrintName = combo(u"cbbYbzPrintName"_s, false);
    m_cbbYbzPrintName->setPlaceholderText(u"请选择"_s);
    // How labels leave the station: the system's printer above, or a label printer spoken to in
    // its own language at an address, a device or a raw queue.
    m_cbbPrinterLang = combo(u"cbbPrinterLang"_s, false);
    // The shown text is for the user; the item data (CUPS, ZPL, TSPL, ESCPOS) is what is saved and
    // what showOptions looks up.
    m_cbbPrinterLang->addItem(u"系统打印机 (CUPS)"_s, u"CUPS"_s);
    m_cbbPrinterLang->addItem(u"ZPL 标签打印机"_s, u"ZPL"_s);
    m_cbbPrinterLang->addItem(u"TSPL 标签打印机"_s, u"TSPL"_s);
    m_cbbPrinterLang->addItem(u"ESC/POS 打印机"_s, u"ESCPOS"_s);
    m_edtPrinterTarget = BackOfficeParts::lineEdit(u"edtPrinterTarget"_s, panel);
    m_edtPrinterTarget->setPlaceholderText(u"socket://192.168.1.50:9100、/dev/usb/lp0 或 cups:队列名"_s);
    m_cbbPrinterDpi = combo(u"cbbPrinterDpi"_s, false);
    m_cbbPrinterDpi->addItems({u"203"_s, u"300"_s});
    m_edtShowProCol = BackOfficeParts::lineEdit(u"edtShoeProCol"_s, panel);
    // These texts only fill the fields until showOptions overwrites them with the stored values.
    m_edtShowProCol->setText(u"4"_s);
    m_edtBarcodePrefix = BackOfficeParts::lineEdit(u"edtTmcQz"_s, panel);
    m_edtBarcodePrefix->setText(u"20"_s);
    m_cbbSaleName = combo(u"cbbSaleName"_s, false);
    for (const char16_t* n : {u"没有计价秤", u"大华计价秤", u"顶尖计价秤", u"贤宝一体称", u"银享一体秤"})
        m_cbbSaleName->addItem(QString::fromUtf16(n));
    // Editable: besides COM1..COM8 a device path (/dev/ttyUSB0) may be typed.
    m_cbbSalePort = combo(u"cbbSalePort"_s, true);
    // Eight entries, COM1 to COM8.
    for (int i = 1; i <= 8; ++i)
        m_cbbSalePort->addItem(u"COM"_s + QString::number(i));
    const auto check = [&](const QString& name, const QString& text) {
        auto* c = new QCheckBox(text, panel);
        c->setObjectName(name);
        c->setMinimumHeight(kTouch);
        return c;
    };
    m_chkKgToJin = check(u"chkGj2Sj"_s, u"公斤转市斤"_s);
    m_chkEditPriceYn = check(u"chkEditPriceYn"_s, u"允许修改称重价格"_s);
    m_chkEditNumYn = check(u"chkEditNumYn"_s, u"允许修改称重数量"_s);
    m_chkAI = check(u"chkAI"_s, u"启用AI识别"_s);
    m_chkAutoStart = check(u"chkAutoStart"_s, u"开机自动启动"_s);
    m_chkTareClearAuto = check(u"chkTareClearAuto"_s, u"空盘自动清除皮重"_s);
    // The customer's display: on the first other screen, on a screen named, or none.
    m_cbbCustomerScreen = combo(u"cbbCustomerScreen"_s, false);
    m_edtCustomerText = BackOfficeParts::lineEdit(u"edtCustomerText"_s, panel);
    m_edtCustomerText->setPlaceholderText(u"欢迎光临"_s);
    form->addRow(fieldLabel(u"预包装打印机"_s, panel), m_cbbYbzPrintName);
    auto* rawRow = new QHBoxLayout;
    // The stretch factors give the language two thirds of the row and the resolution one third.
    rawRow->addWidget(m_cbbPrinterLang, 2);
    rawRow->addWidget(m_cbbPrinterDpi, 1);
    form->addRow(fieldLabel(u"打印方式："_s, panel), rawRow);
    form->addRow(fieldLabel(u"打印机地址："_s, panel), m_edtPrinterTarget);
    form->addRow(fieldLabel(u"商品列数："_s, panel), m_edtShowProCol);
    form->addRow(fieldLabel(u"条码前缀："_s, panel), m_edtBarcodePrefix);
    form->addRow(fieldLabel(u"计价秤名："_s, panel), m_cbbSaleName);
    form->addRow(fieldLabel(u"称端口号："_s, panel), m_cbbSalePort);
    form->addRow(fieldLabel(u"顾客显示屏："_s, panel), m_cbbCustomerScreen);
    form->addRow(fieldLabel(u"顾客屏欢迎语："_s, panel), m_edtCustomerText);
    auto* checks = new QGridLayout;
    checks->setVerticalSpacing(4);
    checks->addWidget(m_chkKgToJin, 0, 0);
    checks->addWidget(m_chkEditPriceYn, 0, 1);
    checks->addWidget(m_chkEditNumYn, 1, 0);
    checks->addWidget(m_chkAI, 1, 1);
    checks->addWidget(m_chkAutoStart, 2, 0);
    checks->addWidget(m_chkTareClearAuto, 2, 1);
    // The six check boxes sit in a three-by-two grid on a row without a label.
    form->addRow(QString(), checks);
    auto* pinRow = new QHBoxLayout;
    m_lblPinState = new QLabel(panel);
    m_lblPinState->setObjectName(u"lblPinState"_s);
    auto* setPin = button(u"btnSetPin"_s, u"设置密码"_s, panel);
    auto* clearPin = button(u"btnClearPin"_s, u"清除密码"_s, panel);
    pinRow->addWidget(m_lblPinState, 1);
    pinRow->addWidget(setPin);
    pinRow->addWidget(clearPin);
    form->addRow(fieldLabel(u"店主密码："_s, panel), pinRow);
    // The chain's head office: where it is, this station's name there (set once: the head office
    // keeps the rows under it), and how the sending stands, read again every second.
    m_edtHqDb = BackOfficeParts::lineEdit(u"edtHqDb"_s, panel);
    m_edtHqDb->setPlaceholderText(u"host=… port=5432 dbname=… user=…（留空：不连总部）"_s);
    m_edtStationId = BackOfficeParts::lineEdit(u"edtStationId"_s, panel);
    m_edtStationId->setPlaceholderText(u"门店-秤号，如 东门店-1"_s);
    m_lblHqState = new QLabel(panel);
    m_lblHqState->setObjectName(u"lblHqState"_s);
    m_lblHqState->setWordWrap(true);
    form->addRow(fieldLabel(u"总部数据库："_s, panel), m_edtHqDb);
    form->addRow(fieldLabel(u"站号："_s, panel), m_edtStationId);
    form->addRow(fieldLabel(u"总部状态："_s, panel), m_lblHqState);
    // The timer is a child of the page and is deleted with it; ticks while the page is hidden do
    // nothing.
    auto* hqTimer = new QTimer(this);
    hqTimer->setInterval(1000);
    connect(hqTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            showHeadOfficeState();
    });
    hqTimer->start();
    connect(setPin, &QPushButton::clicked, this, &SettingsPage::btnSetPinClick);
    connect(clearPin, &QPushButton::clicked, this, &SettingsPage::btnClearPinClick);
    holderLayout->addWidget(panel);
    holderLayout->addStretch(1);
    scroll->setWidget(holder);
    v->addWidget(scroll, 1);
    // Always in sight, however far the page is scrolled.
    auto* save = button(u"btnSaveOption"_s, u"保存设置"_s, this, u"primary"_s);
    save->setMinimumWidth(200);
    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(save);
    saveRow->addStretch(1);
    v->addLayout(saveRow);
    connect(save, &QPushButton::clicked, this, &SettingsPage::btnSaveOptionClick);
}

void SettingsPage::showOptions() {
    // The list is rebuilt on every call so that printers added or removed since the last call show
    // up; 无打印机 is always the first entry.
    m_cbbYbzPrintName->clear();
    m_cbbYbzPrintName->addItem(u"无打印机"_s);
    m_cbbYbzPrintName->addItems(QPrinterInfo::availablePrinterNames());

    const SysOptions o = currentSysOptions();
    // This must follow the refill: a stored printer that is missing now is added back by
    // setComboValue.
    setComboValue(m_cbbYbzPrintName, o.printerName);
    m_edtShowProCol->setText(o.showProCol);
    m_edtBarcodePrefix->setText(o.tmcQz);
    setComboValue(m_cbbSaleName, o.saleName);
    setComboValue(m_cbbSalePort, o.salePort);
    m_chkKgToJin->setChecked(o.kgToG);
    m_chkEditPriceYn->setChecked(o.editPrice);
    m_chkEditNumYn->setChecked(o.editNum);
    m_chkAI->setChecked(o.ai);
    // An unknown or empty language has no entry, so findData returns -1, max turns it into 0, and
    // the system printer is chosen.
    m_cbbPrinterLang->setCurrentIndex(std::max(0, m_cbbPrinterLang->findData(o.printerLang)));
    m_edtPrinterTarget->setText(o.printerTarget);
    setComboValue(m_cbbPrinterDpi, o.printerDpi);
    // The box shows what AutoStart reports now, not a stored option.
    m_chkAutoStart->setChecked(AutoStart::isOn());
    m_chkTareClearAuto->setChecked(o.tareClearAuto);
    m_cbbCustomerScreen->clear();
    m_cbbCustomerScreen->addItem(u"自动（另一个屏幕）"_s, QString());
    m_cbbCustomerScreen->addItem(u"不使用"_s, u"N"_s);
    const int screens = int(QGuiApplication::screens().size());
    // The entries cover every attached screen and at least the stored one. Example: one screen
    // attached and stored "2" give 屏幕 1 to 屏幕 3 (data 0, 1, 2), so the choice survives while its
    // screen is unplugged.
    for (int i = 0; i < std::max(screens, o.customerScreen.toInt() + 1); ++i)
        m_cbbCustomerScreen->addItem(u"屏幕 %1"_s.arg(i + 1), QString::number(i));
    // "n" or "N" is matched to the 不使用 entry's data; any other value is trimmed first, and an
    // empty one matches the automatic entry.
    const QString wanted =
        o.customerScreen.compare(u"N"_s, Qt::CaseInsensitive) == 0 ? u"N"_s : o.customerScreen.trimmed();
    // A value with no entry, such as text that is not a number, falls back to index 0, the
    // automatic choice.
    m_cbbCustomerScreen->setCurrentIndex(std::max(0, m_cbbCustomerScreen->findData(wanted)));
    m_edtCustomerText->setText(o.customerText);
    m_edtHqDb->setText(o.hqDb);
    m_edtStationId->setText(o.stationId);
    showPinState();
    showHeadOfficeState();
}

void SettingsPage::btnSaveOptionClick() {
    SysOptions o;
    // These boxes are saved by their text, not their data, so a value added by setComboValue or a
    // typed port goes back as shown.
    o.printerName = m_cbbYbzPrintName->currentText();
    o.showProCol = m_edtShowProCol->text();
    o.tmcQz = m_edtBarcodePrefix->text();
    o.saleName = m_cbbSaleName->currentText();
    o.salePort = m_cbbSalePort->currentText();
    o.kgToG = m_chkKgToJin->isChecked();
    o.editPrice = m_chkEditPriceYn->isChecked();
    o.editNum = m_chkEditNumYn->isChecked();
    o.ai = m_chkAI->isChecked();
    // The printer language and customer screen are saved as item data (for example ZPL, N or "1"),
    // not as the shown text.
    o.printerLang = m_cbbPrinterLang->currentData().toString();
    o.printerTarget = m_edtPrinterTarget->text();
    o.printerDpi = m_cbbPrinterDpi->currentText();
    o.customerScreen = m_cbbCustomerScreen->currentData().toString();
    o.customerText = m_edtCustomerText->text();
    o.tareClearAuto = m_chkTareClearAuto->isChecked();
    o.hqDb = m_edtHqDb->text();
    o.stationId = m_edtStationId->text();
    const QString error = saveSysOptions(o);
    QString autoStartError;
    // Starting with the desktop is only changed when the settings saved and the box differs from
    // what AutoStart reports, so an unchanged box causes no write.
    if (error.isEmpty() && m_chkAutoStart->isChecked() != AutoStart::isOn())
        autoStartError =
            AutoStart::apply(m_chkAutoStart->isChecked(), QCoreApplication::applicationFilePath());
    // A write that failed must not be reported as saved.
    fShowMsg(error.isEmpty() && autoStartError.isEmpty() ? MsgToast : MsgRefusal,
             !error.isEmpty()            ? u"保存参数失败："_s + error
             : !autoStartError.isEmpty() ? u"开机自动启动设置失败："_s + autoStartError
                                         : u"保存参数成功"_s);
}

void SettingsPage::showPinState() {
    m_lblPinState->setText(AdminPin::isSet() ? u"已设置"_s : u"未设置（任何人可进入后台）"_s);
}

void SettingsPage::showHeadOfficeState() {
    const HeadOfficeState s = HeadOfficeSender::stationState();
    // When the sender is Off but settings() names a head office, the label says sending starts
    // back on the sales screen instead of showing the sender's own text.
    m_lblHqState->setText(s.phase == HeadOfficeState::Phase::Off && !settings().headOffice.isEmpty()
                              ? u"总部：回到销售界面后开始发送"_s
                              : s.text());
    // The station id is set once: the head office keeps every row under it. It stays open while
    // there is none, or while the head office refuses it as another station's.
    m_edtStationId->setReadOnly(!settings().stationId.isEmpty() && !s.stationClash);
}

void SettingsPage::btnSetPinClick() {
    // The pad is opened on the host window; the lambda does the hashing and saving with the PIN it
    // hands over.
    PinPad::askNewPin(BackOfficeParts::hostWindow(this), [this](const QString& pin) {
        // Hashing fails only without the memory it needs; then the PIN in force stays as it is.
        const QString stored = AdminPin::hash(pin);
        // An empty hash is reported as 内存不足 and save is not called.
        const QString error = stored.isEmpty() ? u"内存不足"_s : AdminPin::save(stored);
        // The label is refreshed from AdminPin whether or not the save succeeded, so it shows the
        // PIN actually in force.
        showPinState();
        fShowMsg(error.isEmpty() ? MsgToast : MsgRefusal,
                 error.isEmpty() ? u"店主密码已设置"_s : u"店主密码保存失败："_s + error);
    });
}

void SettingsPage::btnClearPinClick() {
    // Clearing saves an empty value; as with setting, the label is then refreshed from
    // AdminPin::isSet even if the save failed.
    const QString error = AdminPin::save({});
    showPinState();
    fShowMsg(error.isEmpty() ? MsgToast : MsgRefusal,
             error.isEmpty() ? u"店主密码已清除"_s : u"店主密码保存失败："_s + error);
}
