// The program's open dialogs: filter texts shown as worded, the files they match, the folder they
// start in, and Qt's own texts in the skin's language.
#include "FileDialogs.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace {

// Reads the names from the dialog's own widgets, so it works only while the dialog is built from
// Qt widgets. A missing view or model gives an empty list, which fails the caller's comparison
// instead of crashing.
QStringList ListedFiles(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (!view || !view->model())
        return {};
    QStringList names;
    // Rows are counted under the root index, the folder on show, not at the top of the model.
    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
        names << view->model()->index(r, 0, view->rootIndex()).data().toString();
    // Sorted so that a comparison does not depend on the view's own order.
    names.sort();
    return names;
}

}  // namespace

TEST(FileDialogs, FilterTextsShowAsWordedAndMatchTheirFiles)
{
    QTemporaryDir dir;
    // Each temporary QFile closes at once and leaves an empty file behind. No filter below matches
    // g.txt, so it shows up if filtering fails.
    for (const char* name : {"a.ppt", "b.pptx", "c.doc", "d.docx", "e.xls", "f.xlsx", "g.txt"})
        QFile(dir.filePath(QLatin1String(name))).open(QIODevice::WriteOnly);
    const struct {
        const char* label;
        const char* patterns;
        QStringList files;
    } cases[] = {
        {"PowerPoint Files (*.ppt;*.pptx)", "*.ppt *.pptx", {"a.ppt", "b.pptx"}},
        {"Word Files (*.doc; *.docx)", "*.doc *.docx", {"c.doc", "d.docx"}},
        {"Excel Files (*.xls;*.xlsx)", "*.xls *.xlsx", {"e.xls", "f.xlsx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The label separates its patterns with semicolons and must be shown unchanged, while the
        // patterns to match are passed apart, separated by spaces.
        const QString filter = FileDialogFilter(QString::fromUtf8(c.label), QLatin1String(c.patterns));
        auto dialog = MakeOpenFileDialog(nullptr, dir.path(), {filter}, false);
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types->currentText().toStdString(), c.label);
        EXPECT_EQ(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
        // Qt's file model loads the folder in the background, so the list is polled with events
        // running, for up to 10 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(ListedFiles(*dialog), c.files, 10000);
    }
    // Labels that do not name patterns keep them on show.
    auto plain = MakeOpenFileDialog(nullptr, dir.path(), {QStringLiteral("Images (*.jpg *.png)")}, true);
    EXPECT_EQ(plain->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText(),
              QStringLiteral("Images (*.jpg *.png)"));
    EXPECT_EQ(plain->fileMode(), QFileDialog::ExistingFiles);
}

TEST(FileDialogs, StartFolderIsTheLastDocumentsFolderElseDocuments)
{
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    // XDG_CONFIG_HOME could point to a user folder configuration outside the temporary home and so
    // move Documents elsewhere.
    qunsetenv("XDG_CONFIG_HOME");
    QDir(home.path()).mkpath(QStringLiteral("lessons"));
    const QString doc = home.filePath(QStringLiteral("lessons/a.pptx"));
    QFile(doc).open(QIODevice::WriteOnly);
    const struct {
        QString last, expected;
    } cases[] = {
        {QString(), home.filePath(QStringLiteral("Documents"))},
        {doc, home.filePath(QStringLiteral("lessons"))},
        // the file is gone but its folder is there
        {home.filePath(QStringLiteral("lessons/gone.ppt")), home.filePath(QStringLiteral("lessons"))},
        {home.filePath(QStringLiteral("moved/a.pptx")), home.filePath(QStringLiteral("Documents"))},
    };
    // For example, moved/ is never created, so moved/a.pptx gives Documents. EXPECT lets the loop
    // run on to the restore below, which matters because the environment is shared by the whole
    // process.
    for (const auto& c : cases)
        EXPECT_EQ(FileDialogStartFolder(c.last), c.expected) << c.last.toStdString();
    qputenv("HOME", savedHome);
    if (!savedConfig.isEmpty())
        qputenv("XDG_CONFIG_HOME", savedConfig);
}

TEST(FileDialogs, QtTextsSpeakTheInstalledLanguage)
{
    // Taken before any translation is installed, as the baseline for both comparisons below.
    const QString english = QFileDialog::tr("Look in:");
    ASSERT_TRUE(InstallQtTranslation(QStringLiteral("zh_CN")));
    const QString chinese = QFileDialog::tr("Look in:");
    EXPECT_NE(chinese, english);
    bool han = false;
    // Differing from the English is not enough, since any other language would too; one Han
    // character settles it.
    for (const QChar ch : chinese)
        han = han || ch.script() == QChar::Script_Han;
    EXPECT_TRUE(han) << chinese.toStdString();
    EXPECT_FALSE(InstallQtTranslation(QStringLiteral("xx_XX")));
    EXPECT_EQ(QFileDialog::tr("Look in:"), english);  // the earlier language is gone
}
