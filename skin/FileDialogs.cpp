/*
 * Builds open-file dialogs from a start folder and filter texts, and swaps the Qt translation they
 * speak. Both Choose functions go through MakeOpenFileDialog and differ in whether several files
 * may be picked. FileDialogFilter and MakeOpenFileDialog rely on one format: the patterns stand in
 * the last bracket pair, and the label before it may have brackets of its own.
 */
#include "FileDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <algorithm>

#include "platform/Paths.h"

bool InstallQtTranslation(const QString& locale)
{
    // installTranslator does not take ownership, so this static keeps the translator alive while
    // Qt uses it. The old one goes before the new file is loaded, so a failed load leaves neither
    // installed.
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

QString FileDialogFilter(const QString& label, const QString& patterns)
{
    // The dialog shows what stands before the last bracket pair and matches what is inside it.
    return label + QStringLiteral(" (") + patterns.simplified() + QLatin1Char(')');
}

QString FileDialogStartFolder(const QString& lastPath)
{
    if (!lastPath.isEmpty()) {
        const QFileInfo last(lastPath);
        // The file itself need not exist: for a deleted /a/b/c.mp4 absolutePath still gives /a/b.
        const QString folder = last.isDir() ? last.absoluteFilePath() : last.absolutePath();
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return QString::fromStdString(platform::DocumentsDir());
}

std::unique_ptr<QFileDialog> MakeOpenFileDialog(QWidget* owner, const QString& folder, const QStringList& filters,
                                                bool many)
{
    auto dialog = std::make_unique<QFileDialog>(owner, QString(), folder);
    // Labels that name their patterns themselves hide the patterns the dialog matches.
    const bool labelsNamePatterns = !filters.isEmpty() && std::all_of(filters.begin(), filters.end(), [](const QString& f) {
        // In "Video (*.mp4) (*.mp4)" the last bracket is at 14 with another before it, so the
        // label names its patterns; "Video (*.mp4)" has none before position 6. One such plain
        // label keeps the patterns visible for the whole list.
        const int inner = f.lastIndexOf(QLatin1Char('('));
        return inner > 0 && f.left(inner).contains(QLatin1Char('('));
    });
    // Options come first because Qt wants DontUseNativeDialog settled before other properties
    // change.
    dialog->setOptions(labelsNamePatterns ? QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails
                                          : QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(many ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setNameFilters(filters);
    // A documents folder that does not exist yet leaves the dialog where it stands.
    if (QDir(folder).exists())
        dialog->setDirectory(folder);
    return dialog;
}

QString ChooseOpenFile(QWidget* owner, const QString& folder, const QStringList& filters)
{
    auto dialog = MakeOpenFileDialog(owner, folder, filters, false);
    return dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty() ? dialog->selectedFiles().first()
                                                                                     : QString();
}

QStringList ChooseOpenFiles(QWidget* owner, const QString& folder, const QStringList& filters)
{
    auto dialog = MakeOpenFileDialog(owner, folder, filters, true);
    return dialog->exec() == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
}
