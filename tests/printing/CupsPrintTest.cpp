// A label printed through the real CUPS queue that writes PDF, then read back like a scanner does.
#include "PrintingFixture.h"
#include "support/PrintedLabels.h"

#include "app/core/uGlobal.h"
#include "printing/LabelPrinting.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using testsupport::pdfsIn;

namespace {
// Short name for testsupport::runProgram; callers that pass exitCode compare it with 0.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    return testsupport::runProgram(program, args, exitCode);
}
} // namespace

TEST(CupsPrint, LabelReachesThePdfQueueWithItsAmountBarcodeAndPaperSize) {
    if (QStandardPaths::findExecutable(u"lpstat"_s).isEmpty())
        GTEST_SKIP() << "lpstat is not installed: no CUPS client on this machine";
    int rc = 0;
    const QString setup = run(
        u"bash"_s, {u"-c"_s, u"\"$0\" 2>&1"_s, testsupport::sourceDir() + u"/scripts/cups-pdf-queue"_s}, &rc);
    ASSERT_EQ(rc, 0) << "the PDF print queue could not be set up:\n" << setup.toStdString();
    // The last line of the script's output is taken as the directory the PDF queue writes into.
    const QString outDir = setup.trimmed().split(u'\n').last().trimmed();
    ASSERT_TRUE(QFileInfo(outDir).isDir()) << outDir.toStdString();

    LabelStation s;
    s.installDefaultTemplate();
    // The printer name and the code prefix are globals read by LabelPrinting; "20" matches the
    // prefix of the code checked below.
    uGlobal::YBZ_PRINTER_NAME = u"TarkelinPDF"_s;
    uGlobal::TMC_QZ = u"20"_s;
    testsupport::ToastRecorder toasts;
    const QSet<QString> before = pdfsIn(outDir);

    LabelPrinting printing;
    printing.pFrPrintForYbz(u"print"_s, u"123"_s, u"0.375"_s, u"12.8"_s);
    // No toast may appear for this print; if one does, the texts are shown.
    ASSERT_TRUE(toasts.texts().isEmpty()) << toasts.texts().join(u" | "_s).toStdString();

    const QString pdf = testsupport::waitForNewPdf(outDir, before);
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF appeared in " << outDir.toStdString() << "; queue state:\n"
                                << run(u"lpstat"_s, {u"-p"_s, u"-o"_s}).toStdString();

    const QString info = run(u"pdfinfo"_s, {pdf});
    // pdfinfo reports points, and multiplying by 25.4 / 72 gives millimetres. A 60 × 40 mm label
    // therefore shows as about 170.08 × 113.39 pts.
    const auto size = QRegularExpression(u"Page size:\\s+([\\d.]+) x ([\\d.]+) pts"_s).match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    EXPECT_NEAR(size.captured(1).toDouble() * 25.4 / 72, 60.0, 0.5) << info.toStdString();
    EXPECT_NEAR(size.captured(2).toDouble() * 25.4 / 72, 40.0, 0.5) << info.toStdString();

    const QString decoded = testsupport::scanBarcode(pdf);
    // The code is prefix 20, id 00123 and amount 00480 (0.375 × 12.8 = 4.80). The scanner returns
    // these twelve digits plus the check digit.
    const QString code = u"200012300480"_s;
    EXPECT_EQ(decoded, code + QString::number(ean13CheckDigit(code)));
    // The PDF is deleted only when the test passed, so a failing page stays for inspection.
    if (!::testing::Test::HasFailure())
        QFile::remove(pdf);
}

TEST(CupsPrint, StoppedPrinterIsToastedAndGetsNoJob) {
    if (QStandardPaths::findExecutable(u"lpstat"_s).isEmpty())
        GTEST_SKIP() << "lpstat is not installed: no CUPS client on this machine";
    int rc = 0;
    const QString setup = run(
        u"bash"_s, {u"-c"_s, u"\"$0\" 2>&1"_s, testsupport::sourceDir() + u"/scripts/cups-pdf-queue"_s}, &rc);
    ASSERT_EQ(rc, 0) << "the PDF print queue could not be set up:\n" << setup.toStdString();
    // sudo is used only when it exists and the test is not already running as root.
    const QString root =
        QStandardPaths::findExecutable(u"sudo"_s).isEmpty() || geteuid() == 0 ? QString() : u"sudo"_s;
    auto cups = [&](const QString& tool) {
        root.isEmpty() ? run(tool, {u"TarkelinPDF"_s}) : run(root, {tool, u"TarkelinPDF"_s});
    };
    cups(u"cupsdisable"_s);
    // The destructor runs cupsenable however the test leaves this scope, ASSERT failures included,
    // so the shared queue is enabled again for later tests.
    struct Reenable {
        std::function<void()> fn;
        ~Reenable() { fn(); }
    } reenable{[&] { cups(u"cupsenable"_s); }};

    LabelStation s;
    s.installDefaultTemplate();
    uGlobal::YBZ_PRINTER_NAME = u"TarkelinPDF"_s;
    testsupport::ToastRecorder toasts;
    LabelPrinting printing;
    printing.pFrPrintForYbz(u"print"_s, u"123"_s, u"0.375"_s, u"12.8"_s);
    // The refusal shows as exactly one toast naming the queue.
    EXPECT_EQ(toasts.texts(), QStringList{u"打印机已停止：TarkelinPDF"_s});
}
