/*
 * Checks loadQtTranslations, which installs Qt's own Chinese translation on the application from a
 * given folder, or from Qt's translations path by default, and reports whether it loaded one. The
 * tests compare QCoreApplication::translate results before and after loading, and remove every
 * installed translator afterwards so later tests see English again.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTranslator>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Takes every translator this test installed off again.
void removeTranslators() {
    // Only translators parented to the application object are found, removed and deleted.
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

} // namespace

TEST(QtTranslations, StandardDialogTextsComeInChineseWhenQtsFileIsThere) {
    const QString system = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + u"/qtbase_zh_CN.qm"_s;
    if (!QFile::exists(system))
        GTEST_SKIP() << "qt6-translations-l10n is not installed (scripts/deps installs it)";
    QTemporaryDir dir;
    // The file is copied to a temporary folder so the load below proves the folder argument is
    // used.
    ASSERT_TRUE(QFile::copy(system, dir.path() + u"/qtbase_zh_CN.qm"_s));

    // Checked before loading, so the Chinese result that follows can only come from this load.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Cancel"), u"Cancel"_s);
    ASSERT_TRUE(loadQtTranslations(*QCoreApplication::instance(), dir.path()));
    // Texts of the file dialog and the message box, as Qt asks for them.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"取消"_s);
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), u"Look in:"_s);
    removeTranslators();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Cancel"_s);

    // Qt's own folder is the default.
    EXPECT_TRUE(loadQtTranslations(*QCoreApplication::instance()));
    removeTranslators();
}

TEST(QtTranslations, MissingFileLeavesEnglishAndNoTranslator) {
    QTemporaryDir empty;
    EXPECT_FALSE(loadQtTranslations(*QCoreApplication::instance(), empty.path()));
    // A failed load must leave no translator parented to the application.
    EXPECT_TRUE(QCoreApplication::instance()->findChildren<QTranslator*>().isEmpty());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Cancel"_s);
}
