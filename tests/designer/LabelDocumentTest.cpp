// The label document on its own, without a widget: edits, undo, selection, saving.
#include "support/TestSupport.h"

#include "designer/LabelDocument.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The shipped label in a folder of the test's own, opened as a document.
struct DocumentFixture : ::testing::Test {
    QTemporaryDir dir;
    QString path = dir.filePath(u"预包装.fr3"_s);
    std::unique_ptr<LabelDocument> doc;

    DocumentFixture() {
        QFile::copy(testsupport::sourceDir() + u"/data/打印格式/预包装.fr3"_s, path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QString error;
        auto label = LabelTemplate::load(path, &error);
        EXPECT_TRUE(label) << error.toStdString();
        doc = std::make_unique<LabelDocument>(std::move(label), LabelContext(), path);
    }
    FrNode* object(const char* name) const { return doc->label().findObject(QString::fromLatin1(name)); }
    QByteArray fileNow() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(DocumentFixture, EditsUndoAndRedoWithOneStepPerMergeKey) {
    FrNode* name = object("proName");
    ASSERT_TRUE(name);
    const QRectF before = doc->geometryOf(name);
    QSignalSpy changed(doc.get(), &LabelDocument::changed);

    // A drag: three moves under one key are one step.
    const int drag = doc->newMergeKey();
    for (int i = 1; i <= 3; ++i)
        doc->setGeometry(name, before.translated(10 * i, 0), drag, u"移动"_s);
    EXPECT_EQ(doc->undoStack()->count(), 1);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_DOUBLE_EQ(doc->geometryOf(name).x(), before.x() + 30);
    // A value that is already there is no step.
    doc->setAttrs(name, {{u"Top"_s, name->attr(u"Top"_s)}}, -1, u"位置"_s);
    EXPECT_EQ(doc->undoStack()->count(), 1);
    // Without a key each edit is a step; a missing value removes the attribute.
    doc->setAttrs(name, {{u"HAlign"_s, u"haRight"_s}}, -1, u"对齐"_s);
    doc->setAttrs(name, {{u"HAlign"_s, std::nullopt}}, -1, u"对齐"_s);
    EXPECT_EQ(doc->undoStack()->count(), 3);
    EXPECT_FALSE(name->has(u"HAlign"_s));

    doc->undoStack()->undo();
    EXPECT_EQ(name->attr(u"HAlign"_s), u"haRight"_s);
    doc->undoStack()->undo();
    doc->undoStack()->undo();
    EXPECT_EQ(doc->geometryOf(name), before);
    EXPECT_FALSE(name->has(u"HAlign"_s));
    doc->undoStack()->redo();
    EXPECT_DOUBLE_EQ(doc->geometryOf(name).x(), before.x() + 30);
    EXPECT_EQ(changed.count(), 3 + 2 + 3 + 1) << "every change, done or undone, is signalled";
}

TEST_F(DocumentFixture, AddingSelectsAndDeletingLeavesNothingSelected) {
    QSignalSpy selection(doc.get(), &LabelDocument::selectionChanged);
    const QList<FrNode*> objects = doc->label().allObjects();

    FrNode* rect = doc->addObject(u"TfrxShapeView"_s);
    EXPECT_EQ(doc->selected(), rect);
    EXPECT_EQ(rect->attr(u"Name"_s), u"Shape1"_s);
    EXPECT_EQ(doc->label().allObjects().size(), objects.size() + 1);

    // Deleting the selection takes the object out and forgets it.
    doc->removeSelected();
    EXPECT_EQ(doc->selected(), nullptr);
    EXPECT_EQ(doc->label().allObjects(), objects);
    ASSERT_FALSE(selection.isEmpty());
    EXPECT_EQ(selection.last().first().value<FrNode*>(), nullptr);
    doc->removeSelected(); // nothing selected: nothing happens
    EXPECT_EQ(doc->undoStack()->count(), 2);

    // Undone, the same object is back where it was; the selection stays empty.
    doc->undoStack()->undo();
    EXPECT_EQ(doc->label().allObjects().size(), objects.size() + 1);
    EXPECT_TRUE(doc->label().allObjects().contains(rect));
    EXPECT_EQ(doc->selected(), nullptr);

    // Undoing the add of the selected object also leaves nothing selected.
    doc->select(rect);
    doc->undoStack()->undo();
    EXPECT_EQ(doc->selected(), nullptr);
    EXPECT_EQ(doc->label().allObjects(), objects);

    // An object in the middle comes back at its own place, not at the end.
    FrNode* middle = objects.at(objects.size() / 2);
    doc->select(middle);
    doc->removeSelected();
    EXPECT_FALSE(doc->label().allObjects().contains(middle));
    doc->undoStack()->undo();
    EXPECT_EQ(doc->label().allObjects(), objects);
}

TEST_F(DocumentFixture, DirtyUntilSavedAndAgainWhenTheSaveIsUndone) {
    const QByteArray original = fileNow();
    QSignalSpy dirty(doc.get(), &LabelDocument::dirtyChanged);
    EXPECT_FALSE(doc->isDirty());

    FrNode* code = object("jeCode");
    ASSERT_TRUE(code);
    doc->setAttrs(code, {{u"Left"_s, u"20"_s}}, -1, u"位置"_s);
    EXPECT_TRUE(doc->isDirty());
    EXPECT_EQ(fileNow(), original) << "nothing written before saving";

    QString error;
    ASSERT_TRUE(doc->save(&error)) << error.toStdString();
    EXPECT_FALSE(doc->isDirty());
    QString readError;
    auto saved = LabelTemplate::load(path, &readError);
    ASSERT_TRUE(saved) << readError.toStdString();
    EXPECT_EQ(saved->findObject(u"jeCode"_s)->attr(u"Left"_s), u"20"_s);

    // Undone past the save it is unsaved again; redone, it is as saved.
    doc->undoStack()->undo();
    EXPECT_TRUE(doc->isDirty());
    doc->undoStack()->redo();
    EXPECT_FALSE(doc->isDirty());
    ASSERT_EQ(dirty.count(), 4);
    EXPECT_EQ(dirty.at(0).first().toBool(), true);
    EXPECT_EQ(dirty.at(1).first().toBool(), false);

    // A save that fails (its folder is gone) leaves the changes unsaved and says why.
    LabelDocument lost(LabelTemplate::load(path, &readError), LabelContext(), dir.filePath(u"gone/x.fr3"_s));
    lost.setAttrs(lost.label().findObject(u"jeCode"_s), {{u"Left"_s, u"30"_s}}, -1, u"位置"_s);
    EXPECT_FALSE(lost.save(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(lost.isDirty());
}

TEST_F(DocumentFixture, FaultIsSignalledOnlyAsTheLabelMovesIntoOrOutOfIt) {
    FrNode* code = object("jeCode");
    ASSERT_TRUE(code);
    QSignalSpy faults(doc.get(), &LabelDocument::faultChanged);
    // A stand-in check: the amount code must stay within the label's first 40 mm.
    doc->setSaveCheck([](const LabelTemplate& t) {
        const FrNode* c = t.findObject(u"jeCode"_s);
        return Length::units(LabelTemplate::number(c, u"Left"_s)).toMm() > 40 ? u"条码超出"_s : QString();
    });
    EXPECT_TRUE(faults.isEmpty()) << "the shipped label passes";
    const double left = LabelTemplate::number(code, u"Left"_s);
    doc->setAttrs(code, {{u"Left"_s, QString::number(Length::mm(45).toUnits())}}, 1, u"位置"_s);
    doc->setAttrs(code, {{u"Left"_s, QString::number(Length::mm(50).toUnits())}}, 1, u"位置"_s);
    ASSERT_EQ(faults.count(), 1);
    EXPECT_EQ(faults.at(0).first().toString(), u"条码超出"_s);
    EXPECT_EQ(doc->fault(), u"条码超出"_s);
    doc->undoStack()->undo();
    ASSERT_EQ(faults.count(), 2);
    EXPECT_EQ(faults.at(1).first().toString(), QString());
    EXPECT_DOUBLE_EQ(LabelTemplate::number(code, u"Left"_s), left);
}

TEST_F(DocumentFixture, PastTheEdgeSnappingAndProblems) {
    FrNode* code = object("jeCode");
    ASSERT_TRUE(code);
    QSignalSpy pastEdge(doc.get(), &LabelDocument::leftPastEdge);
    EXPECT_TRUE(doc->objectsPastEdge().isEmpty());
    doc->checkEdge(code);
    EXPECT_TRUE(pastEdge.isEmpty());
    QRectF g = doc->geometryOf(code);
    g.moveLeft(Length::mm(30).toUnits()); // 56 mm wide on a 60 mm label
    doc->setGeometry(code, g, -1, u"移动"_s);
    EXPECT_EQ(doc->objectsPastEdge(), QList<FrNode*>{code});
    doc->checkEdge(code);
    ASSERT_EQ(pastEdge.count(), 1);
    EXPECT_EQ(pastEdge.at(0).first().value<FrNode*>(), code);

    const double mm = Length::mm(1).toUnits();
    EXPECT_NEAR(doc->snapUnits(2.4 * mm), 2 * mm, 1e-9);
    EXPECT_NEAR(doc->snapUnits(2.6 * mm), 3 * mm, 1e-9);
    doc->setSnapping(false);
    EXPECT_DOUBLE_EQ(doc->snapUnits(2.4 * mm), 2.4 * mm);

    // The renderer's findings follow the edits.
    FrNode* memo = doc->addObject(u"TfrxMemoView"_s);
    doc->setAttrs(memo, {{u"Text"_s, u"净含量以实际称重为准，请在保质期内食用"_s}}, -1, u"内容"_s);
    EXPECT_TRUE(doc->problemsOf(memo).contains(u"文字超出对象范围"_s));
    doc->undoStack()->undo();
    EXPECT_TRUE(doc->problemsOf(memo).isEmpty());
}
