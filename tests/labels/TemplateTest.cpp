/*
 * Exercises LabelTemplate's read, edit, save and layout paths through gtest cases. Templates come
 * from bytes (fromBytes) or a path (load), are inspected through the FrNode tree, edited with
 * setNumber or setAttr, and written back with toBytes or save. Most cases check that a write
 * followed by a read gives the same tree and, from the first write on, the same bytes. The helpers
 * in the anonymous namespace read files and flatten a tree into one line per node, so two trees
 * compare with a single EXPECT_EQ. Later cases cover refusal of broken input, saving onto a full
 * disk, and how master bands repeat and bind to the station's data set.
 */
#include "labels/LabelTemplate.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Reads the whole file into memory, so it can be compared byte for byte with toBytes.
QByteArray readFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Gathers every .fr3 file in the shared fr3-samples folder. Sorting by name keeps the order of
// visits stable. An absent folder gives an empty list, which the count check in the first test
// turns into a failure.
QStringList sampleFiles() {
    const QDir dir(testsupport::sharedDir() + u"/fr3-samples"_s);
    QStringList out;
    for (const QString& f : dir.entryList({u"*.fr3"_s}, QDir::Files, QDir::Name))
        out << dir.filePath(f);
    return out;
}

// Every element, attribute (in order) and text of a tree, one line each.
void flatten(const FrNode& n, QStringList& out, int depth = 0) {
    // Indenting by depth keeps the tree's shape in the lines, so a node moved under another parent
    // changes the output even if its own line does not. The '|' separates tag from text. For
    // example, a TfrxMemoView at depth 2 with no text and Name=M gives "  <TfrxMemoView| Name=M".
    QString line = QString(depth, u' ') + u"<"_s + n.tag() + u'|' + n.text();
    // Attributes go in the order attrs() yields them, so a round trip that reorders them is
    // caught.
    for (const auto& [k, v] : n.attrs())
        line += u' ' + k + u'=' + v;
    out << line;
    for (const auto& c : n.children())
        flatten(*c, out, depth + 1);
}

// Starts at root(), so the whole document is compared and not only the page.
QStringList flat(const LabelTemplate& t) {
    QStringList out;
    flatten(*t.root(), out);
    return out;
}

} // namespace

// Each sample is parsed, written and parsed again. The two trees must flatten alike, and writing
// the second tree must give exactly the bytes of the first write. The sample's own bytes are never
// compared with the output.
TEST(LabelTemplate, SamplesSurviveARoundTripWithEverythingInThem) {
    const QStringList files = sampleFiles();
    // ASSERT stops the test if the folder is missing or its contents change, instead of passing
    // with zero iterations.
    ASSERT_EQ(files.size(), 4) << "samples expected in " << testsupport::sharedDir().toStdString();
    for (const QString& file : files) {
        // Names the failing sample in every assertion message raised inside this loop.
        SCOPED_TRACE(file.toStdString());
        QString error;
        auto first = LabelTemplate::fromBytes(readFile(file), &error);
        ASSERT_TRUE(first) << error.toStdString();
        const QByteArray written = first->toBytes();
        auto second = LabelTemplate::fromBytes(written, &error);
        ASSERT_TRUE(second) << error.toStdString();
        EXPECT_EQ(flat(*first), flat(*second));
        EXPECT_EQ(second->toBytes(), written); // stable from the first save on
        // The written header is this fixed declaration with CRLF after it, whatever the sample
        // declared.
        EXPECT_TRUE(written.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n"));
        // A blank line written with bare LF would hold two adjacent LFs. In CRLF output an \r
        // always separates them.
        EXPECT_FALSE(written.contains("\n\n")) << "line ends are CRLF";
    }
}

TEST(LabelTemplate, ReadsWhatTheSamplesSay) {
    QString error;
    auto invoice =
        LabelTemplate::load(testsupport::sharedDir() + u"/fr3-samples/invoice-with-qr.fr3"_s, &error);
    ASSERT_TRUE(invoice) << error.toStdString();
    // toMm() converts whatever unit the length holds. The tolerance of 1e-9 allows only
    // floating-point error around 210 mm and 10 mm.
    EXPECT_NEAR(invoice->paperWidth().toMm(), 210, 1e-9);
    EXPECT_NEAR(invoice->margin("LeftMargin").toMm(), 10, 1e-9);
    const FrNode* qr = invoice->findObject(u"Barcode2D1"_s);
    ASSERT_TRUE(qr);
    // kindOf maps the node to a LabelKind, and the 2D barcode object must give Barcode2D.
    EXPECT_EQ(LabelTemplate::kindOf(qr), LabelKind::Barcode2D);
    // "4,405535" uses a decimal comma.
    EXPECT_NEAR(LabelTemplate::number(qr, u"Top"_s), 4.405535, 1e-9);
    // Bands come in the order of their Top, whatever their order in the file.
    QStringList bands;
    for (const FrNode* b : invoice->bands())
        bands << b->tag();
    // Only the ends of the list are checked: the title band must sort first and the page footer
    // last.
    EXPECT_EQ(bands.first(), u"TfrxReportTitle"_s);
    EXPECT_EQ(bands.last(), u"TfrxPageFooter"_s);

    // The older file has an attribute in the ANSI code page; it is read, not refused.
    auto latin =
        LabelTemplate::load(testsupport::sharedDir() + u"/fr3-samples/three-across-latin1.fr3"_s, &error);
    ASSERT_TRUE(latin) << error.toStdString();
    // Only the ASCII prefix is compared, so the check does not depend on how the bytes after it
    // are decoded.
    EXPECT_TRUE(latin->root()->attr(u"PrintOptions.Printer"_s).startsWith(u"Padr"_s));
    EXPECT_EQ(latin->findObject(u"EtiquetasVALOR"_s)->attr(u"Text"_s), u"[Etiq.\"PRECO1\"]"_s);
}

TEST(LabelTemplate, EditingKeepsWhatTheStationDoesNotUnderstand) {
    // The source mixes a comment, script attributes with encoded CR/LF, an unfamiliar object type
    // with nested Points, and escaped characters in Text. All of these must come through an edit
    // unchanged.
    const QByteArray src = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                           "<TfrxReport ScriptText.Text=\"begin&#13;&#10;end.\" OnStartReport=\"Go\">\r\n"
                           "  <!-- kept -->\r\n"
                           "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"60\" PaperHeight=\"40\">\r\n"
                           "    <TfrxChartView Name=\"Chart1\" Left=\"1,5\" Top=\"2\" Width=\"10\" "
                           "Height=\"10\" Series=\"x\"><Points><item X=\"1\"/></Points></TfrxChartView>\r\n"
                           "    <TfrxMemoView Name=\"Memo1\" Left=\"1,5\" Top=\"0\" Width=\"50\" "
                           "Height=\"20\" Text=\"a&#60;b&#34;c&#38;'d 中\"/>\r\n"
                           "  </TfrxReportPage>\r\n"
                           "</TfrxReport>\r\n";
    QString error;
    auto t = LabelTemplate::fromBytes(src, &error);
    ASSERT_TRUE(t) << error.toStdString();
    FrNode* memo = t->findObject(u"Memo1"_s);
    // Character references are decoded on read: &#60;, &#34; and &#38; become <, " and &.
    EXPECT_EQ(memo->attr(u"Text"_s), u"a<b\"c&'d 中"_s);
    // 12.5 must be written as 12,5 because the file already writes Left="1,5" with a comma.
    t->setNumber(memo, u"Left"_s, 12.5);
    const QByteArray out = t->toBytes();
    EXPECT_TRUE(out.contains("Left=\"12,5\"")) << "the file's decimal comma is kept";
    // On write, <, " and & go back to numeric references rather than named entities. The
    // apostrophe stays literal, and the non-ASCII character is written as raw UTF-8.
    EXPECT_TRUE(out.contains("Text=\"a&#60;b&#34;c&#38;'d \xe4\xb8\xad\""));
    EXPECT_TRUE(out.contains("<!-- kept -->"));
    EXPECT_TRUE(out.contains("OnStartReport=\"Go\""));
    EXPECT_TRUE(out.contains("ScriptText.Text=\"begin&#13;&#10;end.\""));
    // The chart's start tag is checked as a whole, so its attributes must keep their order and
    // their comma values.
    EXPECT_TRUE(out.contains(
        "<TfrxChartView Name=\"Chart1\" Left=\"1,5\" Top=\"2\" Width=\"10\" Height=\"10\" Series=\"x\">"));
    EXPECT_TRUE(out.contains("<item X=\"1\"/>"));
}

TEST(LabelTemplate, BrokenFilesAreRefusedWithAReason) {
    // good is the minimal accepted shape: a TfrxReport root holding one TfrxReportPage. It is
    // parsed last to show that the cases fail for their own reasons and not because the parser
    // refuses everything.
    const QByteArray good = "<?xml version=\"1.0\"?><TfrxReport><TfrxReportPage Name=\"P\"/></TfrxReport>";
    // Each entry pairs a label with input that must be refused with a non-empty error. The
    // cut-short input drops 20 bytes, the 13 of </TfrxReport> and the 7 of e="P"/>, so it ends
    // inside the page's start tag. The last entry opens 100000 <a> elements that never close,
    // which tests very deep nesting.
    const QList<std::pair<const char*, QByteArray>> cases = {
        {"not xml", "this is not a template"},
        {"cut short", good.left(good.size() - 20)},
        {"empty", ""},
        {"another document", "<html><body/></html>"},
        {"no page", "<TfrxReport><Datasets/></TfrxReport>"},
        {"binary", QByteArray("\x00\x01\x02\xff", 4)},
        // Control characters cannot be written back as they were read (the fuzzer's finding).
        {"control character in an attribute value",
         "<TfrxReport><TfrxReportPage Name=\"P\x0e\x18\"/></TfrxReport>"},
        {"control character in text",
         "<TfrxReport><TfrxReportPage Name=\"P\">\x01\x10</TfrxReportPage></TfrxReport>"},
        {"nested without end", "<TfrxReport><TfrxReportPage Name=\"P\"/>" +
                                   QByteArray(100000, 'x').replace('x', "<a>") + "</TfrxReport>"},
    };
    for (const auto& [name, bytes] : cases) {
        QString error;
        // No SCOPED_TRACE is used here, so the case name goes into each failure message.
        EXPECT_FALSE(LabelTemplate::fromBytes(bytes, &error)) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
    }
    QString error;
    EXPECT_TRUE(LabelTemplate::fromBytes(good, &error)) << error.toStdString();
}

TEST(LabelTemplate, SaveWritesAWholeFileAndLeavesNoTemporaryBehind) {
    QTemporaryDir dir;
    // The non-ASCII file name checks that save handles such paths.
    const QString path = dir.filePath(u"预包装.fr3"_s);
    auto t = LabelTemplate::blank(60, 40);
    QString error;
    ASSERT_TRUE(t->save(path, &error)) << error.toStdString();
    EXPECT_EQ(readFile(path), t->toBytes());
    // Exactly one file must remain in the folder, so any temporary written beside the target has
    // to be renamed or removed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    // A folder that does not exist: refused, reported.
    EXPECT_FALSE(t->save(dir.filePath(u"missing/x.fr3"_s), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(LabelTemplate, FullDiskKeepsTheOldTemplateAndSaysSo) {
    QTemporaryDir dir;
    // SmallDisk provides a tiny volume at this path. Where it cannot be mounted, the test is
    // skipped with its reason instead of failing.
    testsupport::SmallDisk disk(dir.filePath(u"disk"_s));
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString path = dir.filePath(u"disk/预包装.fr3"_s);
    auto t = LabelTemplate::blank(60, 40);
    QString error;
    ASSERT_TRUE(t->save(path, &error)) << error.toStdString();
    const QByteArray before = readFile(path);
    disk.fill();
    // A 4000-character name makes the new file larger than the saved one, so the write needs more
    // room than the filled disk has.
    t->page()->setAttr(u"Name"_s, QString(4000, u'x'));
    EXPECT_FALSE(t->save(path, &error));
    // The error must be exactly this user-facing string, and the file must still hold the bytes of
    // the first save.
    EXPECT_EQ(error, u"磁盘已满"_s);
    EXPECT_EQ(readFile(path), before);
}

TEST(LabelTemplate, TabsAndLineEndsInAttributesSurviveASave) {
    auto t = LabelTemplate::blank(60, 40);
    // Tab, CRLF, lone LF, lone CR and a double space are whitespace that XML attribute
    // normalisation would turn into spaces on read, so the writer must encode them.
    const QString value = u"a\tb\r\nc\nd\re  f"_s;
    t->page()->setAttr(u"Memo.Text"_s, value);
    QString error;
    auto back = LabelTemplate::fromBytes(t->toBytes(), &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->page()->attr(u"Memo.Text"_s), value);
}

// Text beside a comment or an element is laid out on lines of its own when written; read back,
// that layout must not become part of the text, or the file grows at every save.
TEST(LabelTemplate, TextBesideCommentsIsWrittenTheSameAtEverySave) {
    // Each case gives the content of <a> and the Text children expected after reading. For
    // example, "  one <!-- note -->" must yield only "one" with the blanks gone, and CDATA pieces
    // must join the text around them into a single "one two three".
    const struct {
        const char* what;
        const char* inner; // the content of <a>
        QStringList texts; // the texts of <a> after reading, in order
    } cases[] = {
        {"text and a comment", "  one <!-- note -->", {u"one"_s}},
        {"a comment between two texts", "one<!--x-->two", {u"one"_s, u"two"_s}},
        {"blanks only beside a comment", "&#13; <!--x-->\t", {}},
        {"a text in pieces beside an element", "one<![CDATA[ two]]> three<b/>", {u"one two three"_s}},
        {"a text in pieces only", "one<![CDATA[ ]]>two", {u"one two"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray xml = QByteArray("<TfrxReport><TfrxReportPage Name=\"P\"><a>") + c.inner +
                               "</a></TfrxReportPage></TfrxReport>";
        QString error;
        auto first = LabelTemplate::fromBytes(xml, &error);
        ASSERT_TRUE(first) << error.toStdString();
        const FrNode* a = first->page()->firstChild(u"a"_s);
        ASSERT_TRUE(a);
        QStringList texts;
        // Only Text nodes are collected, so comment and <b/> siblings are left out of the list.
        for (const auto& k : a->children())
            if (k->kind() == FrNode::Kind::Text)
                texts << k->text();
        EXPECT_EQ(texts, c.texts);
        const QByteArray written = first->toBytes();
        auto second = LabelTemplate::fromBytes(written, &error);
        ASSERT_TRUE(second) << error.toStdString();
        EXPECT_EQ(flat(*second), flat(*first));
        EXPECT_EQ(second->toBytes(), written) << written.toStdString();
    }
}

// Templates are UTF-8 (GBK in some attributes of older files). A file that declares another
// encoding is still read as UTF-8: read as UTF-7, "+AGE-" would be an "a", and the file the
// station writes, declared UTF-8, would not read back as the template it came from.
TEST(LabelTemplate, IsReadAsUtf8WhateverItsDeclarationSays) {
    for (const char* declared : {"utf-7", "UTF-8", "GB2312"}) {
        SCOPED_TRACE(declared);
        // A byte-order mark precedes the declaration. The Text value holds "+AGE-" and raw UTF-8
        // bytes, and both must read as they would under UTF-8 whatever encoding is named.
        const QByteArray xml = QByteArray("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"") + declared +
                               "\"?><TfrxReport><TfrxReportPage Name=\"P\"><TfrxMemoView Name=\"M\" "
                               "Text=\"1+AGE-2 \xe4\xb8\xad\"/></TfrxReportPage></TfrxReport>";
        QString error;
        auto first = LabelTemplate::fromBytes(xml, &error);
        ASSERT_TRUE(first) << error.toStdString();
        EXPECT_EQ(first->findObject(u"M"_s)->attr(u"Text"_s), u"1+AGE-2 中"_s);
        const QByteArray written = first->toBytes();
        auto second = LabelTemplate::fromBytes(written, &error);
        ASSERT_TRUE(second) << error.toStdString();
        // Only the second write's stability is checked, because the first write emits its own
        // utf-8 declaration.
        EXPECT_EQ(second->toBytes(), written);
    }
}

TEST(LabelTemplate, MasterBandRepeatsPerRowAndAcrossColumns) {
    QString error;
    auto t =
        LabelTemplate::load(testsupport::sharedDir() + u"/fr3-samples/three-across-latin1.fr3"_s, &error);
    ASSERT_TRUE(t);
    QList<QRectF> codes;
    // layout(4) lays out four data rows. Only EtiquetasCODIGO is collected, giving one rect per
    // row.
    for (const PlacedObject& o : t->layout(4))
        if (o.node->attr(u"Name"_s) == u"EtiquetasCODIGO")
            codes << o.rect;
    ASSERT_EQ(codes.size(), 4);
    // Three across, then the fourth starts the next line.
    EXPECT_EQ(codes[0].top(), codes[2].top());
    EXPECT_GT(codes[1].left(), codes[0].left());
    EXPECT_GT(codes[3].top(), codes[0].top());
    EXPECT_EQ(codes[3].left(), codes[0].left());
}

TEST(LabelTemplate, MasterBandsMeetTheStationsDataSet) {
    struct Case {
        const char* name;
        QString bands;
        DataBinding::State state;
        QString templateName;
        int rowsOfBandA; // objects of band A laid out for two rows of 明细数据
    };
    // Builds one master band holding a memo named after the band plus "Memo". The first arg call
    // fills %1 and %2, where %2 is the DataSetName attribute or nothing. The second fills %3, the
    // band's Top.
    auto band = [](const char* name, const char* dataSet, double top) {
        return u"<TfrxMasterData Name=\"%1\" Top=\"%3\" Height=\"10\" %2>"
               "<TfrxMemoView Name=\"%1Memo\" Width=\"10\" Height=\"10\"/></TfrxMasterData>"_s
                   .arg(QString::fromLatin1(name),
                        dataSet ? u"DataSetName=\"%1\""_s.arg(QString::fromUtf8(dataSet)) : QString())
                   .arg(top);
    };
    // Over two rows, band A's memo appears twice when the band is unbound or bound, and not at all
    // when the binding is ambiguous. Etiq and ETIQ count as one name, reported in the first
    // spelling.
    const QList<Case> cases = {
        {"no band names a data set", band("A", nullptr, 0), DataBinding::State::Unbound, {}, 2},
        {"the station's own name", band("A", "明细数据", 0), DataBinding::State::Same, {}, 2},
        {"another name is mapped", band("A", "Etiq", 0), DataBinding::State::Mapped, u"Etiq"_s, 2},
        {"one name in two letter cases", band("A", "Etiq", 0) + band("B", "ETIQ", 20),
         DataBinding::State::Mapped, u"Etiq"_s, 2},
        {"two other names cannot be told apart",
         band("A", "Etiq", 0) + band("B", "Outro", 20),
         DataBinding::State::Ambiguous,
         {},
         0},
        {"the station's name beside another",
         band("A", "明细数据", 0) + band("B", "Outro", 20),
         DataBinding::State::Same,
         {},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString xml = u"<TfrxReport><TfrxReportPage Name=\"P\" PaperWidth=\"60\" PaperHeight=\"40\">%1"
                            "</TfrxReportPage></TfrxReport>"_s.arg(c.bands);
        QString error;
        auto t = LabelTemplate::fromBytes(xml.toUtf8(), &error);
        ASSERT_TRUE(t) << error.toStdString();
        // dataBinding compares the bands' DataSetName values with the station's data set name and
        // reports a state and, when mapped, the template's name.
        const DataBinding b = t->dataBinding(u"明细数据"_s);
        EXPECT_EQ(b.state, c.state);
        EXPECT_EQ(b.templateName, c.templateName);
        int rows = 0;
        for (const PlacedObject& o : t->layout(2, u"明细数据"_s))
            rows += o.node->attr(u"Name"_s) == u"AMemo";
        EXPECT_EQ(rows, c.rowsOfBandA);
        // The designer shows every band, whatever it is bound to.
        int shown = 0;
        // Passing true asks for the designer's view: with zero rows, band A is still shown once,
        // even when its binding is ambiguous.
        for (const PlacedObject& o : t->layout(0, u"明细数据"_s, true))
            shown += o.node->attr(u"Name"_s) == u"AMemo";
        EXPECT_EQ(shown, 1);
    }
}
