#pragma once

#include "backoffice/ProductPictures.h"
#include "catalogue/CatalogueRows.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

// The product page's catalogue work without widgets: listing, reading one product, saving it
// with its picture and its label-scale fields, deleting it.
namespace ProductStore {

struct ListRow {
    QString code;
    QString name;
    QString detail; // the price as money (moneyText) + "/" + unit, e.g. 20.00/个
};

// The class code of the chooser's text "code-name": the part before the first "-", trimmed;
// empty without a "-".
QString classCodeOf(const QString& chooserText);

// The products matching the search text (code, initials or name), or with an empty search text
// those of the class and its sub-classes. Throws CatalogueError.
QList<ListRow> loadList(const QString& searchText, const QString& clsCode);

struct Product {
    QString code;
    QString name;
    QString clsText; // cls_id + "-" + cls_name
    QString price;   // plain form, e.g. 12.5
    QString unit;
    QString order;
    PluFields plu; // none when the product has no label-scale fields
};
// False when no product has the code. Throws CatalogueError.
bool loadProduct(const QString& code, Product& out);

// The label-scale fields of a product as stored; none when it has none. Throws CatalogueError.
PluFields loadPluFields(const QString& code);

// The label-scale fields the clerk edits, as typed. An empty number is 0.
struct PluEdit {
    QString itemCode;  // 商品代码: digits, up to seven
    QString tareGrams; // 0-99999
    QString shelfDays; // 0-999
    QString labelNo;   // 0-99
    int markdown = PluFields::NoMarkdown;
    std::array<QString, 4> periods; // "17-20 30%"; empty for none
    QString name2, name3;           // stored as typed
};
// The edit of stored fields, as the page shows them.
PluEdit pluEditOf(const PluFields& fields);
// A markdown period as the page shows it: "17-20 30%", empty when all of it is 0.
QString periodText(const MarkdownPeriod& period);

// The label number typed (empty is 0); nullopt when it is not a whole number of 0-99.
std::optional<int> labelNoOf(const QString& text);
// What the clerk is told about such a label number.
QString labelNoRefusal();

// The label template file of a label number: KAVRIX/打印格式/<n>.fr3, 预包装.fr3 for 0.
QString labelTemplateName(int labelNo);
QString labelTemplatePath(int labelNo);
// The template file of the label number, made as a copy of 预包装.fr3 when the shop has none
// yet: its path, whether it was just made, or the error (path empty).
struct LabelTemplateFile {
    QString path;
    bool created = false;
    QString error;
};
LabelTemplateFile labelTemplateToDesign(int labelNo);

struct Fields {
    QString clsCode;
    QString code;
    QString name;
    QString price; // stored as typed
    QString unit;  // stored as typed
    QString order; // stored as typed
    PluEdit plu;
};

enum class Field { None, Code, Name, Price, Order, ItemCode, Tare, ShelfDays, LabelNo, Period, Name2, Name3 };

struct SaveOutcome {
    bool rowSaved = false;
    QString message;
    Field focus = Field::None;
    int period = -1;      // with Field::Period: which one (0-3)
    bool warning = false; // saved, but the clerk must know something (the picture, the code)
};

// What the clerk is told when a product's code cannot go into the in-store barcode (more than
// kBarcodeProductDigits digits, leading zeros counted, or not digits at all): the product is
// saved, since a point-of-sale download may carry such codes, but the scale cannot label it.
// Empty when the code fits.
QString barcodeWarning(const QString& code);

// Reads the edited label-scale fields over base: nullopt and *refusal set when one of them is
// not right (focus names it).
std::optional<PluFields> readPluEdit(const PluEdit& edit, const PluFields& base, SaveOutcome* refusal);

// Checks the fields, replaces the row in its place (delete and insert of the same row in one
// transaction, so a failed insert keeps the old row) together with its label-scale fields, then
// stores the picture. The fields the page does not edit (weighing mode, the goods' own code,
// department, store and special fields) stay as the catalogue holds them for the code. A cloud picture is
// downloaded first; the old files are replaced only by a valid new picture. picture and source are updated to
// what was stored.
SaveOutcome save(const Fields& fields, ProductPictures::Picture& picture, QString& source);

// Deletes the product row and its label-scale fields; empty on success, otherwise the error.
// Picture files stay.
QString removeProduct(const QString& code);

// 常用, the sales screen's first class: the product's place among the owner's pins (1 is the
// first; 0 not pinned), pinning (a new pin goes last) and moving one place (-1 earlier, +1 later).
// The writes return the catalogue's error, empty when done.
int favouritePlace(const QString& code);
QString setFavourite(const QString& code, bool pinned);
QString moveFavourite(const QString& code, int step);

} // namespace ProductStore
