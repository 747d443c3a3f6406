#pragma once

#include <QList>
#include <QString>

class DiskWriter;

// The service's own product list (code and name, in the order added), kept in products.json
// under the "api" folder and replaced atomically on every change.
class ServiceProducts {
public:
    struct Product {
        QString code;
        QString name;
        QString note; // the third text of 修改, kept as given
    };

    explicit ServiceProducts(QString path);
    // With a writer, a change is written and put in place at once and synced on the writer.
    void setWriter(DiskWriter* writer) { m_writer = writer; }
    bool load(QString* error);
    bool save(QString* error) const;

    const QList<Product>& all() const { return m_products; }
    const Product* find(const QString& code) const;
    // Adds or, when the code is known, renames; false (with a reason) when it could not be saved.
    bool put(const Product& product, QString* error);
    bool remove(const QString& code, QString* error);

private:
    QString m_path;
    QList<Product> m_products;
    DiskWriter* m_writer = nullptr;
};
