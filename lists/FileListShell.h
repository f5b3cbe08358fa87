#pragma once
// What the file lists ask of the desktop and of the program around them: opening a file,
// showing it in the file manager, and a message box. The program installs its own (skinned
// boxes); tests install fakes. Without one, files open through the desktop services and boxes
// are the skin framework's plain ones.
#include <QString>

class QWidget;

class CFileListShell {
public:
    virtual ~CFileListShell() = default;
    virtual bool OpenFile(const QString& path);
    // Shows the file selected in the file manager (org.freedesktop.FileManager1.ShowItems),
    // else opens its folder; a folder path opens the folder.
    virtual bool ShowInFolder(const QString& path);
    // Edits a picture file for a list; whether the file was saved. Without the program the
    // desktop opens it and nothing is saved here.
    virtual bool EditPicture(QWidget* list, const QString& path);
    // A message box of the given type (MB_*); the pressed button's id.
    virtual int ShowMessage(QWidget* owner, const QString& text, unsigned type);
};

// The installed shell (never null); `shell` stays owned by the caller, null restores the default.
CFileListShell& FileListShell();
void SetFileListShell(CFileListShell* shell);

// Shows a file selected in its folder, or a folder, through the installed shell.
bool LocateInExplorer(const QString& path);
