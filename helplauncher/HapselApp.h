#pragma once
// Hapsel: opens the help file that lies beside it with the desktop's handler and ends.
#include <QString>

class CHapselApp {
public:
    // Opens the help file when it exists; false either way, so the program ends at once.
    bool InitInstance();
};

// The help file in the launcher's own folder.
QString HelpFilePath();

// Hands the file to the desktop's handler (xdg-open, found on PATH) without waiting for it.
void OpenWithShell(const QString& path);
