#pragma once

#include <QListWidget>
#include <QString>

// The class strip under the proposals (lsbBigCls): "更多结果" first, which holds the proposals
// beyond the first three, then the catalogue's classes of the first two levels.
class ClassStrip : public QListWidget {
    Q_OBJECT
public:
    explicit ClassStrip(QWidget* parent = nullptr);

    // Reads the classes again. With any class the first one is chosen and true returned; without
    // one nothing is chosen. A catalogue fault is told to the clerk.
    bool refill();
    // The class code an entry stands for; "0" for "更多结果".
    static QString classCode(const QListWidgetItem* item);
    static bool isMoreResults(const QListWidgetItem* item);
    // The entry of a class, or none.
    QListWidgetItem* findClass(const QString& code) const;
};
