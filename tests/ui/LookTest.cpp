// The station's look: one style sheet for every role, the Chinese font.
#include "ui/Look.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Applies the look to the running application, then requires a role selector in the sheet for
// every listed role and the expected font family on a label showing Chinese text.
TEST(Look, StyleSheetCoversEveryRoleAndTheChineseFontIsUsed) {
    applyLook(*qApp);
    const QString qss = qApp->styleSheet();
    for (const char* role : {"primary", "danger", "nav", "pageTitle", "fieldLabel", "display", "unit", "key",
                             "hint", "panel", "backdrop", "editorPanel", "address", "toast", "toastText"})
        EXPECT_TRUE(qss.contains(u"[role=\""_s + QString::fromLatin1(role) + u"\"]"_s)) << role;
    QLabel probe(u"重量"_s);
    probe.ensurePolished();
    EXPECT_EQ(QFontInfo(probe.font()).family(), u"WenQuanYi Micro Hei"_s);
    // Emptied so that later tests in this program run unstyled.
    qApp->setStyleSheet({});
}
