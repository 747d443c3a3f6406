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

using namespace Qt::StringLiterals;

namespace ProductStore {

QString classCodeOf(const QString& chooserText) {
    const QString t = chooserText.trimmed();
    const qsizetype dash = t.indexOf(u'-');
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
    if (!r)
        return false;
    out.code = r->code.trimmed();
    out.name = r->name.trimmed();
    out.clsText = r->classCode.trimmed() + u'-' + r->className.trimmed();
    out.price = r->salePrice().toGeneral();
    out.unit = r->unit.trimmed();
    out.order = r->order.trimmed();
    return true;
}

namespace {

SaveOutcome refuse(const QString& message, Field focus = Field::None) {
    return {false, message, focus, false};
}

// Removes code.png and code.jpg, except the file just written.
void removeOldFiles(const QString& folder, const QString& code, const QString& keep) {
    for (const char16_t* ext : {u".png", u".jpg"}) {
        const QString path = folder + code + QString::fromUtf16(ext);
        if (path != keep && QFileInfo::exists(path))
            QFile::remove(path);
    }
}

QString extensionOf(const QString& type) {
    return type.toLower();
}

// Stores the picture; returns the toast for a failure, empty when all went well.
QString storePicture(const QString& code, ProductPictures::Picture& picture, QString& source) {
    const QString folder = ProductPictures::folder();
    if (source.isEmpty()) {
        removeOldFiles(folder, code, {});
        return {};
    }
    if (fIsUrl(source)) {
        const QString tmp = folder + QString::fromUtf16(ProductPictures::kDownloadTemp);
        QString status;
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
        removeOldFiles(folder, code, target);
        picture = std::move(downloaded);
        source = target;
        return {};
    }
    // A picture from a file belongs to the code being saved, whatever file name was current when
    // it was picked: a code typed or corrected afterwards must not send it to another product.
    QString ext = picture.type.isEmpty() ? QFileInfo(source).suffix().toLower() : extensionOf(picture.type);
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

    try {
        Catalogue::Operation op;
        Catalogue::inTransaction([&] {
            // The lists show the catalogue in the order of its rows: an edited product keeps its
            // place in them, in the back office and on the sales screen alike.
            ProductRow row{code, name, pym, f.clsCode, f.price, f.unit, f.order, nowText()};
            row.rowId = Catalogue::productRowId(code);
            Catalogue::deleteProduct(code);
            Catalogue::addProduct(row);
        });
    } catch (const CatalogueError& e) {
        return refuse(e.message());
    }
    const QString pictureError = storePicture(code, picture, source);
    const QString codeWarning = barcodeWarning(code);
    QString message = pictureError.isEmpty() ? u"保存成功"_s : pictureError;
    if (!codeWarning.isEmpty())
        message += u"；"_s + codeWarning;
    return {true, message, Field::None, !pictureError.isEmpty() || !codeWarning.isEmpty()};
}

QString barcodeWarning(const QString& codeIn) {
    const QString code = codeIn.trimmed();
    if (codeFitsBarcode(code))
        return {};
    bool digits = !code.isEmpty();
    for (QChar c : code)
        digits = digits && c >= u'0' && c <= u'9';
    return (digits ? u"商品编码超过%1位"_s.arg(kBarcodeProductDigits) : u"商品编码不全是数字"_s) +
           u"，称重标签无法打印此商品"_s;
}

QString removeProduct(const QString& code) {
    try {
        Catalogue::Operation op;
        Catalogue::deleteProduct(code.trimmed());
    } catch (const CatalogueError& e) {
        return e.message();
    }
    return {};
}

} // namespace ProductStore
