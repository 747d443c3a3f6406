/*
 * Keeps the product list as an ordered in-memory list mirrored to a JSON array file. load fills
 * the list from the file, and put and remove change it and then save. When the save fails, they
 * put the previous list back, so memory never runs ahead of disk. save either writes a temporary
 * file, renames it into place and leaves the fsync to the DiskWriter, or, with no writer, goes
 * through QSaveFile synced before commit.
 */
#include "oculon/ServiceProducts.h"

#include "oculon/DiskWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

ServiceProducts::ServiceProducts(QString path) : m_path(std::move(path)) {}

bool ServiceProducts::load(QString* error) {
    m_products.clear();
    QFile file(m_path);
    // A missing file is a first start: the list stays empty and loading succeeds.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"cannot read "_s + m_path + u": "_s + file.errorString();
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (!doc.isArray()) {
        *error = m_path + u" is not a product list: "_s + parse.errorString();
        return false;
    }
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        const QString code = o.value(u"code"_s).toString();
        // Entries without a code are dropped. For a repeated code the first entry wins, so codes
        // stay unique in the list.
        if (!code.isEmpty() && !find(code))
            m_products.append({code, o.value(u"name"_s).toString(), o.value(u"note"_s).toString()});
    }
    return true;
}

bool ServiceProducts::save(QString* error) const {
    QJsonArray list;
    for (const Product& p : m_products) {
        QJsonObject o{{u"code"_s, p.code}, {u"name"_s, p.name}};
        // An empty note is left out; load reads a missing note back as an empty string, so the
        // list round-trips.
        if (!p.note.isEmpty())
            o.insert(u"note"_s, p.note);
        list.append(o);
    }
    const QByteArray bytes = QJsonDocument(list).toJson(QJsonDocument::Indented);
    if (m_writer) {
        // Written and put in place at once (a killed service loses nothing), synced on the writer.
        const QString temp = m_path + u".new"_s;
        QFile file(temp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
            !file.flush()) {
            *error = u"cannot write "_s + temp + u": "_s + file.errorString();
            return false;
        }
        file.close();
        // rename replaces the old file in one step, so a reader sees either the whole old list or
        // the whole new one.
        if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(m_path).constData()) != 0) {
            *error = u"cannot replace "_s + m_path;
            return false;
        }
        // Syncing the directory as well makes the rename itself durable. Both syncs run later on
        // the writer, and their failures are not reported to the caller.
        m_writer->post([path = m_path] {
            for (const QString& name : {path, QFileInfo(path).absolutePath()}) {
                const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY);
                if (fd >= 0) {
                    ::fsync(fd);
                    ::close(fd);
                }
            }
        });
        return true;
    }
    QSaveFile file(m_path);
    // The fsync comes before commit so the data is on disk before QSaveFile renames it over the
    // old file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        ::fsync(file.handle()) != 0 || !file.commit()) {
        *error = u"cannot write "_s + m_path + u": "_s + file.errorString();
        return false;
    }
    return true;
}

const ServiceProducts::Product* ServiceProducts::find(const QString& code) const {
    for (const Product& p : m_products)
        if (p.code == code)
            return &p;
    return nullptr;
}

bool ServiceProducts::put(const Product& product, QString* error) {
    // The copy is what a failed save restores.
    const QList<Product> before = m_products;
    bool known = false;
    // Because load keeps codes unique, at most one entry matches and is replaced in place, keeping
    // its position.
    for (Product& p : m_products)
        if (p.code == product.code) {
            p = product;
            known = true;
        }
    if (!known)
        m_products.append(product);
    if (!save(error)) {
        m_products = before;
        return false;
    }
    return true;
}

bool ServiceProducts::remove(const QString& code, QString* error) {
    const QList<Product> before = m_products;
    // An unknown code removes nothing, but the unchanged list is still saved.
    m_products.removeIf([&](const Product& p) { return p.code == code; });
    if (!save(error)) {
        m_products = before;
        return false;
    }
    return true;
}
