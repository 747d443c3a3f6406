// The settings file: whatever a file holds, reading works, and a save writes the key so that it
// reads back, leaving the file readable.
#include "FuzzInput.h"

#include "base/Gbk.h"
#include "base/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(u"tarkelin.ini"_s);
    const auto [file, keys] = fuzz::split(fuzz::bytes(data, size));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzz::fail("the temporary folder is writable");
        f.write(file);
    }
    for (const char* key : {"AI_YN", "SALE_PORT", "+AI_YN", "0"})
        (void)IniFile::read(path, u"SYS"_s, QString::fromLatin1(key));

    // Keys taken from the input, a log of them as a download writes it.
    IniFile::Entries entries;
    int n = 0;
    for (const QByteArray& k : keys.split('\n')) {
        const QString key = QString::fromLatin1(k).trimmed();
        if (key.isEmpty() || key.contains(u'=') || key.contains(u'\r') || key.startsWith(u'[') ||
            key.startsWith(u';'))
            continue;
        entries.append({key, QString::number(n++)});
    }
    if (!IniFile::write(path, u"PLU"_s, entries).isEmpty())
        fuzz::fail("a save to a writable folder works");
    if (!IniFile::write(path, u"SYS"_s, {{u"AI_YN"_s, u"Y"_s}}).isEmpty())
        fuzz::fail("a save to a writable folder works");
    // A GBK file that happens to be valid UTF-8 as well is read as UTF-8 (editors save UTF-8), and
    // may then split into other lines; anything else must give the key back.
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray written = f.readAll();
    const bool ambiguous = isValidUtf8(written) && QString::fromLatin1(written) != QString::fromUtf8(written);
    if (!ambiguous && IniFile::read(path, u"SYS"_s, u"AI_YN"_s) != u"Y"_s)
        fuzz::fail("a saved key reads back");
    return 0;
}
