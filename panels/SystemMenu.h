#pragma once
// CSystemMenu: the bottom bar's main menu, built anew on every opening: the recent save folders
// and naming rules from the settings history, the list of hot keys, the outside programs, the
// help, the about box and the exit question. Commands arrive after the menu is gone, so their
// handlers read the history again.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "Settings.h"

class CPjMenu;
class QWidget;
class ZBSkinLoader;

enum : unsigned {
    IDM_SAVE_PATH = 21000,
    IDM_SAVE_PATH_FIRST = 21001,
    IDM_SAVE_PATH_LAST = 21998,
    IDM_SAVE_PATH_OTHER = 21999,
    IDM_NAME_FMT = 22000,
    IDM_NAME_FMT_FIRST = 22001,
    IDM_NAME_FMT_LAST = 22998,
    IDM_NAME_FMT_OTHER = 22999,
    IDM_HOTKEYS = 23000,
    IDM_UPDATE = 24000,
    IDM_ABOUT = 25000,
    IDM_EXIT = 27000,
    IDM_HELP = 28000,
    IDM_MIC_TEST = 29000,
    IDM_CLOCK = 30000,
};

// The programs and the help file beside the main program that the menu starts.
extern const char* const kUpdaterProgram;   // "KorvanUpdate"
extern const char* const kHelpFile;         // "korvanmorla.chm"
extern const char* const kMicTestProgram;   // "record"
extern const char* const kClockProgram;     // "clock"

class CSystemMenu {
public:
    explicit CSystemMenu(ZBSkinLoader* loader);

    // The whole menu, its submenus filled from the settings as they are now.
    std::unique_ptr<CPjMenu> Build() const;
    // Runs a command of the menu; false for ids that are not its commands.
    bool OnCommand(unsigned id, QWidget* owner);

    // What the commands reach outside the settings; tests replace them.
    std::function<QString(QWidget* owner)> chooseFolder;          // empty: cancelled
    std::function<void(const QString& videoFolder)> showFolder;   // the recorded-files list
    std::function<bool(const QString& path)> launch;              // a file beside the program
    std::function<void(QWidget* owner, unsigned id)> runDialog;   // naming rule or about, modal
    std::function<void()> exitProgram;                            // asks, then ends the program
    std::function<void(const QString& text)> showError;           // the program's error box

private:
    void ChooseHistory(const Setting<QString>& which, int index);
    // Stores a naming rule or save folder with its history; says so when it could not.
    bool Store(const Setting<QString>& which, const QString& value);
    void SetSaveFolder(const QString& folder);
    void LaunchBeside(const char* name);

    ZBSkinLoader* m_loader;
};
