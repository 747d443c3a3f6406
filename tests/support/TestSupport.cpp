/*
 * Builds the throwaway surroundings the tests run in: a temporary station tree with an optional
 * empty catalogue, SQL run straight on that catalogue file, a recorder of shown toasts, a small
 * tmpfs that can be filled, and folders read from the environment. Each helper undoes in its
 * destructor what its constructor set up. TempStation closes the catalogue in its destructor body,
 * before its QTemporaryDir member removes the tree.
 */
#include "support/TestSupport.h"

#include "base/AppFolder.h"
#include "base/Messages.h"
#include "base/uGlobal.h"
#if !defined(TK_TEST_CORE) && !defined(TK_TEST_GUI)
#define TK_TEST_CATALOGUE
#include "catalogue/Catalogue.h"
#include "catalogue/Install.h"
#endif

#include <QDir>
#include <QFile>
#ifdef TK_TEST_CATALOGUE
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#endif
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace testsupport {

TempStation::TempStation(bool withCatalogue) {
#ifdef TK_TEST_CATALOGUE
    // Any path left by an earlier station is dropped before the settings are cleared and the
    // folder is repointed, and it is set again only once the new file exists.
    Catalogue::setDatabasePath({});
#endif
    uGlobal::clear();
    setAppFolder(m_dir.path());
    QDir().mkpath(kavrix() + u"sys"_s);
    QDir().mkpath(kavrix() + u"Data"_s);
    if (withCatalogue) {
#ifdef TK_TEST_CATALOGUE
        const QString err = createCatalogue(dbPath());
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        Catalogue::setDatabasePath(dbPath());
#else
        ADD_FAILURE() << "this test program links no catalogue: use TempStation(false)";
#endif
    }
}

TempStation::~TempStation() {
#ifdef TK_TEST_CATALOGUE
    Catalogue::close();
    Catalogue::setDatabasePath({});
#endif
    uGlobal::clear();
}

QString TempStation::root() const {
    return m_dir.path() + u'/';
}
QString TempStation::kavrix() const {
    return root() + u"KAVRIX/"_s;
}
QString TempStation::dbPath() const {
    return kavrix() + u"Data/tarkelin.db"_s;
}
QString TempStation::iniPath() const {
    return kavrix() + u"sys/tarkelin.ini"_s;
}

#ifdef TK_TEST_CATALOGUE
namespace {
// Each call opens its own connection under a fresh UUID name and removes it afterwards. The inner
// scope destroys the QSqlDatabase handle first, because removeDatabase expects no handle to be
// left. If opening fails, the failure is reported and fn still runs.
template <class Fn> void withDb(const QString& path, Fn fn) {
    const QString name = u"test-"_s + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        fn(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
} // namespace

void TempStation::sql(const QString& statements) const {
    withDb(dbPath(), [&](QSqlDatabase& db) {
        // Blank pieces, such as the tail after a final semicolon and newline, are skipped. A
        // failing piece is reported with its text, and the rest still run.
        for (const QString& s : statements.split(u';', Qt::SkipEmptyParts)) {
            if (s.trimmed().isEmpty())
                continue;
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(s)) << s.toStdString() << ": " << q.lastError().text().toStdString();
        }
    });
}

QStringList TempStation::rows(const QString& select) const {
    QStringList out;
    withDb(dbPath(), [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(select)) << q.lastError().text().toStdString();
        // NULL columns read as empty text, so a row of 7 and NULL gives "7|".
        while (q.next()) {
            QStringList cols;
            for (int i = 0; i < q.record().count(); ++i)
                cols << q.value(i).toString();
            out << cols.join(u'|');
        }
    });
    return out;
}
#endif

struct ToastRecorder::Impl {
    QStringList texts;
    QStringList refusals;
    QMetaObject::Connection conn;
};

ToastRecorder::ToastRecorder() : d(std::make_unique<Impl>()) {
    // The lambda holds a raw Impl pointer, and the destructor disconnects before the unique_ptr
    // frees Impl. A refusal is added to texts as well as to refusals.
    d->conn = QObject::connect(ToastBus::instance(), &ToastBus::shown,
                               [impl = d.get()](const QString& t, bool refusal) {
                                   impl->texts << t;
                                   if (refusal)
                                       impl->refusals << t;
                               });
}
ToastRecorder::~ToastRecorder() {
    QObject::disconnect(d->conn);
}
QStringList ToastRecorder::texts() const {
    return d->texts;
}
QStringList ToastRecorder::refusals() const {
    return d->refusals;
}
void ToastRecorder::clear() {
    d->texts.clear();
    d->refusals.clear();
}

SmallDisk::SmallDisk(const QString& folder, int kib) : m_folder(folder) {
    QDir().mkpath(folder);
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray options = "size=" + QByteArray::number(kib) + "k";
    if (::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0) {
        m_mounted = true;
        return;
    }
    m_why = u"mounting a small tmpfs was refused ("_s + QString::fromLocal8Bit(std::strerror(errno)) +
            u"); run the tests as root to try a full disk"_s;
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH lets the unmount go through even while files inside are still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

void SmallDisk::fill() {
    const QByteArray path = QFile::encodeName(m_folder + u"/filler"_s);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const QByteArray block(4096, 'x');
    // Writes 4096-byte blocks until one comes back short, then 2048, 1024 and so on down to 1
    // byte, so the last partly free space is taken too. The loop ends when size halves to 0.
    for (int size = 4096; size > 0; size /= 2)
        while (::write(fd, block.constData(), size) == size) {
        }
    ::close(fd);
}

QString sourceDir() {
    return qEnvironmentVariable("TARKELIN_SOURCE_DIR");
}
QString sharedDir() {
    return qEnvironmentVariable("TARKELIN_SHARED_DIR");
}
QString binaryDir() {
    return qEnvironmentVariable("TARKELIN_BINARY_DIR");
}

} // namespace testsupport
