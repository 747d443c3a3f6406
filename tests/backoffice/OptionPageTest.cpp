/*
 * Tests the back office parameter page. It shows the settings it is given and saves its nine SYS
 * keys without touching other sections of the settings file. It also reports a file that cannot be
 * written or a full disk, and passes the function and back buttons to the main window. The tests
 * drive the page through BackOfficeTest's setSetting, click, find and setText helpers. They check
 * the file with IniFile::read, the messages in m_toasts and the calls recorded by m_host.
 */
#include "BackOfficeFixture.h"
#include "base/StationSettings.h"

#include "base/IniFile.h"
#include "base/uGlobal.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QStackedWidget>

using namespace Qt::StringLiterals;

TEST_F(BackOfficeTest, ParameterPageShowsTheSettingsInMemory) {
    setSetting(u"YBZ_PRINTER_NAME"_s, u"Gone-Printer"_s);
    setSetting(u"SHOW_PRO_COL"_s, u"6"_s);
    setSetting(u"TMC_QZ"_s, u"21"_s);
    setSetting(u"SALE_NAME"_s, u"顶尖计价秤"_s);
    setSetting(u"SALE_PORT"_s, u"COM5"_s);
    // A lower-case y still ticks its box, while YES for EDIT_PRICE_YN leaves its box clear, as the
    // checks below show.
    setSetting(u"KG_TO_G"_s, u"y"_s);
    setSetting(u"EDIT_PRICE_YN"_s, u"YES"_s);
    setSetting(u"EDIT_NUM_YN"_s, u"Y"_s);
    setSetting(u"AI_YN"_s, u"N"_s);
    // famOptionInt prepares the page. It runs after the values are set, so the page shows them.
    famOption->famOptionInt();
    click(u"btnCsSz");
    EXPECT_EQ(find<QStackedWidget>(u"pgMain")->currentWidget()->objectName(), u"tbCsSz"_s);

    // Item 0 is the no-printer entry, and the installed printers follow in the order the system
    // lists them.
    auto* printers = find<QComboBox>(u"cbbYbzPrintName");
    EXPECT_EQ(printers->itemText(0), u"无打印机"_s);
    const QStringList installed = QPrinterInfo::availablePrinterNames();
    for (int i = 0; i < installed.size(); ++i)
        EXPECT_EQ(printers->itemText(i + 1), installed[i]);
    // A printer that is no longer installed stays the value rather than being replaced on save.
    EXPECT_EQ(printers->currentText(), u"Gone-Printer"_s);
    EXPECT_EQ(find<QLineEdit>(u"edtShoeProCol")->text(), u"6"_s);
    EXPECT_EQ(find<QLineEdit>(u"edtTmcQz")->text(), u"21"_s);
    EXPECT_EQ(find<QComboBox>(u"cbbSaleName")->currentText(), u"顶尖计价秤"_s);
    EXPECT_EQ(find<QComboBox>(u"cbbSalePort")->currentText(), u"COM5"_s);
    EXPECT_TRUE(find<QCheckBox>(u"chkGj2Sj")->isChecked());
    EXPECT_FALSE(find<QCheckBox>(u"chkEditPriceYn")->isChecked());
    EXPECT_TRUE(find<QCheckBox>(u"chkEditNumYn")->isChecked());
    EXPECT_FALSE(find<QCheckBox>(u"chkAI")->isChecked());

    // Each opening runs the preparation again and shows the class page.
    famOption->famOptionInt();
    // A second opening goes back to the class page, even though the parameter page was showing
    // before.
    EXPECT_EQ(find<QStackedWidget>(u"pgMain")->currentWidget()->objectName(), u"tbSpFl"_s);
    EXPECT_EQ(printers->findText(u"无打印机"_s), 0);
    // Two more than the installed printers means the no-printer entry plus the kept missing
    // printer, so nothing was added twice.
    EXPECT_EQ(printers->count(), installed.size() + 2); // no duplicates from the first opening
}

TEST_F(BackOfficeTest, SavingWritesTheNineKeysAndTheValuesInMemory) {
    // This PLU section must survive the save, which the check near the end confirms.
    IniFile::write(m_station->iniPath(), u"PLU"_s, {{u"0"_s, u"keep"_s}});
    click(u"btnCsSz");
    // Index 0 is the no-printer entry, and its own text is what gets saved.
    find<QComboBox>(u"cbbYbzPrintName")->setCurrentIndex(0);
    find<QComboBox>(u"cbbSaleName")->setCurrentText(u"大华计价秤"_s);
    find<QComboBox>(u"cbbSalePort")->setCurrentText(u"COM3"_s);
    // The spaces are trimmed, so the file holds 5 and the settings in memory hold the number 5.
    setText(u"edtShoeProCol", u" 5 "_s);
    setText(u"edtTmcQz", u"22"_s);
    // This box stands behind KG_TO_G. Boxes left unticked, such as those for EDIT_PRICE_YN and
    // EDIT_NUM_YN, are written as N.
    find<QCheckBox>(u"chkGj2Sj")->setChecked(true);
    find<QCheckBox>(u"chkAI")->setChecked(true);
    click(u"btnSaveOption");
    // Exactly one toast appears: the success message.
    EXPECT_EQ(m_toasts->texts(), QStringList{u"保存参数成功"_s});

    const auto ini = [&](const char16_t* key) {
        return IniFile::read(m_station->iniPath(), u"SYS"_s, QString::fromUtf16(key));
    };
    EXPECT_EQ(ini(u"YBZ_PRINTER_NAME"), u"无打印机"_s);
    EXPECT_EQ(ini(u"SHOW_PRO_COL"), u"5"_s);
    EXPECT_EQ(ini(u"TMC_QZ"), u"22"_s);
    EXPECT_EQ(ini(u"SALE_NAME"), u"大华计价秤"_s);
    EXPECT_EQ(ini(u"SALE_PORT"), u"COM3"_s);
    EXPECT_EQ(ini(u"KG_TO_G"), u"Y"_s);
    EXPECT_EQ(ini(u"EDIT_PRICE_YN"), u"N"_s);
    EXPECT_EQ(ini(u"EDIT_NUM_YN"), u"N"_s);
    EXPECT_EQ(ini(u"AI_YN"), u"Y"_s);
    EXPECT_EQ(IniFile::read(m_station->iniPath(), u"PLU"_s, u"0"_s), u"keep"_s);
    // The saved values are also applied to the settings in memory.
    EXPECT_EQ(settings().scaleName, u"大华计价秤"_s);
    EXPECT_EQ(settings().productColumns, 5);
    EXPECT_TRUE(settings().recognition);
}

TEST_F(BackOfficeTest, SettingsFileThatCannotBeWrittenIsReported) {
    // The settings file's folder is a plain file: no write can succeed there.
    const QString blocker = m_station->root() + u"blocker"_s;
    writeBytes(blocker, "x");
    uGlobal::IniFile = blocker + u"/tarkelin.ini"_s;
    click(u"btnCsSz");
    find<QCheckBox>(u"chkAI")->setChecked(true);
    click(u"btnSaveOption");
    ASSERT_EQ(m_toasts->texts().size(), 1);
    EXPECT_TRUE(m_toasts->texts().first().startsWith(u"保存参数失败："_s))
        << m_toasts->texts().first().toStdString();
    EXPECT_TRUE(settings().recognition); // in memory at once, as always
}

TEST_F(BackOfficeTest, FunctionAndBackButtonsAskTheMainWindow) {
    click(u"btnGdGn");
    EXPECT_EQ(find<QStackedWidget>(u"pgMain")->currentWidget()->objectName(), u"tbGdGn"_s);
    EXPECT_TRUE(find<QAbstractButton>(u"btnGdGn")->isChecked());
    EXPECT_FALSE(find<QAbstractButton>(u"btnSpFl")->isChecked());
    // The label design and scale link buttons each record one call on the host, in the order
    // tapped.
    click(u"btnDyGs");
    click(u"btnSpCc");
    click(u"btnClose");
    click(u"btnClose"); // the second tap confirms
    click(u"btnBack");
    // The back button's call carries, after a bar, the page being left.
    EXPECT_EQ(m_host->calls, (QStringList{u"openLabelDesigner"_s, u"showScaleLink"_s, u"closeStation"_s,
                                          u"returnToSales|famOption"_s}));
}

TEST_F(BackOfficeTest, FullDiskKeepsTheSettingsFileAndSaysSo) {
    // SmallDisk provides a small mounted filesystem. Where it cannot be set up, the test is
    // skipped with the reason.
    testsupport::SmallDisk disk(m_station->root() + u"disk"_s);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    uGlobal::IniFile = m_station->root() + u"disk/tarkelin.ini"_s;
    IniFile::write(uGlobal::IniFile, u"PLU"_s, {{u"0"_s, u"keep"_s}});
    click(u"btnCsSz");
    click(u"btnSaveOption");
    // A first save on the empty disk produces the bytes that the failed save must leave untouched.
    ASSERT_EQ(m_toasts->texts(), QStringList{u"保存参数成功"_s});
    QFile file(uGlobal::IniFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // After fill there is no room left. Flipping the AI box makes the second save differ from the
    // first.
    disk.fill();
    m_toasts->clear();
    find<QCheckBox>(u"chkAI")->setChecked(!find<QCheckBox>(u"chkAI")->isChecked());
    click(u"btnSaveOption");
    EXPECT_EQ(m_toasts->texts(), QStringList{u"保存参数失败：磁盘已满"_s});
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Both the earlier content and the PLU section are still intact after the failed write.
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(IniFile::read(uGlobal::IniFile, u"PLU"_s, u"0"_s), u"keep"_s);
}
