#include "base/IniFile.h"

#include "base/Gbk.h"
#include "base/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

QStringList readLines(const QString& path, bool* exists) {
    QFile f(path);
    *exists = f.exists();
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray raw = f.readAll();
    if (raw.startsWith("\xEF\xBB\xBF"))
        raw.remove(0, 3);
    // GBK is what the station writes; a file saved as UTF-8 by an editor still reads.
    const QString text = isValidUtf8(raw) ? QString::fromUtf8(raw) : fromGbk(raw);
    QStringList lines = text.split(u'\n');
    for (QString& l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool isSectionLine(const QString& line, QString* name) {
    const QString t = line.trimmed();
    if (t.size() < 2 || !t.startsWith(u'[') || !t.contains(u']'))
        return false;
    *name = t.mid(1, t.indexOf(u']') - 1).trimmed();
    return true;
}

bool splitEntry(const QString& line, QString* key, QString* value) {
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0)
        return false;
    const QString t = line.trimmed();
    if (t.startsWith(u';'))
        return false;
    *key = line.left(eq).trimmed();
    *value = line.mid(eq + 1).trimmed();
    return !key->isEmpty();
}

} // namespace

QString IniFile::read(const QString& path, const QString& section, const QString& key) {
    bool exists = false;
    const QStringList lines = readLines(path, &exists);
    bool inSection = false;
    for (const QString& line : lines) {
        QString name;
        if (isSectionLine(line, &name)) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString k, v;
        if (inSection && splitEntry(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) {
            // A value written with surrounding double quotes reads without them, as the profile
            // functions do.
            if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

QString IniFile::write(const QString& path, const QString& section, const Entries& entries) {
    bool exists = false;
    QStringList lines = readLines(path, &exists);
    if (exists && !QFileInfo(path).isReadable())
        return u"无法读取设置文件 "_s + path;

    // Locate the section (first one of that name).
    qsizetype start = -1;
    qsizetype end = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString name;
        if (isSectionLine(lines[i], &name)) {
            if (start >= 0) {
                end = i;
                break;
            }
            if (name.compare(section, Qt::CaseInsensitive) == 0)
                start = i;
        }
    }
    if (start < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(u'[' + section + u']');
        start = lines.size() - 1;
        end = lines.size();
    }
    // Where new keys go: after the section's last entry, before trailing blank lines.
    qsizetype insertAt = end;
    while (insertAt > start + 1 && lines[insertAt - 1].trimmed().isEmpty())
        --insertAt;

    // Index the section's keys once: a download log writes thousands of keys in one go. Keys
    // already in the file and keys added now are kept apart: a key in the file may begin with
    // any character, "+" included.
    QHash<QString, qsizetype> lineOf;
    for (qsizetype i = start + 1; i < insertAt; ++i) {
        QString k, v;
        if (splitEntry(lines[i], &k, &v) && !lineOf.contains(k.toLower()))
            lineOf.insert(k.toLower(), i);
    }
    QHash<QString, qsizetype> addedAt;
    QStringList added;
    for (const auto& [key, value] : entries) {
        const QString lower = key.toLower();
        if (const auto it = lineOf.constFind(lower); it != lineOf.constEnd()) {
            QString k, v;
            splitEntry(lines[*it], &k, &v);
            lines[*it] = k + u'=' + value;
        } else if (const auto at = addedAt.constFind(lower); at != addedAt.constEnd()) {
            added[*at] = key + u'=' + value; // the same new key twice: the last value wins
        } else {
            addedAt.insert(lower, added.size());
            added.append(key + u'=' + value);
        }
    }
    if (!added.isEmpty())
        lines = lines.mid(0, insertAt) + added + lines.mid(insertAt);

    // The file holds the owner's PIN: nobody else reads it, whatever it was before.
    return replaceFile(path, toGbk(lines.join(u"\r\n"_s) + u"\r\n"_s), FileAccess::OwnerOnly);
}
