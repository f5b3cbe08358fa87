/*
 * Builds the main menu from the stored settings and carries out the command that comes back from
 * it. Build gives each history row an id counted up from the first of its range, and OnCommand
 * turns that id back into a row number, so the two must agree on the ranges. Choices that change a
 * setting here go through Store, which reports a failed write. Dialogs, program starts and the
 * exit are reached through replaceable function members, which are tested for being set before
 * they are called.
 */
#include "SystemMenu.h"

#include <QFileDialog>
#include <QFileInfo>

#include <vector>

#include "BottomWnd.h"
#include "DlgAbout.h"
#include "DlgAttri.h"
#include "PjMenu.h"
#include "Program.h"
#include "SkinString.h"

const char* const kUpdaterProgram = "KorvanUpdate";
const char* const kHelpFile = "korvanmorla.chm";
const char* const kMicTestProgram = "record";
const char* const kClockProgram = "clock";

namespace {

QString Text(const char* key) { return GetSkinString(QString::fromLatin1(key)); }

std::vector<HCA_CFG_HISTORY> History(const Setting<QString>& which) {
    return GetSettings().ReadHistory(which).Value();
}

// One entry per history row, the current value checked (letter case counts), then "other".
void FillHistory(CPjMenu* menu, const Setting<QString>& which, unsigned firstId, unsigned otherId) {
    // An unread current value checks nothing; an unread history lists nothing.
    const SettingRead<QString> current = GetSettings().Read(which);
    const std::vector<HCA_CFG_HISTORY> rows = History(which);
    // The id carries the row: the third save folder gets 21001 + 2 = 21003, and OnCommand takes
    // 21001 off again to reach row 2. The range ends at 21998, just before the id of the "other"
    // entry, so it has room for 998 rows.
    for (std::size_t i = 0; i < rows.size(); ++i)
        menu->AppendItem(current && !current.IsUnset() && rows[i].VALUE == current.Value() ? unsigned(PJMENU_CHECKED) : 0u,
                         std::make_unique<CPjMenuText>(firstId + unsigned(i), rows[i].VALUE));
    menu->AppendSeparator();
    menu->AppendItem(0, std::make_unique<CPjMenuText>(otherId, Text("str_other")));
}

}  // namespace

// showFolder and exitProgram stay empty here; while they are, a new folder is only stored and the
// exit command has no effect.
CSystemMenu::CSystemMenu(ZBSkinLoader* loader) : m_loader(loader) {
    chooseFolder = [](QWidget* owner) {
        return QFileDialog::getExistingDirectory(owner, QString(), QString(),
                                                 QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    };
    launch = [](const QString& path) { return LaunchProgram(path); };
    showError = [](const QString& text) {
        if (Program()) Program()->ShowError(text);
    };
    // Captures this to reach the loader, so the function is good only while this object lives at
    // the same address; a copy of the menu would still call into the first one. CDlgAttri serves
    // the naming rule, the other id that OnCommand passes.
    runDialog = [this](QWidget* owner, unsigned id) {
        if (id == IDM_ABOUT) CDlgAbout(m_loader, owner).exec();
        else CDlgAttri(m_loader, owner).exec();
    };
}

std::unique_ptr<CPjMenu> CSystemMenu::Build() const {
    auto menu = std::make_unique<CPjMenu>();
    menu->m_clrSelect = kPjMenuSelect;
    FillHistory(menu->AppendPopup(std::make_unique<CPjMenuText>(IDM_SAVE_PATH, Text("str_save_path"))),
                setting::SavePath, IDM_SAVE_PATH_FIRST, IDM_SAVE_PATH_OTHER);
    FillHistory(menu->AppendPopup(std::make_unique<CPjMenuText>(IDM_NAME_FMT, Text("str_name_format"))),
                setting::NameRule, IDM_NAME_FMT_FIRST, IDM_NAME_FMT_OTHER);

    // Information only: no command takes these ids.
    static const struct { const char* key; unsigned id; } kHotKeys[] = {
        {"str_hotkey_start", 23001},       {"str_hotkey_pause", 23002},      {"str_hotkey_stop", 23003},
        {"str_hotkey_exitdesktop", 23004}, {"str_hotkey_left", 23001},       {"str_hotkey_right", 23002},
        {"str_hotkey_up", 23003},          {"str_hotkey_down", 23004},       {"str_hotkey_rorateleft", 23003},
        {"str_hotkey_rorateright", 23004}, {"str_hotkey_zoomin", 23003},     {"str_hotkey_zoomout", 23004},
        {"str_hotkey_exit", 23004},
    };
    CPjMenu* keys = menu->AppendPopup(std::make_unique<CPjMenuText>(IDM_HOTKEYS, Text("str_hotkey")));
    for (const auto& k : kHotKeys) keys->AppendItem(0, std::make_unique<CPjMenuText>(k.id, Text(k.key)));

    static const struct { unsigned id; const char* key; } kCommands[] = {
        {IDM_UPDATE, "str_update"}, {IDM_HELP, "str_manaue"},       {IDM_MIC_TEST, "str_MICTEST"},
        {IDM_ABOUT, "str_aboutus"}, {IDM_CLOCK, "str_caidanclock"}, {IDM_EXIT, "str_exit"},
    };
    for (const auto& c : kCommands) menu->AppendItem(0, std::make_unique<CPjMenuText>(c.id, Text(c.key)));
    return menu;
}

// True means that the id belongs to the menu, not that anything was done: a cancelled folder
// choice, a failed write and an absent program return true as well. The submenu heads and the hot
// key entries fall through to false.
bool CSystemMenu::OnCommand(unsigned id, QWidget* owner) {
    if (id >= IDM_SAVE_PATH_FIRST && id <= IDM_SAVE_PATH_LAST) {
        ChooseHistory(setting::SavePath, int(id - IDM_SAVE_PATH_FIRST));
    } else if (id >= IDM_NAME_FMT_FIRST && id <= IDM_NAME_FMT_LAST) {
        ChooseHistory(setting::NameRule, int(id - IDM_NAME_FMT_FIRST));
    } else if (id == IDM_SAVE_PATH_OTHER) {
        const QString folder = chooseFolder ? chooseFolder(owner) : QString();
        if (!folder.isEmpty()) SetSaveFolder(folder);
    } else if (id == IDM_NAME_FMT_OTHER || id == IDM_ABOUT) {
        if (runDialog) runDialog(owner, id);
    } else if (id == IDM_UPDATE) {
        LaunchBeside(kUpdaterProgram);
    } else if (id == IDM_HELP) {
        LaunchBeside(kHelpFile);
    } else if (id == IDM_MIC_TEST) {
        LaunchBeside(kMicTestProgram);
    } else if (id == IDM_CLOCK) {
        LaunchBeside(kClockProgram);
    } else if (id == IDM_EXIT) {
        if (exitProgram) exitProgram();
    } else {
        return false;
    }
    return true;
}

void CSystemMenu::ChooseHistory(const Setting<QString>& which, int index) {
    // The row may have gone since the menu was shown; an unread history is not dropped without a word.
    const SettingRead<std::vector<HCA_CFG_HISTORY>> read = GetSettings().ReadHistory(which);
    if (!read) {
        if (showError) showError(read.Error().Text());
        return;
    }
    const std::vector<HCA_CFG_HISTORY>& rows = read.Value();
    if (index < 0 || std::size_t(index) >= rows.size()) return;
    // The setting is told apart by its address, so callers must pass the setting object itself and
    // not a copy. A save folder takes the longer way because the list of recordings has to follow
    // it.
    if (&which == &setting::SavePath) SetSaveFolder(rows[std::size_t(index)].VALUE);
    else Store(which, rows[std::size_t(index)].VALUE);
}

// The result tells SetSaveFolder whether the list may move to the new folder.
bool CSystemMenu::Store(const Setting<QString>& which, const QString& value) {
    const SettingWrite stored = GetSettings().Write(which, value);
    if (stored) return true;
    if (showError) showError(stored.Error().Text());
    return false;
}

// For the folder "/home/a/rec" the list is given "/home/a/rec/Video", while the setting keeps the
// folder without the suffix.
void CSystemMenu::SetSaveFolder(const QString& folder) {
    // The list shows where recordings go: still the old folder when the new one was not stored.
    if (Store(setting::SavePath, folder) && showFolder) showFolder(folder + QStringLiteral("/Video"));
}

void CSystemMenu::LaunchBeside(const char* name) {
    // A missing program or help file is skipped without a word.
    const QString path = ProgramFilePath(QString::fromLatin1(name));
    if (QFileInfo::exists(path) && launch) launch(path);
}
