/*
 * Maps the font families that templates name to installed families, and builds label fonts from
 * them. drawingFamily caches, under a mutex, what resolve answers for each family. resolve keeps
 * an installed family as it is and sends a Chinese family, as isChineseFamily judges it, to a
 * WenQuanYi face when one is installed. For any other family it asks Qt which family it really
 * matches. labelFont puts the result in a QFont without hinting.
 */
#include "labels/LabelFonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QMutex>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace LabelFonts {

bool isChineseFamily(const QString& family) {
    const QString f = family.trimmed();
    // Any character in the CJK Unified Ideographs block (U+4E00–U+9FFF) marks a Chinese name, such
    // as 宋体.
    for (const QChar c : f)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    // Latin names of the Chinese families that ship with Windows and Office.
    static const QStringList latinNames = {u"SimSun"_s,
                                           u"NSimSun"_s,
                                           u"SimSun-ExtB"_s,
                                           u"SimHei"_s,
                                           u"SimKai"_s,
                                           u"SimFang"_s,
                                           u"KaiTi"_s,
                                           u"KaiTi_GB2312"_s,
                                           u"FangSong"_s,
                                           u"FangSong_GB2312"_s,
                                           u"DengXian"_s,
                                           u"Microsoft YaHei"_s,
                                           u"Microsoft YaHei UI"_s,
                                           u"Microsoft JhengHei"_s,
                                           u"MingLiU"_s,
                                           u"PMingLiU"_s,
                                           u"STSong"_s,
                                           u"STHeiti"_s,
                                           u"STKaiti"_s,
                                           u"STFangsong"_s,
                                           u"STXihei"_s,
                                           u"YouYuan"_s,
                                           u"LiSu"_s};
    return latinNames.contains(f, Qt::CaseInsensitive);
}

namespace {

QString resolve(const QString& family) {
    // An empty family comes back empty without any lookup.
    if (family.isEmpty())
        return family;
    // Not hasFamily: it answers yes for a family that fontconfig merely substitutes.
    if (QFontDatabase::families().contains(family, Qt::CaseInsensitive))
        return family;
    if (isChineseFamily(family)) {
        for (const QString& wqy : {u"WenQuanYi Zen Hei"_s, u"WenQuanYi Micro Hei"_s})
            if (QFontDatabase::families().contains(wqy, Qt::CaseInsensitive))
                return wqy;
        // With no WenQuanYi face installed, the Chinese name is kept unchanged.
        return family;
    }
    // Qt asks fontconfig for a family it does not have; its configuration maps the Windows
    // families to their metric-compatible faces.
    QFont probe(family);
    // QFontInfo reports the family Qt actually matched for the probe.
    return QFontInfo(probe).family();
}

} // namespace

QString drawingFamily(const QString& family) {
    static QMutex mutex;
    static QHash<QString, QString> resolved;
    const QMutexLocker lock(&mutex);
    // Each family is resolved once per process, including empty and unknown ones. The lock covers
    // both the lookup and the insert, so concurrent callers never race on the hash.
    auto it = resolved.constFind(family);
    if (it == resolved.constEnd())
        it = resolved.insert(family, resolve(family));
    return *it;
}

QFont labelFont(const QString& family) {
    QFont f;
    f.setFamilies({drawingFamily(family)});
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

} // namespace LabelFonts
