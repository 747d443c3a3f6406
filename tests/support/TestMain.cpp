// One main for every test program. The application it makes is the least the program needs:
// widgets (QApplication) by default, a QGuiApplication for TK_TEST_GUI (painting and fonts, no
// widgets), a QCoreApplication for TK_TEST_CORE.
#if defined(TK_TEST_CORE)
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#elif defined(TK_TEST_GUI)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QApplication>
using TestApplication = QApplication;
#endif

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
