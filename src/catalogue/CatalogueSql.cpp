/*
 * Builds the SQL text of each catalogue statement as a plain QString and runs nothing itself: the
 * caller executes what is returned. Text values go in as quoted literals through fQuoted, while
 * the few numbers (a code length, a rowid) go in through QString::number. The functions share no
 * state. The kept copy of the products depends on call order: drop the old copy, create it anew
 * from pro_info, and later append it back.
 */
#include "catalogue/CatalogueSql.h"

using namespace Qt::StringLiterals;

namespace CatalogueSql {

QString fQuoted(const QString& value) {
    QString v = value;
    // The engine ends a statement at a NUL: one inside a value would cut the statement short.
    v.remove(QChar(u'\0'));
    // Doubling each single quote keeps it inside the literal, so O'Neil becomes 'O''Neil'.
    v.replace(u'\'', u"''"_s);
    return u'\'' + v + u'\'';
}

QString classCodeExists(const QString& code) {
    return u"select cls_id from pro_cls_info where cls_id ="_s + fQuoted(code) + u" limit 1"_s;
}

QString addClass(const QString& code, const QString& name, const QString& parent, const QString& order,
                 const QString& time) {
    return u"insert into pro_cls_info(cls_id,cls_name,p_cls_id,asc_desc,chg_time) values ("_s +
           fQuoted(code) + u',' + fQuoted(name) + u',' + fQuoted(parent) + u',' + fQuoted(order) + u',' +
           fQuoted(time) + u')';
}

QString allClasses() {
    return u"select * from pro_cls_info  ORDER BY cls_id"_s;
}

QString highestCodeOfLength(int length) {
    // The cast makes the order numeric rather than textual: "0109" (109) sorts below "0201" (201),
    // so the latter is returned.
    return u"select cls_id from pro_cls_info where length(cls_id) = "_s + QString::number(length) +
           u" order by CAST(cls_id as INTEGER) desc limit 1"_s;
}

QString highestChild(const QString& parent) {
    // Only direct children match p_cls_id, so the highest of the class's own sub-classes comes
    // back, not a deeper descendant's.
    return u"select cls_id from pro_cls_info where p_cls_id = "_s + fQuoted(parent) +
           u" order by CAST(cls_id as INTEGER) desc limit 1"_s;
}

QString codeTaken(const QString& code) {
    return u"select cls_id from pro_cls_info where cls_id = "_s + fQuoted(code);
}

QString classNameTaken(const QString& name) {
    return u"select cls_id from pro_cls_info where cls_name = "_s + fQuoted(name);
}

QString renameClass(const QString& code, const QString& name, const QString& order, const QString& time) {
    return u"update pro_cls_info set cls_name="_s + fQuoted(name) + u",asc_desc="_s + fQuoted(order) +
           u",chg_time ="_s + fQuoted(time) + u" where cls_id ="_s + fQuoted(code);
}

QString classHasChildren(const QString& code) {
    return u"select  cls_id from pro_cls_info where p_cls_id ="_s + fQuoted(code) + u" limit 1"_s;
}

QString classHasProducts(const QString& code) {
    return u"select pro_id from pro_info where cls_id ="_s + fQuoted(code) + u" limit 1"_s;
}

QString deleteClass(const QString& code) {
    return u"DELETE FROM pro_cls_info WHERE cls_id ="_s + fQuoted(code);
}

QString classesOfFirstTwoLevels() {
    return u"select * from pro_cls_info where length(cls_id) <=4"_s;
}

QString deleteProduct(const QString& code) {
    return u"DELETE FROM pro_info WHERE pro_id = "_s + fQuoted(code);
}

QString addProduct(const QString& code, const QString& name, const QString& pym, const QString& cls,
                   const QString& price, const QString& unit, const QString& order, const QString& time,
                   qint64 rowId) {
    // With rowId 7 the statement begins "(rowid, pro_id, …) values (7,'…'". SQLite keeps rowid
    // unique, so the earlier row with that rowid must already be deleted.
    const QString at = rowId > 0 ? QString::number(rowId) + u',' : QString();
    return u"INSERT INTO pro_info ("_s + (rowId > 0 ? u"rowid, "_s : QString()) +
           u"pro_id, pro_name, pym, cls_id, sale_price,pro_unit, asc_desc, chg_time) values ("_s + at +
           fQuoted(code) + u',' + fQuoted(name) + u',' + fQuoted(pym) + u',' + fQuoted(cls) + u',' +
           fQuoted(price) + u',' + fQuoted(unit) + u',' + fQuoted(order) + u',' + fQuoted(time) + u')';
}

QString productRowId(const QString& code) {
    // An aggregate without GROUP BY always yields one row; min gives NULL when no product has the
    // code.
    return u"SELECT min(rowid) AS row_id FROM pro_info WHERE pro_id = "_s + fQuoted(code);
}

QString productsBySearch(const QString& text) {
    // The wildcards are added before quoting, so the text "a_b" becomes '%a_b%' and its "_"
    // matches any one character.
    const QString pattern = fQuoted(u'%' + text + u'%');
    return u"select * from pro_info where 1=1"_s + u" and (pro_id like "_s + pattern + u" or pym like "_s +
           pattern + u" or pro_name like "_s + pattern + u')';
}

QString productsByClass(const QString& clsCode) {
    // Codes grow two characters per level, so '01%' matches class "01" and every class beneath it,
    // such as "0101" and "010203".
    return u"select * from pro_info where 1=1"_s + u" and cls_id like "_s + fQuoted(clsCode + u'%');
}

QString productWithClassName(const QString& code) {
    // The LEFT JOIN still returns a product whose class row is missing, with cls_name NULL.
    return u"select A.*,B.cls_name from pro_info A LEFT JOIN pro_cls_info B on B.cls_id = A.cls_id where A.pro_id ="_s +
           fQuoted(code) + u" limit 1"_s;
}

QString deleteAllProducts() {
    return u"DELETE FROM pro_info"_s;
}

QString dropProductsBeforeDownload() {
    return u"DROP TABLE IF EXISTS pro_info_before_download"_s;
}

QString keepProductsBeforeDownload() {
    // CREATE TABLE AS fails if the table exists, which is why the drop must run first. ORDER BY
    // rowid makes the copy's own rowids follow the original order.
    return u"CREATE TABLE pro_info_before_download AS SELECT * FROM pro_info ORDER BY rowid"_s;
}

QString productsBeforeDownloadExist() {
    return u"select name from sqlite_master where type = 'table' and name = 'pro_info_before_download'"_s;
}

QString restoreProductsBeforeDownload() {
    // The rows are appended and get fresh rowids, in their old order. SELECT * relies on both
    // tables having the same columns in the same order.
    return u"INSERT INTO pro_info SELECT * FROM pro_info_before_download ORDER BY rowid"_s;
}

QString productForSale(const QString& code) {
    return u"select pro_id,pro_name,sale_price,cls_id,pro_unit from pro_info where pro_id="_s +
           fQuoted(code) + u" limit 1"_s;
}

QString firstProductCode() {
    // Rows whose code is NULL, empty or only blanks are skipped. With no ORDER BY, the first row
    // is whichever the table scan reaches first.
    return u"select pro_id from pro_info where trim(ifnull(pro_id, '')) <> '' limit 1"_s;
}

QString productForLabel(const QString& code) {
    return u"select * from pro_info where pro_id="_s + fQuoted(code);
}

} // namespace CatalogueSql
