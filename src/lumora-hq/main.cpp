// lumora-hq: the chain's figures from the head office, for the owner, in a terminal or as CSV.
//
//   lumora-hq [--db "host=… port=… dbname=… user=…"] [--password-file file] init
//   lumora-hq [--db …] [--password-file file] report [--day D | --from D --to D]
//             [--by total|day|shop|station|product|class|hits] [--csv]
//
// --db defaults to $LUMORA_HQ_DB; without a password file libpq's own ways apply (~/.pgpass,
// PGPASSWORD). Dates are yyyy-MM-dd; the default is today. Without --by, report prints every
// grouping one after the other (CSV needs one).
#include "headoffice/HeadOfficeLink.h"
#include "headoffice/HeadOfficeReport.h"
#include "headoffice/HeadOfficeSchema.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlDatabase>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void out(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
}
int fail(const QString& text, int code = 1) {
    std::fputs((u"lumora-hq: "_s + text + u'\n').toUtf8().constData(), stderr);
    return code;
}

const char kUsage[] =
    "usage: lumora-hq [--db CONNECTION] [--password-file FILE] init\n"
    "       lumora-hq [--db CONNECTION] [--password-file FILE] report [--day D | --from D --to D]\n"
    "                 [--by total|day|shop|station|product|class|hits] [--csv]\n";

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // The environment gives the default connection, and a later --db replaces it.
    QString link = qEnvironmentVariable("LUMORA_HQ_DB");
    QString passwordFile, command, by;
    // Both ends of the range default to today, so a bare report covers the current day.
    QDate from = QDate::currentDate(), to = from;
    bool csv = false;
    const auto date = [](const QString& text, QDate* d) {
        *d = QDate::fromString(text, Qt::ISODate);
        return d->isValid();
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        // An option that needs a value but is the last argument does not match its branch, and
        // ends in the usage error.
        const bool hasValue = i + 1 < args.size();
        if (a == u"--db"_s && hasValue) {
            link = args[++i];
        } else if (a == u"--password-file"_s && hasValue) {
            passwordFile = args[++i];
        } else if (a == u"--day"_s && hasValue) {
            if (!date(args[++i], &from))
                return fail(u"不是日期（yyyy-MM-dd）："_s + args[i], 2);
            // --day sets both ends, but a later --from or --to still changes one of them. So order
            // matters: --day followed by --to gives a range that starts on that day.
            to = from;
        } else if (a == u"--from"_s && hasValue) {
            if (!date(args[++i], &from))
                return fail(u"不是日期（yyyy-MM-dd）："_s + args[i], 2);
        } else if (a == u"--to"_s && hasValue) {
            if (!date(args[++i], &to))
                return fail(u"不是日期（yyyy-MM-dd）："_s + args[i], 2);
        } else if (a == u"--by"_s && hasValue) {
            by = args[++i];
        } else if (a == u"--csv"_s) {
            csv = true;
        } else if (a == u"-h"_s || a == u"--help"_s) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (command.isEmpty() && (a == u"init"_s || a == u"report"_s)) {
            command = a;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (command.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Exit code 2 is used for usage and argument errors, while failures of the connection or a
    // report return 1.
    if (to < from)
        return fail(u"结束日期早于开始日期"_s, 2);
    QList<HeadOfficeReport::By> groupings;
    if (!by.isEmpty()) {
        HeadOfficeReport::By b;
        if (!HeadOfficeReport::byOf(by, &b))
            return fail(u"不认识的分组："_s + by, 2);
        groupings << b;
    } else if (csv) {
        groupings << HeadOfficeReport::By::Total;
    } else {
        using B = HeadOfficeReport::By;
        // The default set leaves out the per-day and per-station groupings.
        groupings << B::Total << B::Shop << B::Product << B::Class << B::Hits;
    }
    const HeadOfficeLink target = HeadOfficeLink::parse(link);
    if (!target.isSet())
        return fail(target.error.isEmpty() ? u"没有总部连接：用 --db 或 LUMORA_HQ_DB 给出"_s : target.error,
                    2);
    const QString connection = u"lumora_hq"_s;
    const QString why = openHeadOffice(
        connection, target, passwordFile.isEmpty() ? u"/nonexistent"_s : passwordFile, u"lumora-hq"_s);
    if (!why.isEmpty())
        return fail(why);
    int status = 0;
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (command == u"init"_s) {
            const QString error = createHeadOfficeSchema(db);
            if (!error.isEmpty())
                status = fail(error);
            else
                out(u"总部数据表已就绪\n"_s);
        } else {
            const HeadOfficeReport report(db);
            const QString range = from == to
                                      ? from.toString(Qt::ISODate)
                                      : from.toString(Qt::ISODate) + u" 至 "_s + to.toString(Qt::ISODate);
            // The titles are indexed by int(b), so they must stay in the order of
            // HeadOfficeReport::By's enumerators.
            static const char16_t* const titles[] = {u"合计",   u"按日",   u"按门店",    u"按秤",
                                                     u"按商品", u"按分类", u"识别命中率"};
            for (const HeadOfficeReport::By b : std::as_const(groupings)) {
                QString error;
                const HeadOfficeTable t = report.table(b, from, to, &error);
                // The first failing grouping stops the loop with status 1, and tables already
                // printed stay on stdout.
                if (!error.isEmpty()) {
                    status = fail(error);
                    break;
                }
                if (csv) {
                    // CSV is printed even for an empty table, whereas text output prints a
                    // placeholder line instead.
                    out(t.csv());
                } else {
                    out(u"== "_s + range + u' ' + QString::fromUtf16(titles[int(b)]) + u" ==\n"_s);
                    out(t.rows.isEmpty() ? u"（没有数据）\n"_s : t.text());
                    out(u"\n"_s);
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return status;
}
