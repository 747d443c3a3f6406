/*
 * Checks where the station keeps its data. StationFolder::prepare, given the program folder,
 * either leaves the app path on that folder or lays out a KAVRIX tree under the home's data folder
 * and points fGetAppPath there. It does the second only when a package-install file sits beside
 * the program. Each test runs in a temporary root with HOME redirected and XDG_DATA_HOME unset, an
 * oculon file and a print template placed where a package puts them. SetUp saves HOME,
 * XDG_DATA_HOME and uGlobal::AppPath, and TearDown puts them back so tests do not leak into each
 * other.
 */
#include "app/StationFolder.h"
#include "base/AppFolder.h"
#include "base/uGlobal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Missing parent folders are created first, so callers can name files deep in a tree that does not
// exist yet; a failed open ends only this helper, since ASSERT_TRUE returns from a void function.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives an empty array when the file cannot be opened, so a missing file never equals non-empty
// expected content.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A root with usr/lib/lumora (the program), usr/share/lumora (defaults) and a home folder.
class StationFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldHome = qgetenv("HOME");
        m_oldData = qgetenv("XDG_DATA_HOME");
        m_oldApp = uGlobal::AppPath;
        qputenv("HOME", (m_root.path() + u"/home"_s).toLocal8Bit());
        qunsetenv("XDG_DATA_HOME");
        write(m_exe + u"oculon"_s, "service v1"_ba);
        // Owner-only read, write and execute, so the copy laid out in the home can be checked to
        // keep the executable bit.
        QFile::setPermissions(m_exe + u"oculon"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write(m_root.path() + u"/usr/share/lumora/打印格式/预包装.fr3"_s, "<report/>"_ba);
    }
    void TearDown() override {
        qputenv("HOME", m_oldHome);
        // An empty saved value is treated as unset, so the variable stays unset as SetUp left it.
        if (!m_oldData.isEmpty())
            qputenv("XDG_DATA_HOME", m_oldData);
        uGlobal::AppPath = m_oldApp;
    }

    QTemporaryDir m_root;
    // Members are built in declaration order, so m_root already exists when its path is read here
    // and for m_home.
    QString m_exe = m_root.path() + u"/usr/lib/lumora/"_s;
    QString m_home = m_root.path() + u"/home/.local/share/lumora/"_s;
    QByteArray m_oldHome, m_oldData;
    QString m_oldApp;
};

} // namespace

TEST_F(StationFolderTest, CheckoutOrCopiedStationKeepsTheProgramsOwnFolder) {
    // An empty string from prepare means success; with no package-install file the program's own
    // folder stays the app path.
    EXPECT_EQ(StationFolder::prepare(m_exe), QString());
    EXPECT_EQ(fGetAppPath(), m_exe);
    EXPECT_FALSE(QFileInfo::exists(m_exe + u"KAVRIX"_s)) << "nothing is laid out beside a plain program";
    EXPECT_FALSE(QFileInfo::exists(m_home));
}

TEST_F(StationFolderTest, PackageInstallLaysOutAStationInTheHomeOnce) {
    // The empty package-install file beside the program is what switches prepare to the home
    // layout.
    write(m_exe + u"package-install"_s, {});
    EXPECT_EQ(StationFolder::folderFor(m_exe), m_home);
    ASSERT_EQ(StationFolder::prepare(m_exe), QString());
    EXPECT_EQ(fGetAppPath(), m_home);
    EXPECT_TRUE(QFileInfo(m_home + u"KAVRIX/Data/tarkelin.db"_s).size() > 0);
    EXPECT_EQ(read(m_home + u"KAVRIX/打印格式/预包装.fr3"_s), "<report/>"_ba);
    EXPECT_EQ(read(m_home + u"KAVRIX/oculon/oculon"_s), "service v1"_ba);
    EXPECT_TRUE(QFileInfo(m_home + u"KAVRIX/oculon/oculon"_s).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(m_exe + u"KAVRIX"_s)) << "nothing is written beside the program";

    // The shop's own template stays; a new service from the package replaces the old one.
    write(m_home + u"KAVRIX/打印格式/预包装.fr3"_s, "<report>shop</report>"_ba);
    // Longer than v1, so a copy that only overwrote the first bytes of the old service would still
    // fail the comparison below.
    write(m_exe + u"oculon"_s, "service v2, longer"_ba);
    ASSERT_EQ(StationFolder::prepare(m_exe), QString());
    EXPECT_EQ(read(m_home + u"KAVRIX/打印格式/预包装.fr3"_s), "<report>shop</report>"_ba);
    EXPECT_EQ(read(m_home + u"KAVRIX/oculon/oculon"_s), "service v2, longer"_ba);

    // XDG_DATA_HOME, when set, is where the data goes.
    qputenv("XDG_DATA_HOME", (m_root.path() + u"/data"_s).toLocal8Bit());
    // With XDG_DATA_HOME set, folderFor uses it plus lumora/ rather than the HOME-based folder
    // checked earlier.
    EXPECT_EQ(StationFolder::folderFor(m_exe), m_root.path() + u"/data/lumora/"_s);
}
