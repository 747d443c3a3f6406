/*
 * Decides whether a connection may talk to the service. loadToken reads the token file once, and
 * only when its type and mode pass the checks. isHello then tests each connection's first line
 * against the protocol name, the version and that token. An empty token lets any well-formed hello
 * through.
 */
#include "oculon/ServiceAccess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace ServiceAccess {

bool loadToken(const QString& folder, QByteArray* token, QString* error) {
    token->clear();
    const QString path = QDir(folder).filePath(kTokenFile);
    // lstat does not follow links, so a symbolic link at the path fails the S_ISREG check below
    // and is refused rather than followed.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return true; // no token file: no token required
    if (!S_ISREG(st.st_mode)) {
        *error = path + u" is not a plain file"_s;
        return false;
    }
    // Any group or other permission bit refuses the file: mode 0640, for example, is reported as
    // "640" and stops the start.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        *error = path + u" may be read or changed by other users (mode "_s +
                 QString::number(st.st_mode & 0777, 8) + u"); make it 0600"_s;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"cannot read "_s + path + u": "_s + file.errorString();
        return false;
    }
    // kMaxToken + 2 bytes leaves room for a full-length token plus a trailing CR LF. After
    // trimming, anything still longer than kMaxToken is refused.
    const QByteArray value = file.read(kMaxToken + 2).trimmed();
    if (value.isEmpty() || value.size() > kMaxToken) {
        *error = path + u" must hold one token of 1 to "_s + QString::number(kMaxToken) + u" characters"_s;
        return false;
    }
    *token = value;
    return true;
}

namespace {

// Compares without an early exit, so that the time taken tells nothing about the token.
bool sameBytes(QByteArrayView a, QByteArrayView b) {
    // Only the length can show in the timing; the bytes of equal-length values are all visited.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

bool isHello(QByteArrayView line, const QByteArray& token) {
    // A client ending its line with CR LF still matches.
    if (line.endsWith('\r'))
        line.chop(1);
    // The size cap and the '{' test turn away HTTP request lines and long input before any JSON is
    // parsed.
    if (line.isEmpty() || line.size() > kMaxHello || line.front() != '{')
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray());
    if (!doc.isObject())
        return false;
    const QJsonObject hello = doc.object();
    if (hello.value(u"HELLO"_s).toString() != QLatin1StringView(kProtocol))
        return false;
    const QJsonValue version = hello.value(u"VERSION"_s);
    // The version must be a JSON number, so "1" as a string fails here.
    if (!version.isDouble() || version.toDouble() != kVersion)
        return false;
    if (token.isEmpty())
        return true;
    // A hello without TOKEN gives an empty string, whose size differs from the non-empty token, so
    // it fails.
    return sameBytes(hello.value(u"TOKEN"_s).toString().toUtf8(), token);
}

} // namespace ServiceAccess
