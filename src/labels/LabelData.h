#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// The label's data set (cdsFrData): a copy of a query result that templates see under their user
// name, normally the one product row.
struct LabelDataSet {
    QString userName = QStringLiteral("明细数据");
    QStringList fields;
    QList<QVariantList> rows;
    int recNo = 0; // the current row

    void clear() {
        fields.clear();
        rows.clear();
        recNo = 0;
    }
    int fieldIndex(const QString& name) const; // letter case ignored, -1 when absent
    // Text of a column of the current row; found false when there is no such column.
    QString text(const QString& field, bool* found = nullptr) const;
    QString textAt(int row, const QString& field, bool* found = nullptr) const;
};

// Everything an expression may read while a label is drawn.
struct LabelContext {
    const LabelDataSet* data = nullptr;
    // Report variables as the engine holds them: expressions, normally quoted string constants.
    QHash<QString, QString> variables;
    QDateTime now = QDateTime::currentDateTime();
    int row = 0; // the data row a master band is drawing
    // Another name the template gives the data set (its master band's binding), or empty.
    QString dataAlias;

    // Whether an expression's data set name means data: letter case does not count.
    bool isOurDataSet(const QString& name) const {
        const QString n = name.trimmed();
        return data && (n.compare(data->userName, Qt::CaseInsensitive) == 0 ||
                        (!dataAlias.isEmpty() && n.compare(dataAlias, Qt::CaseInsensitive) == 0));
    }
};
