// Touch targets on the sales screens with the station's look applied.
#include "SalesFixture.h"

#include "ui/Look.h"

#include <QApplication>
#include <QPushButton>

using namespace Qt::StringLiterals;

class TouchTargets : public SalesScreen {};

TEST_F(TouchTargets, EveryButtonAndKeyIsAtLeast48PixelsHighAt1024x768) {
    // The look is applied to the whole application before the screen opens, so every height below
    // is measured with it; the closing setStyleSheet call empties the application style sheet
    // again so later tests do not inherit it.
    applyLook(*qApp);
    open(u"Y"_s, {1024, 768});
    auto checkScreen = [](QWidget* screen, const char* state) {
        // Pending events are processed first so each state change has been laid out before any
        // size is read.
        QApplication::processEvents();
        int checked = 0;
        for (QPushButton* b : screen->findChildren<QPushButton*>()) {
            if (!b->isVisible())
                continue;
            ++checked;
            EXPECT_GE(b->height(), 48) << state << " " << b->objectName().toStdString();
        }
        // At least six visible buttons must have been measured, so the check cannot pass by
        // finding none.
        EXPECT_GT(checked, 5) << state;
        // Nothing spills out of the window.
        for (QWidget* w : screen->findChildren<QWidget*>()) {
            if (w->isVisible() && !w->objectName().isEmpty()) {
                // mapTo gives the widget's top-left corner in the screen's coordinates; the
                // widget's whole rectangle from there must lie inside the screen.
                EXPECT_TRUE(screen->rect().contains(QRect(w->mapTo(screen, QPoint()), w->size())))
                    << state << " " << w->objectName().toStdString();
            }
        }
    };
    checkScreen(famAI, "classes");
    click("btnSearch");
    checkScreen(famAI, "search");
    // btnSearch is clicked a second time before btnGj and the tap on row 0 of lvClsPro, and only
    // then is famProEdit checked as the editor state.
    click("btnSearch");
    click("btnGj");
    tap("lvClsPro", 0);
    checkScreen(famProEdit, "editor");
    qApp->setStyleSheet({});
}
