#include "base/AppFolder.h"
#include "base/Gbk.h"
#include "base/IniFile.h"
#include "base/StationSettings.h"
#include "base/uGlobal.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testsupport::TempStation;

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

TEST(AppPath, EmptyArgumentGivesTheProgramFolderAndCreatesNothing) {
    TempStation st(false);
    const QStringList before = QDir(st.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(fGetAppPath(), st.root());
    EXPECT_EQ(QDir(st.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

TEST(AppPath, CreatesEveryLevelAndAcceptsBackslashes) {
    TempStation st(false);
    const QString p = fGetAppPath(u"KAVRIX\\oculon\\api\\pic"_s);
    EXPECT_EQ(p, st.root() + u"KAVRIX/oculon/api/pic/"_s);
    EXPECT_TRUE(QFileInfo(p).isDir());
    // Comma-separated pieces are appended in order, blanks trimmed, empty pieces skipped.
    EXPECT_EQ(fGetAppPath(u" KAVRIX , ,商品图片 "_s), st.root() + u"KAVRIX/商品图片/"_s);
}

TEST(Ini, WritesGbkWithCrlfAndReadsKeysWithoutRegardToCase) {
    TempStation st(false);
    QString status;
    pWriteIni(st.iniPath(), u"SYS"_s, u"SALE_NAME"_s, status, u"大华计价秤"_s);
    EXPECT_EQ(status, u"sucess"_s);
    pWriteIni(st.iniPath(), u"SYS"_s, u"AI_YN"_s, status, u"Y"_s);
    const QByteArray raw = readAll(st.iniPath());
    EXPECT_EQ(raw, toGbk(u"[SYS]\r\nSALE_NAME=大华计价秤\r\nAI_YN=Y\r\n"_s));
    EXPECT_EQ(fReadIni(st.iniPath(), u"sys"_s, u"sale_name"_s), u"大华计价秤"_s);
    // Rewriting a key keeps its place and leaves the others alone.
    pWriteIni(st.iniPath(), u"sys"_s, u"sale_name"_s, status, u"没有计价秤"_s);
    EXPECT_EQ(fReadIni(st.iniPath(), u"SYS"_s, u"SALE_NAME"_s), u"没有计价秤"_s);
    EXPECT_EQ(fReadIni(st.iniPath(), u"SYS"_s, u"AI_YN"_s), u"Y"_s);
}

TEST(Ini, ReadsFilesWrittenElsewhere) {
    TempStation st(false);
    // LF line ends, blanks around values, another section, a broken line, a comment.
    writeAll(st.iniPath(), toGbk(u"[PLU]\n0=x\n[Sys]\n  Tmc_Qz =  21  \nthis line is broken\n;AI_YN=Y\n"
                                 u"YBZ_PRINTER_NAME= 标签机 \n"_s));
    EXPECT_EQ(fReadIni(st.iniPath(), u"SYS"_s, u"TMC_QZ"_s), u"21"_s);
    EXPECT_EQ(fReadIni(st.iniPath(), u"SYS"_s, u"YBZ_PRINTER_NAME"_s), u"标签机"_s);
    EXPECT_EQ(fReadIni(st.iniPath(), u"SYS"_s, u"AI_YN"_s), QString());
    EXPECT_EQ(fReadIni(st.iniPath(), u"SYS"_s, u"MISSING"_s), QString());
    EXPECT_EQ(fReadIni(st.root() + u"nofile.ini"_s, u"SYS"_s, u"TMC_QZ"_s), QString());
    // A file saved as UTF-8 by a text editor still reads.
    writeAll(st.iniPath(), u"[SYS]\r\nSALE_NAME=贤宝一体称\r\n"_s.toUtf8());
    EXPECT_EQ(fReadIni(st.iniPath(), u"SYS"_s, u"SALE_NAME"_s), u"贤宝一体称"_s);
}

TEST(Ini, AFailedWriteReportsAndLeavesTheFile) {
    TempStation st(false);
    QString status;
    pWriteIni(st.iniPath(), u"SYS"_s, u"TMC_QZ"_s, status, u"20"_s);
    const QByteArray before = readAll(st.iniPath());
    // A folder where the temporary file cannot be made.
    const QString ro = st.root() + u"ro/"_s;
    QDir().mkpath(ro);
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    pWriteIni(ro + u"x.ini"_s, u"SYS"_s, u"TMC_QZ"_s, status, u"21"_s);
    if (::geteuid() != 0) { // root writes anywhere
        EXPECT_NE(status, u"sucess"_s);
    }
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readAll(st.iniPath()), before);
    // No temporary files are left beside the settings file.
    EXPECT_EQ(QDir(st.kavrix() + u"sys"_s).entryList(QDir::Files), QStringList{u"tarkelin.ini"_s});
}

TEST(Settings, YesMeansYInEitherCase) {
    const auto yes = [](const QString& text) {
        StationSettings s;
        s.setText(u"KG_TO_G"_s, text);
        return s.jin;
    };
    EXPECT_TRUE(yes(u"Y"_s));
    EXPECT_TRUE(yes(u"y"_s));
    EXPECT_FALSE(yes(u"YES"_s));
    EXPECT_FALSE(yes(u"是"_s));
    EXPECT_FALSE(yes(QString()));
}

TEST(Ini, ManyKeysInOneRewriteKeepOrderAndLastValue) {
    TempStation st(false);
    ASSERT_TRUE(IniFile::write(st.iniPath(), u"PLU"_s, {{u"0"_s, u"a"_s}, {u"1"_s, u"b"_s}}).isEmpty());
    ASSERT_TRUE(IniFile::write(st.iniPath(), u"SYS"_s, {{u"AI_YN"_s, u"Y"_s}}).isEmpty());
    // An existing key is rewritten in place, new keys follow the section's last entry, and a key
    // given twice keeps its last value.
    ASSERT_TRUE(IniFile::write(st.iniPath(), u"plu"_s, {{u"1"_s, u"B"_s}, {u"2"_s, u"c"_s}, {u"2"_s, u"C"_s}})
                    .isEmpty());
    EXPECT_EQ(readAll(st.iniPath()), QByteArray("[PLU]\r\n0=a\r\n1=B\r\n2=C\r\n\r\n[SYS]\r\nAI_YN=Y\r\n"));
}

TEST(Ini, KeysThatBeginWithPlusAreKeptAndLaterSavesWork) {
    TempStation st(false);
    writeAll(st.iniPath(), "[SYS]\r\n+AI_YN=1\r\nTMC_QZ=20\r\n[PLU]\r\n+0=x\r\n");
    EXPECT_EQ(IniFile::write(st.iniPath(), u"SYS"_s, {{u"AI_YN"_s, u"Y"_s}, {u"+AI_YN"_s, u"2"_s}}),
              QString());
    // A download log: many new keys in a section that holds a "+" key.
    EXPECT_EQ(IniFile::write(st.iniPath(), u"PLU"_s, {{u"0"_s, u"a"_s}, {u"1"_s, u"b"_s}, {u"0"_s, u"c"_s}}),
              QString());
    EXPECT_EQ(readAll(st.iniPath()),
              QByteArray("[SYS]\r\n+AI_YN=2\r\nTMC_QZ=20\r\nAI_YN=Y\r\n[PLU]\r\n+0=x\r\n0=c\r\n1=b\r\n"));
    EXPECT_EQ(fReadIni(st.iniPath(), u"SYS"_s, u"AI_YN"_s), u"Y"_s);
}

TEST(Ini, FullDiskKeepsTheOldFileAndSaysSo) {
    TempStation st(false);
    testsupport::SmallDisk disk(st.root() + u"disk"_s);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString ini = st.root() + u"disk/tarkelin.ini"_s;
    ASSERT_EQ(IniFile::write(ini, u"SYS"_s, {{u"SALE_NAME"_s, u"大华计价秤"_s}, {u"AI_YN"_s, u"Y"_s}}),
              QString());
    ASSERT_EQ(IniFile::write(ini, u"PLU"_s, {{u"0"_s, u"!0V0001A"_s}}), QString());
    const QByteArray before = readAll(ini);
    disk.fill();

    QString status;
    pWriteIni(ini, u"SYS"_s, u"AI_YN"_s, status, u"N"_s);
    EXPECT_EQ(status, u"磁盘已满"_s);
    EXPECT_EQ(readAll(ini), before);
    // No temporary file is left behind to take the little space there is.
    EXPECT_EQ(QDir(st.root() + u"disk"_s).entryList(QDir::Files),
              (QStringList{u"filler"_s, u"tarkelin.ini"_s}));
}
