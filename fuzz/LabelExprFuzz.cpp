// Label expressions and display formats: any text expands, any format applies, and the result
// stays about the size of what went in.
#include "FuzzInput.h"

#include "labels/LabelExpr.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bytes before the first NUL are the expression text, and the rest is the format pattern. With
    // no NUL the pattern is empty.
    const auto [first, second] = fuzz::split(fuzz::bytes(data, size));
    const QString text = QString::fromUtf8(first);
    const QString pattern = QString::fromUtf8(second);

    LabelDataSet set;
    set.fields = {u"pro_id"_s, u"pro_name"_s, u"sale_price"_s};
    set.rows = {{u"010001"_s, u"苹果"_s, 12.5}};
    LabelContext ctx;
    ctx.data = &set;
    ctx.variables.insert(u"金额"_s, u"'9.38'"_s);
    // The value of this variable names the variable itself, so inputs that use it exercise a
    // self-referring expansion.
    ctx.variables.insert(u"loop"_s, u"[loop]"_s);
    // A fixed clock keeps date output repeatable between corpus runs.
    ctx.now = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9));
    QStringList failures;
    (void)LabelExpr::expand(text, ctx, &failures, LabelExpr::DisplayFormat{u"fkNumeric"_s, pattern, {}, {}});
    (void)LabelExpr::expand(text, ctx, &failures);
    bool ok = false;
    (void)LabelExpr::evaluate(text, ctx, &ok);
    // Quoting then unquoting must return the exact text for every input.
    if (LabelExpr::unquote(LabelExpr::quote(text)) != text)
        fuzz::fail("a quoted constant reads back");

    // For example, a 10-character text and a 5-character pattern give 16 × 15 + 1024 = 1264
    // characters.
    const qsizetype bound = 16 * (text.size() + pattern.size()) + 1024;
    for (const QString& kind : {u"fkNumeric"_s, u"fkDateTime"_s, u"n"_s, u"d"_s})
        if (LabelExpr::format(text, kind, pattern).size() > bound)
            fuzz::fail("a format builds a text far larger than its input");
    return 0;
}
