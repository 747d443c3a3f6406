/*
 * Wraps the file-open and folder dialogs and the desktop folder opener, with hooks for tests. A
 * stored answer is used once, by whichever dialog is asked first.
 */
#include "ui/FileDialog.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

#include <optional>

namespace FileDialog {

namespace {
// An engaged optional counts as an answer even when it is empty, and the caller then reads that as
// cancelled.
std::optional<QString> g_nextAnswer;
std::function<void(const QString&)> g_opener;
} // namespace

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& filter) {
    if (g_nextAnswer) {
        const QString answer = *g_nextAnswer;
        g_nextAnswer.reset();
        return answer;
    }
    return QFileDialog::getOpenFileName(parent, caption, {}, filter);
}

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& start) {
    if (g_nextAnswer) {
        const QString answer = *g_nextAnswer;
        g_nextAnswer.reset();
        return answer;
    }
    return QFileDialog::getExistingDirectory(parent, caption, start);
}

void setNextAnswer(const QString& fileName) {
    g_nextAnswer = fileName;
}

void openFolder(const QString& folder) {
    // An empty std::function tests false, so setting one brings back QDesktopServices.
    if (g_opener) {
        g_opener(folder);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void setFolderOpener(std::function<void(const QString&)> opener) {
    g_opener = std::move(opener);
}

} // namespace FileDialog
