/*
 * Checks the initials code that pymOfName gives for display names and that fGetPym gives for raw
 * GBK bytes. Name cases run as a parameterised suite whose PrintTo shows each case's description
 * in test output. Table tests walk every code in the common Chinese rows to catch a shifted or
 * truncated initials table. Byte tests cover range edges, bytes that form no code, a lead byte
 * with nothing after it, and cuts at a maximum length.
 */
#include "catalogue/Pym.h"
#include "base/Gbk.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct NameCase {
    const char* what;
    QString name;
    QString pym;
};

// Lets gtest print a case by its description instead of dumping the QString members as bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.what;
}

class PymOfName : public ::testing::TestWithParam<NameCase> {};

TEST_P(PymOfName, GivesInitials) {
    EXPECT_EQ(pymOfName(GetParam().name), GetParam().pym) << GetParam().what;
}

// Characters with no initial, such as emoji and most punctuation, add nothing, and some Greek
// capitals give two letters.
INSTANTIATE_TEST_SUITE_P(
    Examples, PymOfName,
    ::testing::Values(
        NameCase{"two characters", u"苹果"_s, u"PG"_s}, NameCase{"three characters", u"西红柿"_s, u"XHS"_s},
        NameCase{"leading ASCII letter", u"A级苹果"_s, u"AJPG"_s},
        NameCase{"blank and lower-case ASCII", u"红富士 5kg"_s, u"HFS5KG"_s},
        NameCase{"ASCII brackets dropped", u"鸡蛋(散装)"_s, u"JDSZ"_s},
        NameCase{"Greek small beta and a hyphen", u"β-胡萝卜"_s, u"BHLB"_s},
        NameCase{"circled number", u"①号"_s, u"1H"_s}, NameCase{"Roman twelve", u"Ⅻ"_s, u"12"_s},
        NameCase{"surrounding blanks trimmed", u"  香蕉  "_s, u"XJ"_s},
        NameCase{"empty", QString(), QString()}, NameCase{"blanks only", u"   "_s, QString()},
        NameCase{"emoji has no GBK form", u"苹果🍎"_s, u"PG"_s}, NameCase{"emoji alone", u"🍎"_s, QString()},
        NameCase{"full-width letters and digits", u"ＡＢｃ１２"_s, u"ABC12"_s},
        NameCase{"full-width punctuation", u"（苹果）！，"_s, u"PG"_s},
        NameCase{"symbol rows add nothing", u"、【苹】※→★"_s, u"P"_s},
        NameCase{"Greek capitals with two-letter forms", u"ΘΦΧΨΩ"_s, u"THPHKHPSO"_s},
        NameCase{"Greek small letters", u"αθω"_s, u"ATHO"_s},
        NameCase{"vertical punctuation after a Chinese character", u"苹︵果︶﹁"_s, u"PG"_s},
        NameCase{"numbered symbols", u"ⅰ⒇⒈㈩⑩"_s, u"12011010"_s}));

struct Telling {
    QString ch;
    QString initial;
};

// The characters the clerks know; several have more than one reading.
TEST(PymTable, TellingCharacters) {
    const Telling rows[] = {
        {u"苹"_s, u"P"_s}, {u"果"_s, u"G"_s}, {u"香"_s, u"X"_s},    {u"蕉"_s, u"J"_s}, {u"西"_s, u"X"_s},
        {u"红"_s, u"H"_s}, {u"柿"_s, u"S"_s}, {u"土"_s, u"T"_s},    {u"豆"_s, u"D"_s}, {u"长"_s, u"Z"_s},
        {u"重"_s, u"Z"_s}, {u"行"_s, u"H"_s}, {u"藏"_s, u"C"_s},    {u"单"_s, u"D"_s}, {u"曾"_s, u"C"_s},
        {u"乐"_s, u"L"_s}, {u"覃"_s, u"T"_s}, {u"区"_s, u"Q"_s},    {u"薄"_s, u"B"_s}, {u"柏"_s, u"B"_s},
        {u"卜"_s, u"B"_s}, {u"朴"_s, u"P"_s}, {u"给"_s, QString()},
    };
    // 给 is expected to give an empty string, not a letter.
    for (const Telling& r : rows)
        EXPECT_EQ(pymOfName(r.ch), r.initial) << r.ch.toStdString();
}

// Every character of GB2312 (rows 0xB0-0xF7) has an initial, 给 aside, and no syllable starts
// with i, u or v. A shifted or truncated table shows here.
TEST(PymTable, EveryCommonCharacterHasAnInitial) {
    // Both lists are filled over the whole walk so that one failure shows every faulty character
    // at once.
    QStringList without;
    QStringList wrongLetter;
    for (int lead = 0xB0; lead <= 0xF7; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            if (lead == 0xD7 && trail > 0xF9)
                continue; // unassigned end of row 0xD7
            // The two-byte code is built from the lead byte and the trail byte.
            QByteArray code;
            code += static_cast<char>(lead);
            code += static_cast<char>(trail);
            const QByteArray p = fGetPym(code);
            if (p.isEmpty())
                without << fromGbk(code);
            else if (p.size() != 1 || p[0] < 'A' || p[0] > 'Z' || p[0] == 'I' || p[0] == 'U' || p[0] == 'V')
                wrongLetter << fromGbk(code) + u'=' + QString::fromLatin1(p);
        }
    EXPECT_EQ(without, QStringList{u"给"_s});
    EXPECT_TRUE(wrongLetter.isEmpty()) << wrongLetter.join(u' ').toStdString();
}

// Builds byte strings from int values, since most values here do not fit a signed char literal.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b += static_cast<char>(v);
    return b;
}

// Byte-level rules that names typed on the station cannot reach: range edges, bytes that are no
// GBK code, and a lead byte at the very end.
TEST(Pym, ByteRules) {
    struct Case {
        const char* what;
        QByteArray in;
        QByteArray out;
    };
    const Case cases[] = {
        {"lower-case ASCII is upper-cased", QByteArray("ab9_z"), QByteArray("AB9Z")},
        {"row A2 first and last ranges", bytes({0xA2, 0xA1, 0xA2, 0xAA, 0xA2, 0xF1, 0xA2, 0xFC}),
         QByteArray("110112")},
        {"row A2 gaps give nothing",
         bytes({0xA2, 0xAB, 0xA2, 0xB0, 0xA2, 0xE3, 0xA2, 0xE4, 0xA2, 0xEF, 0xA2, 0xFD}), QByteArray()},
        {"row A2 parenthesised 20 and circled 10", bytes({0xA2, 0xD8, 0xA2, 0xE2}), QByteArray("2010")},
        {"row A3 lower-case letter kept as is", bytes({0xA3, 0xE1, 0xA3, 0xB0}), QByteArray("a0")},
        {"row A3 punctuation", bytes({0xA3, 0xA1, 0xA3, 0xDF}), QByteArray()},
        {"row A6 outside the Greek letters", bytes({0xA6, 0xB9, 0xA6, 0xC0, 0xA6, 0xD9, 0xA6, 0xE0}),
         QByteArray()},
        {"symbol rows A1, A4, A9 give nothing", bytes({0xA1, 0xA2, 0xA4, 0xA2, 0xA9, 0x96}), QByteArray()},
        {"lone lead byte at the end", bytes({0xC6, 0xBB, 0xB9}), QByteArray("P")},
        {"lead byte before a low byte is a single byte", bytes({0xC6, 0x31, 0xB9, 0xFB}), QByteArray("1G")},
        {"lead 0xFF is no code", bytes({0xFF, 0xFE, 0xFF, 0x41}), QByteArray()},
        {"trail 0xFF is not the next row's first code", bytes({0xB0, 0xFF, 0xB1, 0x40}), QByteArray("Z")},
        {"trail 0xFF at the last row", bytes({0xFE, 0xFF}), QByteArray()},
        {"trail 0x7F is no code", bytes({0xB0, 0x7F}), QByteArray()},
        {"0x80 is no letter", bytes({0x80, 0x41}), QByteArray("A")},
    };
    // Each case is run with fGetPym's default range arguments.
    for (const Case& c : cases)
        EXPECT_EQ(fGetPym(c.in), c.out) << c.what;
}

TEST(Pym, CutToMaximumLength) {
    const QString longName = QString(300, QChar(u'苹'));
    // Three hundred characters give 255 initials, the maximum length.
    EXPECT_EQ(pymOfName(longName), QString(255, u'P'));
    // A two-letter Greek form that straddles the limit is cut inside it.
    const QByteArray gbk = toGbk(QString(254, QChar(u'果')) + u"Θ"_s);
    // 254 果 give 254 G, and Θ adds two letters, so a limit of 255 keeps only the first of them.
    const QByteArray p = fGetPym(gbk, 0, 255);
    EXPECT_EQ(p.size(), 255);
    EXPECT_EQ(p.right(2), QByteArray("GT"));
    EXPECT_EQ(fGetPym(toGbk(u"苹果"_s), 0, 1), QByteArray("P"));
    // A length of 0, like a negative one, gives an empty result rather than an error.
    EXPECT_EQ(fGetPym(toGbk(u"苹果"_s), 0, 0), QByteArray());
    EXPECT_EQ(fGetPym(toGbk(u"苹果"_s), 0, -1), QByteArray());
}

} // namespace
