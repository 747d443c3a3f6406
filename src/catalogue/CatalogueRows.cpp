/*
 * Provides typed reads and writes for the catalogue's classes, products, label-scale fields and
 * favourites. Each call runs one of the fixed statements of the sql namespace through
 * Catalogue::query or Catalogue::exec, with the values bound. Products stay in pro_info; the
 * label-scale fields live in pro_plu and pinned products in pro_fav, both created by the first
 * write that needs them, so their reads first check that the table exists. Product rows are read
 * by column name through ProductColumns, so a table without the optional columns still reads.
 * Before a download, pro_info and pro_plu are copied to *_before_download tables, which
 * restoreProductsBeforeDownload puts back.
 */
#include "catalogue/CatalogueRows.h"

#include "catalogue/Catalogue.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

using namespace Qt::StringLiterals;

// Hours are folded into 0..23, except an end of 24, which stays 24 so that 18 to 24 covers 18
// through 23. When start is not below end, the period runs over midnight: 22 to 6 holds 23 and 3
// but not 12, and equal hours such as 8 to 8 hold every hour.
bool MarkdownPeriod::holds(int hour) const {
    if (isEmpty())
        return false;
    const int start = startHour % 24;
    const int end = endHour == 24 ? 24 : endHour % 24;
    if (start < end)
        return hour >= start && hour < end;
    return hour >= start || hour < end; // over midnight
}

// True when every compared field equals a default-constructed PluFields; setPluFields then deletes
// the row instead of storing it.
bool PluFields::isNone() const {
    return *this == PluFields{};
}

// Periods are compared member by member, and the other fields one by one. A field not listed here
// is ignored by the comparison, and so by isNone too.
bool PluFields::operator==(const PluFields& o) const {
    const auto same = [](const MarkdownPeriod& a, const MarkdownPeriod& b) {
        return a.startHour == b.startHour && a.endHour == b.endHour && a.percent == b.percent;
    };
    for (size_t i = 0; i < periods.size(); ++i)
        if (!same(periods[i], o.periods[i]))
            return false;
    return itemCode == o.itemCode && weighMode == o.weighMode && special == o.special &&
           shelfDays == o.shelfDays && storeNo == o.storeNo && department == o.department &&
           ean13 == o.ean13 && tareGrams == o.tareGrams && labelNo == o.labelNo && markdown == o.markdown &&
           name2 == o.name2 && name3 == o.name3;
}

// Only the two timed markdown kinds give a discount. The first period in array order that holds
// the hour wins: with {20,24,30} then {22,2,50}, hour 23 gives 30.
int PluFields::percentOffAt(int hour) const {
    if (markdown != TimedLocked && markdown != TimedChangeable)
        return 0;
    for (const MarkdownPeriod& p : periods)
        if (p.holds(hour))
            return p.percent;
    return 0;
}

// Leading zeros are removed, but one character is always kept: "00120" gives "120", and "000"
// gives "0", which is returned as empty.
QString PluFields::itemNumber() const {
    QString n = itemCode.trimmed();
    while (n.size() > 1 && n.startsWith(u'0'))
        n.remove(0, 1);
    return n == u"0"_s ? QString() : n;
}

namespace Catalogue {

namespace {

// The statements. Values only ever through the "?" placeholders.
namespace sql {
constexpr auto kClasses = u"select cls_id, cls_name, p_cls_id, asc_desc, chg_time from pro_cls_info "
                          u"ORDER BY cls_id";
// Filters on code length only and has no ORDER BY, so the row order is the engine's.
constexpr auto kClassesOfFirstTwoLevels =
    u"select cls_id, cls_name, p_cls_id, asc_desc, chg_time from pro_cls_info where length(cls_id) <=4";
constexpr auto kClassExists = u"select cls_id from pro_cls_info where cls_id = ? limit 1";
constexpr auto kClassNameTaken = u"select cls_id from pro_cls_info where cls_name = ? limit 1";
// Orders by the code's integer value rather than its text.
constexpr auto kHighestCodeOfLength = u"select cls_id from pro_cls_info where length(cls_id) = ? "
                                      u"order by CAST(cls_id as INTEGER) desc limit 1";
constexpr auto kHighestChild =
    u"select cls_id from pro_cls_info where p_cls_id = ? order by CAST(cls_id as INTEGER) desc limit 1";
constexpr auto kClassHasChildren = u"select cls_id from pro_cls_info where p_cls_id = ? limit 1";
constexpr auto kClassHasProducts = u"select pro_id from pro_info where cls_id = ? limit 1";
constexpr auto kAddClass =
    u"insert into pro_cls_info(cls_id,cls_name,p_cls_id,asc_desc,chg_time) values (?,?,?,?,?)";
constexpr auto kRenameClass =
    u"update pro_cls_info set cls_name = ?, asc_desc = ?, chg_time = ? where cls_id = ?";
constexpr auto kDeleteClass = u"DELETE FROM pro_cls_info WHERE cls_id = ?";

// Products are read with every column the table has, by name: the label's data set takes them all,
// and a table of an older station may lack one that only the label would show.
constexpr auto kProduct = u"select A.*, B.cls_name from pro_info A LEFT JOIN pro_cls_info B "
                          u"on B.cls_id = A.cls_id where A.pro_id = ? limit 1";
constexpr auto kProductsBySearch =
    u"select * from pro_info where pro_id like ? or pym like ? or pro_name like ?";
// Prefix match: with the pattern "01%", class "01" and every class whose code starts with it are
// included.
constexpr auto kProductsByClass = u"select * from pro_info where cls_id like ?";
#define TK_PRODUCT_COLUMNS u"pro_id, pro_name, pym, cls_id, sale_price, pro_unit, asc_desc, chg_time"
constexpr auto kAddProduct = u"INSERT INTO pro_info (" TK_PRODUCT_COLUMNS u") values (?,?,?,?,?,?,?,?)";
// The same columns with an explicit rowid first, so a product can be written back at a rowid it
// held before.
constexpr auto kAddProductAt =
    u"INSERT INTO pro_info (rowid, " TK_PRODUCT_COLUMNS u") values (?,?,?,?,?,?,?,?,?)";
#undef TK_PRODUCT_COLUMNS
// Skips products whose code is null or only spaces.
constexpr auto kFirstProductCode =
    u"select pro_id from pro_info where trim(ifnull(pro_id, '')) <> '' limit 1";
constexpr auto kProductRowId = u"SELECT min(rowid) AS row_id FROM pro_info WHERE pro_id = ?";
constexpr auto kDeleteProduct = u"DELETE FROM pro_info WHERE pro_id = ?";
constexpr auto kDeleteAllProducts = u"DELETE FROM pro_info";
constexpr auto kDropKept = u"DROP TABLE IF EXISTS pro_info_before_download";
// CREATE TABLE AS copies rows and column names only; ORDER BY rowid keeps the copy in its old
// order for the restore.
constexpr auto kKeep = u"CREATE TABLE pro_info_before_download AS SELECT * FROM pro_info ORDER BY rowid";
constexpr auto kKeptExists =
    u"select name from sqlite_master where type = 'table' and name = 'pro_info_before_download'";
// SELECT * relies on pro_info having the same columns, in the same order, as when the copy was
// made.
constexpr auto kRestore = u"INSERT INTO pro_info SELECT * FROM pro_info_before_download ORDER BY rowid";

// The label-scale fields, beside pro_info so that pro_info stays as every tool knows it.
constexpr auto kPluTable =
    u"CREATE TABLE IF NOT EXISTS pro_plu (pro_id TEXT PRIMARY KEY NOT NULL, item_code TEXT, weigh_mode "
    u"INTEGER, special TEXT, shelf_days INTEGER, store_no TEXT, department TEXT, ean13 TEXT, tare_g INTEGER, "
    u"label_no INTEGER, markdown INTEGER, periods TEXT, name2 TEXT, name3 TEXT)";
constexpr auto kPluTableExists = u"select name from sqlite_master where type = 'table' and name = 'pro_plu'";
constexpr auto kPlu =
    u"select item_code, weigh_mode, special, shelf_days, store_no, department, ean13, tare_g, "
    u"label_no, markdown, periods, name2, name3 from pro_plu where pro_id = ?";
constexpr auto kSetPlu =
    u"INSERT OR REPLACE INTO pro_plu (pro_id, item_code, weigh_mode, special, shelf_days, store_no, "
    u"department, ean13, tare_g, label_no, markdown, periods, name2, name3) values "
    u"(?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
constexpr auto kDeletePlu = u"DELETE FROM pro_plu WHERE pro_id = ?";
constexpr auto kDeleteAllPlu = u"DELETE FROM pro_plu";
constexpr auto kDropKeptPlu = u"DROP TABLE IF EXISTS pro_plu_before_download";
constexpr auto kKeepPlu = u"CREATE TABLE pro_plu_before_download AS SELECT * FROM pro_plu";
constexpr auto kKeptPluExists =
    u"select name from sqlite_master where type = 'table' and name = 'pro_plu_before_download'";
constexpr auto kRestorePlu = u"INSERT OR REPLACE INTO pro_plu SELECT * FROM pro_plu_before_download";

// The owner's 常用 products, in the order pinned.
constexpr auto kFavouriteTable =
    u"CREATE TABLE IF NOT EXISTS pro_fav (pro_id TEXT PRIMARY KEY NOT NULL, position INTEGER NOT NULL)";
constexpr auto kFavouriteTableExists =
    u"select name from sqlite_master where type = 'table' and name = 'pro_fav'";
constexpr auto kFavourites = u"select pro_id from pro_fav order by position, rowid";
// A code already pinned keeps its place because of OR IGNORE. A new one goes after the highest
// position, or gets 1 on an empty table: positions 1, 2 and 5 give 6.
constexpr auto kPinFavourite =
    u"INSERT OR IGNORE INTO pro_fav (pro_id, position) SELECT ?, coalesce(max(position), 0) + 1 FROM pro_fav";
constexpr auto kUnpinFavourite = u"DELETE FROM pro_fav WHERE pro_id = ?";
constexpr auto kSetFavouritePosition = u"UPDATE pro_fav SET position = ? WHERE pro_id = ?";
} // namespace sql

QString text(const char16_t* statement) {
    return QString::fromUtf16(statement);
}

// True when the statement yields at least one row.
bool any(const char16_t* statement, const QVariantList& values) {
    return Catalogue::query(text(statement), values).next();
}

// The first column of the first row, trimmed; a missing row and a blank value both give empty
// text.
QString firstText(const char16_t* statement, const QVariantList& values) {
    QSqlQuery q = Catalogue::query(text(statement), values);
    return q.next() ? q.value(0).toString().trimmed() : QString();
}

// Values are taken by position and fill ClassRow in declaration order. Each statement's select
// list must therefore keep the order code, name, parent, order, changed.
QList<ClassRow> classRows(const char16_t* statement) {
    QSqlQuery q = Catalogue::query(text(statement));
    QList<ClassRow> rows;
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                     q.value(3).toString(), q.value(4).toString()});
    return rows;
}

// Where each column of a product row is; -1 for one the table lacks.
struct ProductColumns {
    // Each is a result column index from QSqlRecord::indexOf, or -1 when the result has no such
    // column.
    int code, name, pym, cls, price, unit, order, changed, className;

    explicit ProductColumns(const QSqlRecord& r)
        : code(r.indexOf(u"pro_id"_s)), name(r.indexOf(u"pro_name"_s)), pym(r.indexOf(u"pym"_s)),
          cls(r.indexOf(u"cls_id"_s)), price(r.indexOf(u"sale_price"_s)), unit(r.indexOf(u"pro_unit"_s)),
          order(r.indexOf(u"asc_desc"_s)), changed(r.indexOf(u"chg_time"_s)),
          className(r.indexOf(u"cls_name"_s)) {}

    // A column the result lacks reads as empty text instead of failing.
    ProductRow read(const QSqlQuery& q) const {
        const auto at = [&q](int i) { return i < 0 ? QString() : q.value(i).toString(); };
        ProductRow p;
        p.code = at(code);
        p.name = at(name);
        p.pym = at(pym);
        p.classCode = at(cls);
        p.salePriceText = at(price);
        p.unit = at(unit);
        p.order = at(order);
        p.changed = at(changed);
        p.className = at(className);
        return p;
    }
};

// The lists are read again on every key press and after every save: with a large catalogue the
// rows are walked once, by column index.
QList<ProductRow> productRows(const char16_t* statement, const QVariantList& values) {
    QSqlQuery q = Catalogue::query(text(statement), values);
    // The record's field names are available before the first next(), so the indexes are looked up
    // once for the whole walk.
    const ProductColumns columns(q.record());
    // Code, name, price and class are required. Pym, unit, order, change time and class name may
    // be missing, and the select * statements carry cls_name only if pro_info itself has it, so
    // className is usually empty in these lists.
    if (columns.name < 0 || columns.code < 0 || columns.price < 0 || columns.cls < 0)
        throw CatalogueError(u"pro_info: missing column"_s);
    QList<ProductRow> rows;
    while (q.next())
        rows.append(columns.read(q));
    // next() also returns false when a fetch fails, so the error is checked after the loop to tell
    // a failure from the end of the rows.
    if (q.lastError().isValid())
        throw CatalogueError(q.lastError().databaseText().isEmpty() ? q.lastError().text()
                                                                    : q.lastError().databaseText());
    return rows;
}

} // namespace

QList<ClassRow> classes() {
    return classRows(sql::kClasses);
}

QList<ClassRow> classesOfFirstTwoLevels() {
    return classRows(sql::kClassesOfFirstTwoLevels);
}

bool classExists(const QString& code) {
    return any(sql::kClassExists, {code});
}

bool classNameTaken(const QString& name) {
    return any(sql::kClassNameTaken, {name});
}

QString highestClassCodeOfLength(int length) {
    return firstText(sql::kHighestCodeOfLength, {length});
}

QString highestChildClass(const QString& parent) {
    return firstText(sql::kHighestChild, {parent});
}

bool classHasChildren(const QString& code) {
    return any(sql::kClassHasChildren, {code});
}

bool classHasProducts(const QString& code) {
    return any(sql::kClassHasProducts, {code});
}

void addClass(const ClassRow& r) {
    exec(text(sql::kAddClass), {r.code, r.name, r.parent, r.order, r.changed});
}

void renameClass(const QString& code, const QString& name, const QString& order, const QString& changed) {
    // Values are bound in the statement's order: the new values first, then the code for the WHERE
    // clause.
    exec(text(sql::kRenameClass), {name, order, changed, code});
}

// Deletes the class whatever children or products it has; classHasChildren and classHasProducts
// are separate checks.
void deleteClass(const QString& code) {
    exec(text(sql::kDeleteClass), {code});
}

std::optional<ProductRow> product(const QString& code) {
    QSqlQuery q = Catalogue::query(text(sql::kProduct), {code});
    // The LEFT JOIN keeps a product whose class row is missing; its className is then empty.
    if (!q.next())
        return std::nullopt;
    return ProductColumns(q.record()).read(q);
}

QList<ProductRow> productsBySearch(const QString& text) {
    // The text is wrapped in % so that it matches anywhere in the code, the pym or the name.
    const QString pattern = u'%' + text + u'%';
    return productRows(sql::kProductsBySearch, {pattern, pattern, pattern});
}

QList<ProductRow> productsByClass(const QString& clsCode) {
    return productRows(sql::kProductsByClass, {QString(clsCode + u'%')});
}

QString firstProductCode() {
    return firstText(sql::kFirstProductCode, {});
}

qint64 productRowId(const QString& code) {
    QSqlQuery q = Catalogue::query(text(sql::kProductRowId), {code});
    // min() always yields one row, which is NULL when nothing matches; toLongLong turns that into
    // 0, so 0 means the code is absent.
    return q.next() ? q.value(0).toLongLong() : 0;
}

void addProduct(const ProductRow& r) {
    QVariantList values{r.code, r.name, r.pym, r.classCode, r.salePriceText, r.unit, r.order, r.changed};
    // A positive rowId is put first in the values to match kAddProductAt's nine placeholders; 0 or
    // less lets SQLite choose the rowid.
    if (r.rowId > 0) {
        values.prepend(r.rowId);
        exec(text(sql::kAddProductAt), values);
    } else {
        exec(text(sql::kAddProduct), values);
    }
}

void deleteProduct(const QString& code) {
    exec(text(sql::kDeleteProduct), {code});
}

void deleteAllProducts() {
    exec(text(sql::kDeleteAllProducts));
}

// Order matters. Each old copy is dropped first because CREATE TABLE AS fails on an existing
// table, and pro_plu is created before it is copied so that the PLU copy always has a source.
void keepProductsBeforeDownload() {
    exec(text(sql::kDropKept));
    exec(text(sql::kKeep));
    exec(text(sql::kPluTable));
    exec(text(sql::kDropKeptPlu));
    exec(text(sql::kKeepPlu));
}

bool hasProductsBeforeDownload() {
    return any(sql::kKeptExists, {});
}

void restoreProductsBeforeDownload() {
    // Adds the kept rows to whatever pro_info holds now; pro_info is not emptied here.
    exec(text(sql::kRestore));
    // A copy kept by an older station has no label-scale fields: the products come back without.
    exec(text(sql::kPluTable));
    // pro_plu is emptied even when no PLU copy exists, so no label fields from the download
    // survive the restore.
    exec(text(sql::kDeleteAllPlu));
    if (any(sql::kKeptPluExists, {}))
        exec(text(sql::kRestorePlu));
}

namespace {
// Always writes all four periods as start,end,percent parts joined by ';'; a period from 22 to 6
// at 30 percent writes "22,6,30".
QString periodsText(const std::array<MarkdownPeriod, 4>& periods) {
    QStringList parts;
    for (const MarkdownPeriod& p : periods)
        parts << u"%1,%2,%3"_s.arg(p.startHour).arg(p.endHour).arg(p.percent);
    return parts.join(u';');
}

// Reads at most four parts. A part without exactly three comma fields stays default, and a
// non-number field reads as 0, so empty or damaged text gives default periods rather than an
// error.
std::array<MarkdownPeriod, 4> periodsOf(const QString& text) {
    std::array<MarkdownPeriod, 4> periods{};
    const QStringList parts = text.split(u';');
    for (qsizetype i = 0; i < parts.size() && i < 4; ++i) {
        const QStringList n = parts[i].split(u',');
        if (n.size() == 3)
            periods[size_t(i)] = {n[0].toInt(), n[1].toInt(), n[2].toInt()};
    }
    return periods;
}
} // namespace

std::optional<PluFields> pluFields(const QString& code) {
    // Returns nullopt both when pro_plu was never created and when the product has no row there;
    // NULL columns read as 0 or empty.
    if (!any(sql::kPluTableExists, {}))
        return std::nullopt;
    QSqlQuery q = Catalogue::query(text(sql::kPlu), {code});
    if (!q.next())
        return std::nullopt;
    PluFields f;
    f.itemCode = q.value(0).toString();
    f.weighMode = q.value(1).toInt();
    f.special = q.value(2).toString();
    f.shelfDays = q.value(3).toInt();
    f.storeNo = q.value(4).toString();
    f.department = q.value(5).toString();
    f.ean13 = q.value(6).toString();
    f.tareGrams = q.value(7).toInt();
    f.labelNo = q.value(8).toInt();
    f.markdown = q.value(9).toInt();
    f.periods = periodsOf(q.value(10).toString());
    f.name2 = q.value(11).toString();
    f.name3 = q.value(12).toString();
    return f;
}

void setPluFields(const QString& code, const PluFields& f) {
    // All-default fields are not stored: the product's row is deleted, and nothing happens if the
    // table was never created.
    if (f.isNone()) {
        if (any(sql::kPluTableExists, {}))
            exec(text(sql::kDeletePlu), {code});
        return;
    }
    // The table is created on the first stored row; OR REPLACE then overwrites the product's row
    // through its pro_id key.
    exec(text(sql::kPluTable));
    exec(text(sql::kSetPlu),
         {code, f.itemCode, f.weighMode, f.special, f.shelfDays, f.storeNo, f.department, f.ean13,
          f.tareGrams, f.labelNo, f.markdown, periodsText(f.periods), f.name2, f.name3});
}

QStringList favouriteCodes() {
    QStringList codes;
    // With no table, nothing has ever been pinned.
    if (!any(sql::kFavouriteTableExists, {}))
        return codes;
    QSqlQuery q = Catalogue::query(text(sql::kFavourites));
    while (q.next())
        codes.append(q.value(0).toString());
    return codes;
}

void setFavourite(const QString& code, bool pinned) {
    // Unpinning needs no table; pinning creates it first.
    if (!pinned && !any(sql::kFavouriteTableExists, {}))
        return;
    exec(text(sql::kFavouriteTable));
    exec(text(pinned ? sql::kPinFavourite : sql::kUnpinFavourite), {code});
}

void moveFavourite(const QString& code, int step) {
    QStringList codes = favouriteCodes();
    const qsizetype at = codes.indexOf(code);
    const qsizetype to = at + step;
    // A code that is not pinned, or a step past either end, changes nothing: with A, B, C, moving
    // C by -1 gives A, C, B, while moving it by +1 does nothing.
    if (at < 0 || to < 0 || to >= codes.size())
        return;
    codes.move(at, to);
    // The order is written whole, numbered afresh, in the caller's transaction if there is one.
    for (qsizetype i = 0; i < codes.size(); ++i)
        exec(text(sql::kSetFavouritePosition), {qint64(i + 1), codes[i]});
}

void deleteAllPluFields() {
    // Does nothing when pro_plu was never created.
    if (any(sql::kPluTableExists, {}))
        exec(text(sql::kDeleteAllPlu));
}

} // namespace Catalogue
