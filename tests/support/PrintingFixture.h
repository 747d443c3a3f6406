/*
 * LabelStation builds a temporary station holding one product sold by weight and one sold by
 * count, inserted in its constructor. Its helpers put the label template under kavrix(), either
 * copied from the source tree or written from given bytes. ean13CheckDigit gives tests the
 * expected last digit of a scanned code.
 */
#pragma once

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QString>

// A station with one weighed product, one counted product and the shipped label template.
struct LabelStation {
    testsupport::TempStation station;

    LabelStation() {
        station.sql(QStringLiteral(
            "insert into pro_info (pro_id, pro_name, pym, cls_id, sale_price, pro_unit) values "
            "('123', '苹果', 'PG', '0001', 12.8, 'kg');"
            "insert into pro_info (pro_id, pro_name, pym, cls_id, sale_price, pro_unit) values "
            "('456', '面包', 'MB', '0001', 4.8, '个');"));
    }
    // The path ends with "/" so the file name is appended directly.
    QString templateDir() const { return station.kavrix() + QStringLiteral("打印格式/"); }
    QString templatePath() const { return templateDir() + QStringLiteral("预包装.fr3"); }
    // Copies the template every installation gets.
    void installDefaultTemplate() const {
        QDir().mkpath(templateDir());
        // QFile::copy does not overwrite an existing file, so the old template is removed first.
        QFile::remove(templatePath());
        QFile::copy(testsupport::sourceDir() + QStringLiteral("/data/打印格式/预包装.fr3"), templatePath());
        // Makes the copy readable and writable by its owner, whatever the source file's
        // permissions.
        QFile::setPermissions(templatePath(), QFile::ReadOwner | QFile::WriteOwner);
    }
    void writeTemplate(const QByteArray& bytes) const {
        QDir().mkpath(templateDir());
        QFile f(templatePath());
        // WriteOnly truncates any earlier template; the file closes when f goes out of scope.
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
};

// The EAN-13 check digit of twelve digits.
inline int ean13CheckDigit(const QString& twelve) {
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += twelve[i].digitValue() * (i % 2 == 0 ? 1 : 3);
    // The outer % 10 turns a sum that is a multiple of 10 into 0 rather than 10.
    return (10 - sum % 10) % 10;
}
