// The designer driven as the shop uses it: through pFrPrintForYbz("design") on the shipped label.
#include "PrintingFixture.h"

#include "app/core/uGlobal.h"
#include "printing/LabelDesigner.h"
#include "printing/LabelPrinting.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each test gets a fresh station with the shipped template, a printer name that matches no queue,
// and the prefix "20".
struct DesignerFixture : ::testing::Test {
    LabelStation s;
    LabelPrinting printing;
    testsupport::ToastRecorder toasts;

    DesignerFixture() {
        s.installDefaultTemplate();
        uGlobal::YBZ_PRINTER_NAME = u"NoSuchPrinter"_s;
        uGlobal::TMC_QZ = u"20"_s;
    }
    // Opens the designer and hands it to body while it is showing.
    void design(const std::function<void(LabelDesigner&)>& body) {
        bool ran = false;
        // The runner replaces running the dialog: it shows the designer, hands it to body and
        // closes it, so the test drives the dialog in place.
        printing.setDialogRunner([&](QDialog& d) {
            auto* designer = qobject_cast<LabelDesigner*>(&d);
            // A failed ASSERT here leaves only the lambda, so ran stays false and the check after
            // pFrPrintForYbz reports it.
            ASSERT_TRUE(designer);
            designer->show();
            ran = true;
            body(*designer);
            designer->close();
        });
        printing.pFrPrintForYbz(u"design"_s, u"123"_s, u"0.375"_s, u"12.8"_s);
        // If the designer never opened, the toasts give the reason.
        ASSERT_TRUE(ran) << toasts.texts().join(u'|').toStdString();
    }
};

// Maps the centre of the named object's laid-out rectangle into canvas coordinates. A missing name
// records a failure and returns a null point.
QPoint centreOf(LabelDesigner& d, const QString& name) {
    for (const PlacedObject& o : d.label().layout(1))
        if (o.node->attr(u"Name"_s) == name)
            return d.canvas()->toCanvas(o.rect.center()).toPoint();
    ADD_FAILURE() << "no object " << name.toStdString();
    return {};
}

// Reads an attribute as a number in template units, which Length::units converts to millimetres.
double unitsAttr(const FrNode* n, const char* name) {
    return LabelTemplate::number(n, QString::fromLatin1(name));
}

} // namespace

TEST_F(DesignerFixture, SelectDragAndKeysWithOneUndoStepPerDrag) {
    design([&](LabelDesigner& d) {
        DesignCanvas* canvas = d.findChild<DesignCanvas*>(u"designCanvas"_s);
        ASSERT_TRUE(canvas);
        const QPoint at = centreOf(d, u"jeCode"_s);
        QTest::mouseClick(canvas, Qt::LeftButton, {}, at);
        ASSERT_TRUE(d.selected());
        EXPECT_EQ(d.selected()->attr(u"Name"_s), u"jeCode"_s);
        EXPECT_TRUE(d.findChild<QLabel*>(u"lblObject"_s)->text().contains(u"jeCode"_s));
        FrNode* code = d.selected();
        const double left = unitsAttr(code, "Left");
        const int steps = d.undoStack()->count();

        // A drag of about 5 mm in three moves: one undo step, snapped to the millimetre grid.
        const double perMm = Length::mm(1).toUnits() * canvas->zoom();
        QTest::mousePress(canvas, Qt::LeftButton, {}, at);
        for (int i = 1; i <= 3; ++i)
            QTest::mouseMove(canvas, at + QPoint(int(i * perMm * 5 / 3), 0));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, at + QPoint(int(perMm * 5), 0));
        EXPECT_EQ(d.undoStack()->count(), steps + 1);
        const double movedMm = Length::units(unitsAttr(code, "Left")).toMm();
        // Left in mm must be a whole number, and the move about 5 mm. The 0.6 mm margin allows for
        // int truncation of the pixel offsets and for the snap.
        EXPECT_NEAR(movedMm, std::round(movedMm), 1e-3) << "on the grid";
        EXPECT_NEAR(movedMm - Length::units(left).toMm(), 5, 0.6);
        // The Left spin box follows the drag and shows the new position in mm.
        EXPECT_NEAR(d.findChild<QDoubleSpinBox*>(u"spnLeft"_s)->value(), movedMm, 0.01);

        d.undoStack()->undo();
        EXPECT_DOUBLE_EQ(unitsAttr(code, "Left"), left);

        // Arrows move one grid step; with Shift they resize.
        const double height = unitsAttr(code, "Height");
        // Right moves one grid step of 1 mm; Shift+Down adds 1 mm to Height instead of moving.
        QTest::keyClick(canvas, Qt::Key_Right);
        EXPECT_NEAR(unitsAttr(code, "Left"), left + Length::mm(1).toUnits(), 1e-3);
        QTest::keyClick(canvas, Qt::Key_Down, Qt::ShiftModifier);
        EXPECT_NEAR(unitsAttr(code, "Height"), height + Length::mm(1).toUnits(), 1e-3);
        // Two undos take back the resize and then the move, and redo re-applies only the move.
        d.undoStack()->undo();
        d.undoStack()->undo();
        EXPECT_DOUBLE_EQ(unitsAttr(code, "Left"), left);
        d.undoStack()->redo();
        EXPECT_NEAR(unitsAttr(code, "Left"), left + Length::mm(1).toUnits(), 1e-3);
    });
}

TEST_F(DesignerFixture, AddTextWithAFieldChangePaperAndSave) {
    design([&](LabelDesigner& d) {
        // Adding text selects the new memo, so the edits below apply to it.
        d.findChild<QAction*>(u"actAddText"_s)->trigger();
        FrNode* memo = d.selected();
        ASSERT_TRUE(memo);
        EXPECT_EQ(memo->tag(), u"TfrxMemoView"_s);
        auto* text = d.findChild<QLineEdit*>(u"edtText"_s);
        text->setText(u"合计："_s);
        // The text is committed on editingFinished, which setText alone does not emit.
        Q_EMIT text->editingFinished();
        // The fields menu must offer the dataset field and the five declared variables.
        auto* menu = d.findChild<QMenu*>(u"mnuFields"_s);
        QStringList offered;
        QAction* amount = nullptr;
        for (QAction* a : menu->actions()) {
            offered << a->text();
            if (a->text() == u"[金额]")
                amount = a;
        }
        EXPECT_TRUE(offered.contains(u"[明细数据.\"pro_name\"]"_s));
        for (const char16_t* v : {u"[单位]", u"[重量]", u"[单价]", u"[金额]", u"[金额码]"})
            EXPECT_TRUE(offered.contains(QString::fromUtf16(v)));
        ASSERT_TRUE(amount);
        // With the cursor at the end, triggering a field inserts it there, appending [金额] to the
        // text.
        text->setCursorPosition(int(text->text().size()));
        amount->trigger();
        EXPECT_EQ(memo->attr(u"Text"_s), u"合计：[金额]"_s);

        d.findChild<QDoubleSpinBox*>(u"spnPaperWidth"_s)->setValue(70);
        EXPECT_NEAR(d.label().paperWidth().toMm(), 70, 1e-6);
        d.findChild<QAction*>(u"actAddBarcode"_s)->trigger();
        // Delete removes the barcode just added, which was selected, and leaves nothing selected.
        d.findChild<QAction*>(u"actDelete"_s)->trigger();
        EXPECT_EQ(d.selected(), nullptr);
        d.findChild<QAction*>(u"actSave"_s)->trigger();
    });
    // The save is reported with a toast.
    EXPECT_TRUE(toasts.texts().contains(u"已保存"_s));
    QString error;
    // Loaded again, the saved file keeps the new width and the memo and lacks the deleted barcode.
    // Variables and script text, which the designer does not edit, come back unchanged.
    auto saved = LabelTemplate::load(s.templatePath(), &error);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_NEAR(saved->paperWidth().toMm(), 70, 1e-6);
    EXPECT_TRUE(saved->findObject(u"Memo1"_s));
    EXPECT_FALSE(saved->findObject(u"BarCode1"_s)) << "deleted before saving";
    // What the designer does not edit is still there.
    EXPECT_EQ(saved->declaredVariables(),
              (QStringList{u"单位"_s, u"重量"_s, u"单价"_s, u"金额"_s, u"金额码"_s}));
    EXPECT_EQ(saved->root()->attr(u"ScriptText.Text"_s), u"begin\r\n\r\nend."_s);
    // And the next label uses the saved file.
    printing.pFrPrintForYbz(u"prepare"_s, u"123"_s, u"0.375"_s, u"12.8"_s);
    EXPECT_TRUE(printing.frReport()->findObject(u"Memo1"_s));
}

TEST_F(DesignerFixture, UndoOfAnAddRemovesTheObjectAndRedoBringsItBack) {
    design([&](LabelDesigner& d) {
        // A rectangle, then a line: two undos remove both, and one redo restores only the
        // rectangle, which comes back as the last object with the shape tag.
        const int before = int(d.label().allObjects().size());
        d.findChild<QAction*>(u"actAddRect"_s)->trigger();
        d.findChild<QAction*>(u"actAddLine"_s)->trigger();
        EXPECT_EQ(d.label().allObjects().size(), before + 2);
        d.undoStack()->undo();
        d.undoStack()->undo();
        EXPECT_EQ(d.label().allObjects().size(), before);
        d.undoStack()->redo();
        EXPECT_EQ(d.label().allObjects().size(), before + 1);
        EXPECT_EQ(d.label().allObjects().last()->tag(), u"TfrxShapeView"_s);
    });
}

TEST_F(DesignerFixture, PositionBoxesWriteOnlyTheirValueAndMergeWhileTheSameBoxChanges) {
    design([&](LabelDesigner& d) {
        FrNode* name = d.label().findObject(u"proName"_s);
        d.select(name);
        const QString top = name->attr(u"Top"_s);
        const int steps = d.undoStack()->count();
        auto* width = d.findChild<QDoubleSpinBox*>(u"spnWidth"_s);
        // Two changes of the same box merge into one undo step, and only Width is written, so Top
        // keeps its exact text.
        width->setValue(40);
        width->setValue(41);
        EXPECT_EQ(d.undoStack()->count(), steps + 1);
        EXPECT_NEAR(Length::units(unitsAttr(name, "Width")).toMm(), 41, 1e-4);
        EXPECT_EQ(name->attr(u"Top"_s), top);
        // A change in a different box starts a new undo step.
        d.findChild<QDoubleSpinBox*>(u"spnHeight"_s)->setValue(7);
        EXPECT_EQ(d.undoStack()->count(), steps + 2);
        d.undoStack()->undo();
        d.undoStack()->undo();
        // Two undos return Width to 56 mm, its value in the shipped template before both changes.
        EXPECT_NEAR(Length::units(unitsAttr(name, "Width")).toMm(), 56, 1e-4);
    });
}
