/*
 * Loads Qt's qtbase_zh_CN translation from the given folder, or from Qt's own translations folder
 * when none is given, and installs it on app.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

bool loadQtTranslations(QCoreApplication& app, const QString& folder) {
    const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto* translator = new QTranslator(&app);
    // On a failed load or install the translator is deleted at once rather than left as app's
    // child until exit.
    if (!translator->load(u"qtbase_zh_CN"_s, from) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
