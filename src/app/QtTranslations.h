#pragma once

#include <QString>

class QCoreApplication;

// Qt's own Chinese texts for its standard dialogs (file dialogs, message boxes, the print
// dialog): qtbase_zh_CN.qm from Qt's translation folder (Debian: qt6-translations-l10n).
// Installs the translator on app and returns true when the file was found and loaded; without
// it the dialogs stay in English and the station runs on.
bool loadQtTranslations(QCoreApplication& app, const QString& folder = {});
