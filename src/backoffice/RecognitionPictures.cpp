/*
 * Builds the recognition service's picture index. It walks the catalogue's products and keeps each
 * one that has a code, lies outside class 0002 and has a picture other than the default. It writes
 * them as compact JSON to the given path through a save file. A catalogue error stops the walk
 * before any write and is returned as the message; an empty result means success.
 */
#include "backoffice/RecognitionPictures.h"

#include "backoffice/ProductPictures.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace RecognitionPictures {

QString writeIndex(const QString& path) {
    QJsonArray list;
    try {
        Catalogue::Operation op;
        // The default picture's absolute path, compared with each product's picture so that
        // products showing only the default are left out.
        const QString fallback =
            QFileInfo(ProductPictures::folder() + QString::fromUtf16(ProductPictures::kDefaultPicture))
                .absoluteFilePath();
        for (const ProductRow& r : Catalogue::productsByClass({})) {
            const QString code = r.code.trimmed();
            if (code.isEmpty() || r.classCode.trimmed() == u"0002"_s)
                continue;
            // Both sides of the comparison go through absoluteFilePath, so relative and absolute
            // forms of one file still match.
            const QString picture = ProductPictures::listPicture(code, r.name.trimmed());
            if (picture.isEmpty() || QFileInfo(picture).absoluteFilePath() == fallback)
                continue; // the default picture shows no product
            list.append(QJsonObject{{u"code"_s, code},
                                    {u"name"_s, r.name.trimmed()},
                                    {u"picture"_s, QFileInfo(picture).absoluteFilePath()}});
        }
    } catch (const CatalogueError& e) {
        return e.message();
    }
    // The target's folder is made first. QSaveFile writes to a temporary file and replaces path
    // only on commit, so a failed write leaves any earlier index untouched.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    const QByteArray bytes = QJsonDocument(QJsonObject{{u"pictures"_s, list}}).toJson(QJsonDocument::Compact);
    // A short write counts as a failure too; without commit the temporary file is discarded.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return u"cannot write "_s + path + u": "_s + file.errorString();
    return {};
}

} // namespace RecognitionPictures
