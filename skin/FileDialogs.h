#pragma once
// The program's open-file dialogs: Qt's own dialog, so that it speaks the language the program
// installed for Qt, with filter texts shown exactly as the skin words them.
#include <QString>
#include <QStringList>

#include <memory>

class QFileDialog;
class QWidget;

// Installs Qt's own translations for `locale` (e.g. "zh_CN"), so that Qt's dialogs speak it; false
// when none are installed. Later calls replace the earlier language.
bool InstallQtTranslation(const QString& locale);

// A filter entry that shows `label` as it stands, whatever it says of patterns itself, and matches
// the blank-separated `patterns`.
QString FileDialogFilter(const QString& label, const QString& patterns);

// Where an open dialog starts: the folder of `lastPath` when that folder exists, else the user's
// documents folder.
QString FileDialogStartFolder(const QString& lastPath = QString());

// The dialog itself, for callers that run it themselves and for tests.
std::unique_ptr<QFileDialog> MakeOpenFileDialog(QWidget* owner, const QString& folder, const QStringList& filters,
                                                bool many);

// Modal runs; an empty answer when the user cancels.
QString ChooseOpenFile(QWidget* owner, const QString& folder, const QStringList& filters);
QStringList ChooseOpenFiles(QWidget* owner, const QString& folder, const QStringList& filters);
