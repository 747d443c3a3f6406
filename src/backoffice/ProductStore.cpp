/*
 * Reads and writes catalogue products for the product page and turns its text fields into stored
 * values. Each catalogue access opens a Catalogue::Operation for its scope. Writes run in
 * Catalogue::inTransaction, and a CatalogueError becomes message text. save checks every field,
 * the PLU texts included, before writing anything. It then replaces the product row and its PLU
 * fields in one transaction and stores the picture afterwards, so a picture failure still reports
 * the product as saved.
 */
#include "backoffice/ProductStore.h"

#include "base/AppFolder.h"
#include "base/DateText.h"
#include "base/Fixed.h"
#include "base/Http.h"
#include "base/SaleMath.h"
#include "base/TextHelpers.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/Pym.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace ProductStore {

QString classCodeOf(const QString& chooserText) {
    const QString t = chooserText.trimmed();
    const qsizetype dash = t.indexOf(u'-');
    // The chooser shows code-dash-name, and the code is the part before the first dash: " 0102 -
    // Fruit" gives "0102", and text without a dash gives empty.
    return dash < 0 ? QString() : t.left(dash).trimmed();
}

QList<ListRow> loadList(const QString& searchText, const QString& clsCode) {
    Catalogue::Operation op;
    const QString search = searchText.trimmed();
    // A class of ten thousand products is listed after every save.
    const QList<ProductRow> rows =
        search.isEmpty() ? Catalogue::productsByClass(clsCode) : Catalogue::productsBySearch(search);
    QList<ListRow> out;
    out.reserve(rows.size());
    QHash<QString, QString> priceTexts; // shops use few distinct prices
    for (const ProductRow& r : rows) {
        const QString raw = r.salePriceText.trimmed();
        auto it = priceTexts.constFind(raw);
        if (it == priceTexts.constEnd())
            it = priceTexts.insert(raw, moneyText(Fixed::fromText(raw)));
        out.append({r.code.trimmed(), r.name.trimmed(), *it + u'/' + r.unit.trimmed()});
    }
    return out;
}

bool loadProduct(const QString& code, Product& out) {
    Catalogue::Operation op;
    const std::optional<ProductRow> r = Catalogue::product(code);
    // out is left untouched when the code is not found.
    if (!r)
        return false;
    out.code = r->code.trimmed();
    out.name = r->name.trimmed();
    // Rebuilt in the same code-dash-name form that classCodeOf takes apart.
    out.clsText = r->classCode.trimmed() + u'-' + r->className.trimmed();
    out.price = r->salePrice().toGeneral();
    out.unit = r->unit.trimmed();
    out.order = r->order.trimmed();
    // A product with no stored PLU fields gets default ones.
    out.plu = Catalogue::pluFields(r->code).value_or(PluFields{});
    return true;
}

PluFields loadPluFields(const QString& code) {
    Catalogue::Operation op;
    return Catalogue::pluFields(code.trimmed()).value_or(PluFields{});
}

QString periodText(const MarkdownPeriod& p) {
    // All three zero means no period and shows as an empty field; otherwise {17, 20, 30} gives
    // "17-20 30%", the form readPluEdit reads back.
    if (p.startHour == 0 && p.endHour == 0 && p.percent == 0)
        return {};
    return u"%1-%2 %3%"_s.arg(p.startHour).arg(p.endHour).arg(p.percent);
}

PluEdit pluEditOf(const PluFields& f) {
    PluEdit e;
    e.itemCode = f.itemCode;
    // A zero is no value: the fields stay empty rather than filled with noughts.
    const auto number = [](int n) { return n == 0 ? QString() : QString::number(n); };
    e.tareGrams = number(f.tareGrams);
    e.shelfDays = number(f.shelfDays);
    e.labelNo = number(f.labelNo);
    e.markdown = f.markdown;
    for (size_t i = 0; i < f.periods.size(); ++i)
        e.periods[i] = periodText(f.periods[i]);
    e.name2 = f.name2;
    e.name3 = f.name3;
    return e;
}

namespace {

bool allDigits(const QString& t) {
    for (QChar c : t)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// A whole number of 0..max typed in a field; empty is 0.
std::optional<int> wholeNumber(const QString& text, int max) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    // More than 9 digits is refused before toInt, so the int cannot overflow. allDigits refuses
    // signs and inner spaces, while leading zeros pass: "007" gives 7.
    if (!allDigits(t) || t.size() > 9)
        return std::nullopt;
    const int n = t.toInt();
    return n <= max ? std::optional<int>(n) : std::nullopt;
}

} // namespace

std::optional<int> labelNoOf(const QString& text) {
    // Accepts 0..99; empty text counts as 0.
    return wholeNumber(text, 99);
}

QString labelNoRefusal() {
    return u"标签号应为 0-99 的整数（0 为预包装）"_s;
}

QString labelTemplateName(int labelNo) {
    // Label 0 gets the default template's name, the file that labelTemplateToDesign copies for new
    // numbers; 12 gives 12.fr3.
    return labelNo > 0 ? QString::number(labelNo) : u"预包装"_s;
}

QString labelTemplatePath(int labelNo) {
    return fGetAppPath(u"KAVRIX/打印格式"_s) + labelTemplateName(labelNo) + u".fr3"_s;
}

LabelTemplateFile labelTemplateToDesign(int labelNo) {
    LabelTemplateFile out;
    const QString path = labelTemplatePath(labelNo);
    // An existing template is returned as it is, with created left false.
    if (QFileInfo::exists(path)) {
        out.path = path;
        return out;
    }
    const QString standard = labelTemplatePath(0);
    // Without the default there is nothing to copy, so only error is set and path stays empty.
    if (!QFileInfo::exists(standard)) {
        out.error = u"未找到文件："_s + standard;
        return out;
    }
    // A new label number starts from the shop's own default label, not from a blank page.
    QFile source(standard);
    if (!source.copy(path)) {
        out.error = u"无法新建标签格式 %1：%2"_s.arg(path, source.errorString());
        return out;
    }
    // The copy keeps the default's permissions; the designer must be able to save it.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
    out.path = path;
    out.created = true;
    return out;
}

std::optional<PluFields> readPluEdit(const PluEdit& e, const PluFields& base, SaveOutcome* refusal) {
    // Only the first failing field is reported; with a null refusal, the caller just gets nullopt.
    const auto refuse = [refusal](Field field, const QString& message, int period = -1) {
        if (refusal) {
            *refusal = {false, message, field, period, false};
        }
        return std::nullopt;
    };
    // Starting from base keeps every PLU field this page does not edit.
    PluFields f = base;
    const QString itemCode = e.itemCode.trimmed();
    // Empty text passes here, since allDigits is true for it.
    if (!allDigits(itemCode) || itemCode.size() > 7)
        return refuse(Field::ItemCode, u"商品代码只能是数字，最多 7 位"_s);
    // All noughts is no item code, as a download reads it.
    f.itemCode = itemCode.count(u'0') == itemCode.size() ? QString() : itemCode;
    const std::optional<int> tare = wholeNumber(e.tareGrams, 99999);
    if (!tare)
        return refuse(Field::Tare, u"皮重应为 0-99999 克的整数"_s);
    f.tareGrams = *tare;
    const std::optional<int> shelf = wholeNumber(e.shelfDays, 999);
    if (!shelf)
        return refuse(Field::ShelfDays, u"保质期应为 0-999 天的整数"_s);
    f.shelfDays = *shelf;
    const std::optional<int> label = labelNoOf(e.labelNo);
    if (!label)
        return refuse(Field::LabelNo, labelNoRefusal());
    f.labelNo = *label;
    // A markdown value out of range falls back to NoMarkdown rather than being refused.
    f.markdown = e.markdown >= PluFields::NoMarkdown && e.markdown <= PluFields::TimedChangeable
                     ? e.markdown
                     : int(PluFields::NoMarkdown);
    // "17-20 30%": from 17 o'clock to 20 o'clock, 30 percent off; the percent sign may be left out.
    static const QRegularExpression periodPattern(
        uR"(^([0-9]{1,4})\s*[-－~～至]\s*([0-9]{1,4})\s+([0-9]{1,4})\s*[%％]?$)"_s);
    for (int i = 0; i < 4; ++i) {
        const QString t = e.periods[size_t(i)].trimmed();
        if (t.isEmpty()) {
            f.periods[size_t(i)] = {};
            continue;
        }
        const QRegularExpressionMatch m = periodPattern.match(t);
        if (!m.hasMatch())
            return refuse(Field::Period, u"打折时段%1应写成“开始时-结束时 折扣%”，如 17-20 30%"_s.arg(i + 1),
                          i);
        const MarkdownPeriod p{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
        // The pattern allows four digits each, so "17-25 30" matches and gets this hour message
        // instead of the format message.
        if (p.startHour > 24 || p.endHour > 24)
            return refuse(Field::Period, u"打折时段%1的时刻应为 0-24 点"_s.arg(i + 1), i);
        if (p.percent > 99)
            return refuse(Field::Period, u"打折时段%1的折扣应为 0-99%"_s.arg(i + 1), i);
        f.periods[size_t(i)] = p;
    }
    if (hasControlChar(e.name2))
        return refuse(Field::Name2, u"名称2不能包含控制字符"_s);
    if (hasControlChar(e.name3))
        return refuse(Field::Name3, u"名称3不能包含控制字符"_s);
    // The second and third names are stored untrimmed.
    f.name2 = e.name2;
    f.name3 = e.name3;
    return f;
}

namespace {

// A refusal here never names a period, and its last flag is false.
SaveOutcome refuse(const QString& message, Field focus = Field::None) {
    return {false, message, focus, -1, false};
}

// Removes code.png and code.jpg, except the file just written.
void removeOldFiles(const QString& folder, const QString& code, const QString& keep) {
    for (const char16_t* ext : {u".png", u".jpg"}) {
        const QString path = folder + code + QString::fromUtf16(ext);
        if (path != keep && QFileInfo::exists(path))
            QFile::remove(path);
    }
}

// Type names map to extensions by lowercasing: JPG gives jpg, PNG gives png.
QString extensionOf(const QString& type) {
    return type.toLower();
}

// Stores the picture; returns the toast for a failure, empty when all went well.
QString storePicture(const QString& code, ProductPictures::Picture& picture, QString& source) {
    const QString folder = ProductPictures::folder();
    // An empty source means the picture was cleared, so both code files are deleted.
    if (source.isEmpty()) {
        removeOldFiles(folder, code, {});
        return {};
    }
    if (fIsUrl(source)) {
        const QString tmp = folder + QString::fromUtf16(ProductPictures::kDownloadTemp);
        QString status;
        // The download goes to a fixed temporary name in the folder and is reloaded to learn its
        // real type, so the target extension follows the content, not the address.
        pHttpGetFile(source, tmp, status);
        if (status != QString::fromUtf16(kSucess))
            return u"保存成功，图片下载失败："_s + status;
        ProductPictures::Picture downloaded;
        if (!ProductPictures::load(tmp, downloaded))
            return u"保存成功，图片下载失败："_s + u"下载的文件不是 JPG 或 PNG 图片"_s;
        const QString target = folder + code + u'.' + extensionOf(downloaded.type);
        const QString error = ProductPictures::writePicture(downloaded, target);
        if (!error.isEmpty())
            return u"保存成功，图片保存失败："_s + error;
        // Old files are removed only after the new one is written, so a failed write keeps the
        // previous picture.
        removeOldFiles(folder, code, target);
        picture = std::move(downloaded);
        // picture and source now point at the product's own stored file.
        source = target;
        return {};
    }
    // A picture from a file belongs to the code being saved, whatever file name was current when
    // it was picked: a code typed or corrected afterwards must not send it to another product.
    QString ext = picture.type.isEmpty() ? QFileInfo(source).suffix().toLower() : extensionOf(picture.type);
    // Any other suffix, such as a .bmp source with no known type, is written as PNG.
    if (ext != u"png"_s && ext != u"jpg"_s)
        ext = u"png"_s;
    const QString target = folder + code + u'.' + ext;
    const QString error = ProductPictures::writePicture(picture, target);
    if (!error.isEmpty())
        return u"保存成功，图片保存失败："_s + error;
    removeOldFiles(folder, code, target);
    source = target;
    return {};
}

} // namespace

SaveOutcome save(const Fields& f, ProductPictures::Picture& picture, QString& source) {
    // A class code shorter than four characters counts as no class chosen.
    if (f.clsCode.size() < 4)
        return refuse(u"请选择商品所属分类"_s);
    const QString code = f.code.trimmed();
    if (code.isEmpty())
        return refuse(u"条码不能为空"_s, Field::Code);
    // The code names the product's picture file; it must not lead out of the picture folder.
    if (!ProductPictures::isPlainFileName(code))
        return refuse(u"条码不能包含 / 或 \\"_s, Field::Code);
    if (hasControlChar(code))
        return refuse(u"条码不能包含控制字符"_s, Field::Code);
    const QString name = f.name.trimmed();
    if (name.isEmpty())
        return refuse(u"品名不能为空"_s, Field::Name);
    if (hasControlChar(name))
        return refuse(u"品名不能包含控制字符"_s, Field::Name);
    const QString pym = pymOfName(name);
    if (f.price.trimmed().isEmpty())
        return refuse(u"售价不能为空"_s, Field::Price);
    if (f.order.trimmed().isEmpty())
        return refuse(u"排序不能为空"_s, Field::Order);
    if (hasControlChar(f.price))
        return refuse(u"售价不能包含控制字符"_s, Field::Price);
    if (hasControlChar(f.order))
        return refuse(u"排序不能包含控制字符"_s, Field::Order);
    if (hasControlChar(f.unit))
        return refuse(u"单位不能包含控制字符"_s);
    SaveOutcome pluRefusal;
    // The PLU texts are checked against default fields first, so a bad entry stops the save before
    // the catalogue is touched; the merge with stored fields happens inside the transaction.
    if (!readPluEdit(f.plu, PluFields{}, &pluRefusal))
        return pluRefusal;

    try {
        Catalogue::Operation op;
        Catalogue::inTransaction([&] {
            // The lists show the catalogue in the order of its rows: an edited product keeps its
            // place in them, in the back office and on the sales screen alike.
            ProductRow row{code, name, pym, f.clsCode, f.price, f.unit, f.order, nowText()};
            // The existing row id is read before the delete, so the re-added row can take the same
            // place.
            row.rowId = Catalogue::productRowId(code);
            Catalogue::deleteProduct(code);
            Catalogue::addProduct(row);
            // What the page does not edit is what the last download sent for this code; a code
            // typed anew starts without any of it.
            const PluFields stored = Catalogue::pluFields(code).value_or(PluFields{});
            // These texts already passed readPluEdit above, and its checks do not depend on base,
            // so this call yields a value.
            Catalogue::setPluFields(code, *readPluEdit(f.plu, stored, nullptr));
        });
    } catch (const CatalogueError& e) {
        // A catalogue error refuses the save before the picture is touched.
        return refuse(e.message());
    }
    // The picture and the barcode check run only after a successful write; their problems become
    // warnings, not refusals.
    const QString pictureError = storePicture(code, picture, source);
    const QString codeWarning = barcodeWarning(code);
    QString message = pictureError.isEmpty() ? u"保存成功"_s : pictureError;
    if (!codeWarning.isEmpty())
        message += u"；"_s + codeWarning;
    // ok stays true, and the last member is true whenever the message carries a picture or barcode
    // warning.
    return {true, message, Field::None, -1, !pictureError.isEmpty() || !codeWarning.isEmpty()};
}

QString barcodeWarning(const QString& codeIn) {
    const QString code = codeIn.trimmed();
    // A code that codeFitsBarcode accepts gets no warning. Otherwise the text says whether the
    // code is all digits but too long, or not all digits; an empty code counts as not all digits.
    if (codeFitsBarcode(code))
        return {};
    bool digits = !code.isEmpty();
    for (QChar c : code)
        digits = digits && c >= u'0' && c <= u'9';
    return (digits ? u"商品编码超过%1位"_s.arg(kBarcodeProductDigits) : u"商品编码不全是数字"_s) +
           u"，称重标签无法打印此商品"_s;
}

namespace {
// One write of the catalogue in a transaction of its own; the engine's error, empty when done.
template <class Write> QString writeCatalogue(Write write) {
    try {
        Catalogue::Operation op;
        Catalogue::inTransaction(write);
    } catch (const CatalogueError& e) {
        return e.message();
    }
    return {};
}
} // namespace

QString removeProduct(const QString& code) {
    return writeCatalogue([&] {
        Catalogue::deleteProduct(code.trimmed());
        // Removing a product also clears its PLU fields and unpins it, in the same transaction.
        Catalogue::setPluFields(code.trimmed(), PluFields{});
        Catalogue::setFavourite(code.trimmed(), false);
    });
}

int favouritePlace(const QString& code) {
    try {
        Catalogue::Operation op;
        // The place is 1-based; indexOf gives -1 for an unpinned code, so 0 means not a favourite,
        // and a catalogue error gives 0 too.
        return int(Catalogue::favouriteCodes().indexOf(code.trimmed()) + 1);
    } catch (const CatalogueError&) {
        return 0;
    }
}

QString setFavourite(const QString& code, bool pinned) {
    return writeCatalogue([&] { Catalogue::setFavourite(code.trimmed(), pinned); });
}

QString moveFavourite(const QString& code, int step) {
    return writeCatalogue([&] { Catalogue::moveFavourite(code.trimmed(), step); });
}

} // namespace ProductStore
