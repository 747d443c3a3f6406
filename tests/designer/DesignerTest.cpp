// The designer driven as the shop uses it: through pFrPrintForYbz("design") on the shipped label.
#include "base/StationSettings.h"
#include "support/PrintingFixture.h"

#include "base/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"
#include "designer/DesignCanvas.h"
#include "designer/LabelDesigner.h"
#include "designer/LabelDesk.h"
#include "labels/LabelRenderer.h"
#include "sale/SaleService.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Members are built in declaration order: the station and its template first, then SaleService,
// then LabelDesk bound to it. The ToastRecorder catches messages the window behind the designer
// would show.
struct DesignerFixture : ::testing::Test {
    LabelStation s;
    SaleService printing;
    LabelDesk printingDesk{printing};
    testsupport::ToastRecorder toasts;

    DesignerFixture() {
        s.installDefaultTemplate();
        // The printer name is one the system does not have, so the designer is reached without any
        // real printing.
        setSetting(u"YBZ_PRINTER_NAME"_s, u"NoSuchPrinter"_s);
        setSetting(u"TMC_QZ"_s, u"20"_s);
    }
    // Opens the designer and hands it to body while it is showing.
    void design(const std::function<void(LabelDesigner&)>& body) {
        bool ran = false;
        printingDesk.setDialogRunner([&](QDialog& d) {
            auto* designer = qobject_cast<LabelDesigner*>(&d);
            // The assertion returns only from the runner lambda. The ran flag below is what fails
            // the test when the designer never opened.
            ASSERT_TRUE(designer);
            designer->show();
            ran = true;
            body(*designer);
            designer->close();
        });
        // The designer is opened in "design" mode for product 123, with weight 0.375 and price
        // 12.8 as the sample data.
        printingDesk.pFrPrintForYbz(u"design"_s, u"123"_s, u"0.375"_s, u"12.8"_s);
        // If pFrPrintForYbz refused to open the designer, the toasts it raised are printed to
        // explain why.
        ASSERT_TRUE(ran) << toasts.texts().join(u'|').toStdString();
    }
};

// Finds the named object among the objects laid out by layout(1) and maps its centre into canvas
// widget coordinates for QTest. A missing name records a failure and returns (0,0).
QPoint centreOf(LabelDesigner& d, const QString& name) {
    for (const PlacedObject& o : d.label().layout(1))
        if (o.node->attr(u"Name"_s) == name)
            return d.canvas()->toCanvas(o.rect.center()).toPoint();
    ADD_FAILURE() << "no object " << name.toStdString();
    return {};
}

// Reads a numeric attribute in template units. The tests convert it with Length::units(...).toMm()
// where millimetres are needed.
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
        // The undo count is taken before the drag so the test can show that press, three moves and
        // release add exactly one step.
        const int steps = d.undoStack()->count();

        // A drag of about 5 mm in three moves: one undo step, snapped to the millimetre grid.
        const double perMm = Length::mm(1).toUnits() * canvas->zoom();
        QTest::mousePress(canvas, Qt::LeftButton, {}, at);
        // The moves go to about 5/3, 10/3 and 5 mm. The int() truncation makes the pixel distance
        // slightly short, which the 0.6 mm tolerance below allows for, together with snapping.
        for (int i = 1; i <= 3; ++i)
            QTest::mouseMove(canvas, at + QPoint(int(i * perMm * 5 / 3), 0));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, at + QPoint(int(perMm * 5), 0));
        EXPECT_EQ(d.undoStack()->count(), steps + 1);
        const double movedMm = Length::units(unitsAttr(code, "Left")).toMm();
        // After the drag, Left must be a whole number of millimetres, within 1e-3.
        EXPECT_NEAR(movedMm, std::round(movedMm), 1e-3) << "on the grid";
        EXPECT_NEAR(movedMm - Length::units(left).toMm(), 5, 0.6);
        EXPECT_NEAR(d.findChild<QDoubleSpinBox*>(u"spnLeft"_s)->value(), movedMm, 0.01);

        // One undo must restore Left exactly, which shows the whole drag was a single step.
        d.undoStack()->undo();
        EXPECT_DOUBLE_EQ(unitsAttr(code, "Left"), left);

        // Arrows move one grid step; with Shift they resize.
        const double height = unitsAttr(code, "Height");
        QTest::keyClick(canvas, Qt::Key_Right);
        EXPECT_NEAR(unitsAttr(code, "Left"), left + Length::mm(1).toUnits(), 1e-3);
        QTest::keyClick(canvas, Qt::Key_Down, Qt::ShiftModifier);
        EXPECT_NEAR(unitsAttr(code, "Height"), height + Length::mm(1).toUnits(), 1e-3);
        // The right-arrow move and the Shift+Down resize were pushed as two steps. Undoing both
        // restores Left, and the single redo reapplies only the move.
        d.undoStack()->undo();
        d.undoStack()->undo();
        EXPECT_DOUBLE_EQ(unitsAttr(code, "Left"), left);
        d.undoStack()->redo();
        EXPECT_NEAR(unitsAttr(code, "Left"), left + Length::mm(1).toUnits(), 1e-3);
    });
}

TEST_F(DesignerFixture, AddTextWithAFieldChangePaperAndSave) {
    design([&](LabelDesigner& d) {
        d.findChild<QAction*>(u"actAddText"_s)->trigger();
        FrNode* memo = d.selected();
        ASSERT_TRUE(memo);
        EXPECT_EQ(memo->tag(), u"TfrxMemoView"_s);
        auto* text = d.findChild<QLineEdit*>(u"edtText"_s);
        text->setText(u"合计："_s);
        // setText does not emit editingFinished, so the signal is raised by hand to commit the
        // text to the memo.
        Q_EMIT text->editingFinished();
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
        // The cursor is placed at the end so the field is inserted after the typed text, giving
        // "合计：[金额]".
        text->setCursorPosition(int(text->text().size()));
        amount->trigger();
        EXPECT_EQ(memo->attr(u"Text"_s), u"合计：[金额]"_s);

        d.findChild<QDoubleSpinBox*>(u"spnPaperWidth"_s)->setValue(70);
        EXPECT_NEAR(d.label().paperWidth().toMm(), 70, 1e-6);
        // A barcode is added and then deleted, which leaves nothing selected. The saved file
        // checked below must not contain BarCode1.
        d.findChild<QAction*>(u"actAddBarcode"_s)->trigger();
        d.findChild<QAction*>(u"actDelete"_s)->trigger();
        EXPECT_EQ(d.selected(), nullptr);
        d.findChild<QAction*>(u"actSave"_s)->trigger();
        // Said inside the designer, not on the window behind it.
        EXPECT_EQ(d.message(), u"已保存"_s);
    });
    EXPECT_TRUE(toasts.texts().isEmpty()) << toasts.texts().join(u'|').toStdString();
    QString error;
    auto saved = LabelTemplate::load(s.templatePath(), &error);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_NEAR(saved->paperWidth().toMm(), 70, 1e-6);
    EXPECT_TRUE(saved->findObject(u"Memo1"_s));
    EXPECT_FALSE(saved->findObject(u"BarCode1"_s)) << "deleted before saving";
    // What the designer does not edit is still there.
    EXPECT_EQ(saved->declaredVariables(),
              (QStringList{u"单位"_s, u"重量"_s, u"单价"_s, u"金额"_s, u"金额码"_s, u"重打"_s, u"皮重"_s,
                           u"净重"_s, u"皮重说明"_s, u"包装日期"_s, u"保质期"_s, u"到期日期"_s, u"到期说明"_s,
                           u"原价"_s, u"名称2"_s, u"名称3"_s, u"商品代码"_s}));
    EXPECT_EQ(saved->root()->attr(u"ScriptText.Text"_s), u"begin\r\n\r\nend."_s);
    // And the next label uses the saved file.
    printingDesk.pFrPrintForYbz(u"prepare"_s, u"123"_s, u"0.375"_s, u"12.8"_s);
    EXPECT_TRUE(printing.frReport()->findObject(u"Memo1"_s));
}

TEST_F(DesignerFixture, UndoOfAnAddRemovesTheObjectAndRedoBringsItBack) {
    design([&](LabelDesigner& d) {
        const int before = int(d.label().allObjects().size());
        d.findChild<QAction*>(u"actAddRect"_s)->trigger();
        d.findChild<QAction*>(u"actAddLine"_s)->trigger();
        // Each add is its own undo step. Two undos remove both objects, and one redo brings back
        // only the rect, so the last object is a TfrxShapeView.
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
        // Two values typed into the same box merge into one undo step. The other position fields,
        // such as Top, keep their text exactly.
        width->setValue(40);
        width->setValue(41);
        EXPECT_EQ(d.undoStack()->count(), steps + 1);
        EXPECT_NEAR(Length::units(unitsAttr(name, "Width")).toMm(), 41, 1e-4);
        EXPECT_EQ(name->attr(u"Top"_s), top);
        // A different box starts a new step, so two undos return Width to the shipped 45 mm.
        d.findChild<QDoubleSpinBox*>(u"spnHeight"_s)->setValue(7);
        EXPECT_EQ(d.undoStack()->count(), steps + 2);
        d.undoStack()->undo();
        d.undoStack()->undo();
        EXPECT_NEAR(Length::units(unitsAttr(name, "Width")).toMm(), 45, 1e-4);
    });
}

namespace {

// The station's own look, as the designer meets it on the station: finger-sized keys, large text.
struct StationLook {
    // The application's stylesheet and font are captured in member initialisers before the
    // constructor replaces them, and the destructor restores them so later tests keep the default
    // look.
    QString before = qApp->styleSheet();
    QFont font = QApplication::font();
    StationLook() {
        QFile qss(testsupport::sourceDir() + u"/src/ui/station.qss"_s);
        EXPECT_TRUE(qss.open(QIODevice::ReadOnly));
        QFont f(u"WenQuanYi Micro Hei"_s);
        f.setPixelSize(17);
        QApplication::setFont(f);
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    }
    ~StationLook() {
        qApp->setStyleSheet(before);
        QApplication::setFont(font);
    }
};

// True when w's whole rectangle, mapped into in's coordinates, lies within in's rect. A widget
// that is only partly inside counts as outside.
bool inside(QWidget* w, QWidget* in) {
    return in->rect().contains(QRect(w->mapTo(in, QPoint(0, 0)), w->size()));
}

} // namespace

TEST_F(DesignerFixture, FitsTheStationsScreensWithEveryControlReachable) {
    StationLook look;
    for (const QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        design([&](LabelDesigner& d) {
            d.resize(size);
            // Pending layout events are processed so the sizes checked below are those after the
            // resize.
            QApplication::processEvents();
            EXPECT_LE(d.minimumSizeHint().height(), size.height());
            EXPECT_LE(d.minimumSizeHint().width(), size.width());
            EXPECT_EQ(d.size(), size);
            // Every key shows whole, finger-sized, inside the window.
            QStringList keys;
            for (const char* bar : {"designToolbar", "designTools"})
                for (QToolButton* b :
                     d.findChild<QWidget*>(QString::fromLatin1(bar))->findChildren<QToolButton*>()) {
                    // Qt's toolbar extension button appears only when some actions do not fit.
                    // Seeing it visible means keys have overflowed.
                    if (b->objectName() == u"qt_toolbar_ext_button") {
                        EXPECT_FALSE(b->isVisible()) << "no key is hidden behind the toolbar's arrow";
                    }
                    // Buttons without a default action, such as the extension button, are not keys
                    // and are left out of the checks.
                    if (!b->defaultAction())
                        continue;
                    keys << b->text();
                    EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
                    EXPECT_TRUE(inside(b, &d)) << b->text().toStdString();
                    // A width below the size hint means the key's text is cut off. 48 px is the
                    // minimum key height checked here and for the panel fields below.
                    EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString() << " is clipped";
                    EXPECT_GE(b->height(), 48) << b->text().toStdString();
                }
            EXPECT_TRUE(keys.contains(u"关闭"_s));
            EXPECT_TRUE(keys.contains(u"二维码"_s));
            // The whole label is in view.
            auto* sheet = d.findChild<QScrollArea*>(u"sheetScroll"_s);
            ASSERT_TRUE(sheet);
            EXPECT_LE(d.canvas()->sizeHint().width(), sheet->viewport()->width());
            EXPECT_LE(d.canvas()->sizeHint().height(), sheet->viewport()->height());
            // The panel scrolls to its last field: paper size and margins are reachable.
            auto* panel = d.findChild<QScrollArea*>(u"propertyScroll"_s);
            ASSERT_TRUE(panel);
            EXPECT_TRUE(inside(panel, &d));
            for (const char* name : {"spnPaperWidth", "spnMarginBottom", "cboRotation", "spnLeft"}) {
                auto* w = d.findChild<QWidget*>(QString::fromLatin1(name));
                ASSERT_TRUE(w) << name;
                // The panel is scrolled to each field, and the events are processed so the
                // viewport has moved before the check.
                panel->ensureWidgetVisible(w);
                QApplication::processEvents();
                EXPECT_TRUE(inside(w, panel->viewport())) << name;
                EXPECT_GE(w->height(), 48) << name;
            }
        });
    }
}

TEST_F(DesignerFixture, CloseAsksToSaveOnlyWhenSomethingChanged) {
    // The template's bytes are read before any designer run, so each run's effect on the file can
    // be compared with them.
    const QByteArray original = [&] {
        QFile f(s.templatePath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    auto fileNow = [&] {
        QFile f(s.templatePath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    auto close = [](LabelDesigner& d) { d.findChild<QAction*>(u"actClose"_s)->trigger(); };
    // The assertion returns only from the lambda, so a missing or hidden answer button fails the
    // test without clicking.
    auto click = [](LabelDesigner& d, const char* name) {
        auto* b = d.findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(b && b->isVisible()) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    };
    // Nothing changed: it just closes.
    design([&](LabelDesigner& d) {
        close(d);
        EXPECT_FALSE(d.isVisible());
        EXPECT_FALSE(d.isAskingToSave());
    });
    // A change: it asks; 取消 keeps the designer open, 不保存 leaves the file as it was.
    design([&](LabelDesigner& d) {
        d.findChild<QAction*>(u"actAddRect"_s)->trigger();
        close(d);
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(d.isAskingToSave());
        click(d, "btnAskCancel");
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.isAskingToSave());
        // Escape and the window's own close go the same way.
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_TRUE(d.isAskingToSave());
        click(d, "btnAskDiscard");
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Rejected);
    });
    // After the discard, the file on disk is byte for byte what it was.
    EXPECT_EQ(fileNow(), original);
    // 保存 saves, then closes.
    design([&](LabelDesigner& d) {
        d.findChild<QAction*>(u"actAddRect"_s)->trigger();
        close(d);
        click(d, "btnAskSave");
        EXPECT_FALSE(d.isVisible());
        // 保存 writes the file and closes with QDialog::Accepted. Shape1 in the reloaded file is the
        // rect added in this third run.
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    QString error;
    auto saved = LabelTemplate::load(s.templatePath(), &error);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_TRUE(saved->findObject(u"Shape1"_s));
    EXPECT_TRUE(toasts.texts().isEmpty()) << toasts.texts().join(u'|').toStdString();
}

TEST_F(DesignerFixture, ObjectsPastTheEdgeAndCutTextsAreMarkedAndSaid) {
    design([&](LabelDesigner& d) {
        FrNode* code = d.label().findObject(u"jeCode"_s);
        d.select(code);
        EXPECT_TRUE(d.objectsPastEdge().isEmpty()) << "the shipped label fits";
        // jeCode is 56 mm wide, so with Left at 30 mm its right edge is at 86 mm on a 60 mm label.
        d.findChild<QDoubleSpinBox*>(u"spnLeft"_s)->setValue(30); // 56 mm wide on a 60 mm label
        EXPECT_EQ(d.objectsPastEdge(), QList<FrNode*>{code});
        EXPECT_TRUE(d.message().contains(u"超出标签边缘"_s)) << d.message().toStdString();
        auto* problems = d.findChild<QLabel*>(u"lblObjectProblems"_s);
        EXPECT_TRUE(problems->isVisible());
        EXPECT_TRUE(problems->text().contains(u"超出标签边缘"_s));
        // Dragged back in, by the keyboard: the mark goes.
        DesignCanvas* canvas = d.canvas();
        // The canvas is given focus so the arrow keys reach it. 28 one-millimetre steps bring Left
        // to 2 mm and the right edge to 58 mm, which fits.
        canvas->setFocus();
        for (int i = 0; i < 28; ++i)
            QTest::keyClick(canvas, Qt::Key_Left);
        EXPECT_TRUE(d.objectsPastEdge().isEmpty());
        EXPECT_FALSE(problems->isVisible());

        // A text longer than its box.
        d.findChild<QAction*>(u"actAddText"_s)->trigger();
        FrNode* memo = d.selected();
        auto* text = d.findChild<QLineEdit*>(u"edtText"_s);
        // This text is longer than a new memo's box can show. Replacing it with a short text must
        // clear the problem.
        text->setText(u"净含量以实际称重为准，请在保质期内食用"_s);
        Q_EMIT text->editingFinished();
        EXPECT_TRUE(d.problemsOf(memo).contains(u"文字超出对象范围"_s))
            << d.problemsOf(memo).join(u'|').toStdString();
        EXPECT_TRUE(problems->text().contains(u"文字超出对象范围"_s));
        text->setText(u"净含量"_s);
        Q_EMIT text->editingFinished();
        EXPECT_TRUE(d.problemsOf(memo).isEmpty());
    });
}

TEST_F(DesignerFixture, ForeignTemplateIsExplainedAndKeptAsItWas) {
    // A template from elsewhere: its data set is not the station's, it has a script, and its memo
    // has an OnBeforePrint handler and its own number format in the text.
    const QByteArray foreign =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<TfrxReport ScriptText.Text=\"procedure "
        "X;&#13;&#10;begin&#13;&#10;end;&#13;&#10;begin&#13;&#10;end.\">\r\n"
        "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"60\" PaperHeight=\"40\">\r\n"
        "    <TfrxMasterData Name=\"MasterData1\" Top=\"0\" Height=\"100\" DataSetName=\"Etiq\">\r\n"
        "      <TfrxMemoView Name=\"Preco\" Left=\"2\" Top=\"2\" Width=\"120\" Height=\"22\" "
        "Font.Name=\"Times New Roman\" "
        "Font.Height=\"-16\" ParentFont=\"False\" OnBeforePrint=\"X\" Text=\"[Etiq.&#34;sale_price&#34; "
        "#n%2,2f]\"/>\r\n"
        "    </TfrxMasterData>\r\n"
        "  </TfrxReportPage>\r\n"
        "</TfrxReport>\r\n";
    s.writeTemplate(foreign);
    design([&](LabelDesigner& d) {
        const QString notes = d.notes().join(u'\n');
        EXPECT_TRUE(notes.contains(u"“Etiq”已对应为“明细数据”"_s)) << notes.toStdString();
        EXPECT_TRUE(notes.contains(u"脚本"_s)) << notes.toStdString();
        EXPECT_TRUE(notes.contains(u"Preco 的 OnBeforePrint"_s)) << notes.toStdString();
        EXPECT_TRUE(d.findChild<QLabel*>(u"lblNotes"_s)->isVisible());
        // The price shows the product's, with its decimal comma.
        EXPECT_EQ(LabelRenderer::memoText(d.label().findObject(u"Preco"_s), d.context()), u"12,80"_s);
        // The family stays as the template names it; the face drawing it is named beside it.
        FrNode* price = d.label().findObject(u"Preco"_s);
        d.select(price);
        EXPECT_EQ(d.findChild<QFontComboBox*>(u"cboFont"_s)->currentText(), u"Times New Roman"_s);
        EXPECT_TRUE(d.findChild<QLabel*>(u"lblFontSubstitute"_s)->text().contains(u"Liberation Serif"_s));
        // Changing the size must leave the font family attribute as written in the template. Undo
        // then save should write back the original content.
        d.findChild<QDoubleSpinBox*>(u"spnFontSize"_s)->setValue(14);
        EXPECT_EQ(price->attr(u"Font.Name"_s), u"Times New Roman"_s);
        d.undoStack()->undo();
        d.save();
    });
    QFile f(s.templatePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString error;
    // Reading the foreign bytes and writing them again is the reference. The saved file must equal
    // it, so undone edits and the save keep every attribute.
    auto asRead = LabelTemplate::fromBytes(foreign, &error);
    ASSERT_TRUE(asRead) << error.toStdString();
    EXPECT_EQ(f.readAll(), asRead->toBytes()) << "nothing changed, nothing lost";

    // Two bands on two data sets of their own: the designer says why nothing prints.
    s.writeTemplate(QByteArray(foreign).replace("</TfrxMasterData>",
                                                "</TfrxMasterData><TfrxMasterData "
                                                "Name=\"MasterData2\" Top=\"120\" "
                                                "Height=\"20\" DataSetName=\"Outro\"/>"));
    design([&](LabelDesigner& d) {
        const QString notes = d.notes().join(u'\n');
        EXPECT_TRUE(notes.contains(u"无法对应"_s)) << notes.toStdString();
        EXPECT_TRUE(notes.contains(u"Etiq、Outro"_s)) << notes.toStdString();
    });
    // Beside a band of the station's own data set, the other band is only said to stay empty.
    s.writeTemplate(QByteArray(foreign)
                        .replace("DataSetName=\"Etiq\"", "DataSetName=\"明细数据\"")
                        .replace("</TfrxMasterData>", "</TfrxMasterData><TfrxMasterData Name=\"MasterData2\" "
                                                      "Top=\"120\" Height=\"20\" DataSetName=\"Outro\"/>"));
    design([&](LabelDesigner& d) {
        const QString notes = d.notes().join(u'\n');
        EXPECT_FALSE(notes.contains(u"无法对应"_s)) << notes.toStdString();
        EXPECT_TRUE(notes.contains(u"“Outro”的数据带没有数据"_s)) << notes.toStdString();
    });
}

// The product page's "设计标签": the template of a label number, whatever the product's own is,
// and without a label printer; the designer saves into that file and no other.
TEST_F(DesignerFixture, DesignLabelOpensTheNamedTemplateAndSavesIntoIt) {
    const QByteArray standard = [&] {
        QFile f(s.templatePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(standard.isEmpty());
    // 3.fr3 and 7.fr3 start as copies of the standard template, so any write to the wrong file
    // would show as a byte difference below.
    for (const char16_t* n : {u"3.fr3", u"7.fr3"})
        ASSERT_TRUE(QFile::copy(s.templatePath(), s.templateDir() + QString::fromUtf16(n)));
    QFile::setPermissions(s.templateDir() + u"7.fr3"_s, QFile::ReadOwner | QFile::WriteOwner);
    {
        // Product 123's own label number is set to 3 inside the Catalogue::Operation's scope,
        // which ends before the designer is opened.
        Catalogue::Operation op;
        PluFields own;
        own.labelNo = 3;
        Catalogue::setPluFields(u"123"_s, own);
    }
    // With no label printer name set, designLabel must still open the designer.
    setSetting(u"YBZ_PRINTER_NAME"_s, QString());

    QString opened;
    QString sampleName;
    // The runner records which template the service has loaded and the sample product name at
    // opening, then adds a text and saves.
    printingDesk.setDialogRunner([&](QDialog& dialog) {
        auto* d = qobject_cast<LabelDesigner*>(&dialog);
        ASSERT_TRUE(d);
        opened = printing.templatePath();
        sampleName = printing.cdsFrData.text(u"pro_name"_s).trimmed();
        d->findChild<QAction*>(u"actAddText"_s)->trigger();
        d->findChild<QAction*>(u"actSave"_s)->trigger();
    });
    // Label number 7 is asked for although the product's own is 3, so the designer must open
    // 7.fr3.
    printingDesk.designLabel(u"7"_s, u"123"_s, u"0.375"_s, u"12.8"_s);
    EXPECT_EQ(opened, s.templateDir() + u"7.fr3"_s) << toasts.texts().join(u'|').toStdString();
    EXPECT_EQ(sampleName, u"苹果"_s);
    QString error;
    auto saved = LabelTemplate::load(s.templateDir() + u"7.fr3"_s, &error);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_TRUE(saved->findObject(u"Memo1"_s));
    // Only 7.fr3 may change: the standard template and 3.fr3 keep the standard bytes.
    for (const QString& other : {s.templatePath(), s.templateDir() + u"3.fr3"_s}) {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), standard) << other.toStdString();
    }
    // The product's own label is still the one a sale takes.
    setSetting(u"YBZ_PRINTER_NAME"_s, u"NoSuchPrinter"_s);
    // With the printer name back, a sale's "prepare" takes the product's own label, 3.fr3, not the
    // one just designed.
    printingDesk.pFrPrintForYbz(u"prepare"_s, u"123"_s, u"0.375"_s, u"12.8"_s);
    EXPECT_EQ(printing.templatePath(), s.templateDir() + u"3.fr3"_s);
}
