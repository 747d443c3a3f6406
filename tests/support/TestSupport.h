#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

class QObject;

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << '"' << b.toStdString() << '"';
}

namespace testsupport {

// Keeps the desktop launcher inside the test's own folder.
class HomeInside {
public:
    explicit HomeInside(const QString& home) : m_old(qgetenv("HOME")) {
        qputenv("HOME", home.toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
    }
    ~HomeInside() { qputenv("HOME", m_old); }

private:
    QByteArray m_old;
};

// A station folder of the test's own: the program folder points at it, a KAVRIX tree with an
// empty catalogue (both tables) is laid out, and the settings in memory are cleared. Removed at
// the end of the test.
class TempStation {
public:
    explicit TempStation(bool withCatalogue = true);
    ~TempStation();
    QString root() const;    // ends with "/"
    QString kavrix() const;  // root + "KAVRIX/"
    QString dbPath() const;  // KAVRIX/Data/tarkelin.db
    QString iniPath() const; // KAVRIX/sys/tarkelin.ini
    // Runs statements straight on the file (its own connection), for arranging and checking.
    void sql(const QString& statements) const;
    QStringList rows(const QString& select) const; // each row's columns joined with "|"

private:
    QTemporaryDir m_dir;
};

// Records every toast shown while it lives.
class ToastRecorder {
public:
    ToastRecorder();
    ~ToastRecorder();
    QStringList texts() const;
    QStringList refusals() const; // those of texts() shown as refusals or warnings
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A small tmpfs mounted on a folder of the test's own, to meet a full disk for real. Mounting
// needs root (the tests run as root in CI); where it is refused, mounted() is false and why()
// says what to do, for GTEST_SKIP. Unmounted when it goes.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder, int kib = 256);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }
    // Takes every free byte with a file of its own; later writes meet "no space left".
    void fill();

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_why;
};

QString sourceDir(); // the project's source folder
QString sharedDir(); // the shared documents folder beside the project
QString binaryDir(); // the build folder

} // namespace testsupport
