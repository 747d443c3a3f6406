#pragma once

#include <QString>
#include <QTemporaryDir>

// A throw-away station for the figures and the pictures: a KAVRIX tree with a catalogue of the
// given number of products (class 0001 and below) and, when asked, one picture per product name.
class BenchStation {
public:
    BenchStation(int products, bool withPictures);
    ~BenchStation();
    QString root() const { return m_dir.path() + u'/'; }

private:
    QTemporaryDir m_dir;
};
