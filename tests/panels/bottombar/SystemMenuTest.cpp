// The system menu built from the settings history, and its commands.
#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <vector>

#include "BottomWnd.h"
#include "KorvanMorlaApp.h"
#include "MainFrame.h"
#include "PanelsTestUtil.h"
#include "PjMenu.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "SystemMenu.h"
#include "platform/qt/WindowNotify.h"
#include "../../support/ConfigDbFile.h"
#include "../../support/SettingsLockHolder.h"

namespace {

std::vector<QAction*> Items(const QMenu* menu) {
    const QList<QAction*> actions = menu->actions();
    return {actions.begin(), actions.end()};
}

const CPjMenu* Sub(const CPjMenu& menu, int pos) { return dynamic_cast<const CPjMenu*>(Items(&menu)[pos]->menu()); }

// History rows and stored values are set and read in the file itself: the typed settings add a
// history row with every folder they store.
void ClearHistory() {
    ASSERT_TRUE(testsupport::ConfigDbFile().Execute("DELETE FROM ConfigHistory WHERE KEY='SAVE_PATH' OR KEY='NAME_FMT'"));
}

int HistoryRows(const char* key) { return int(testsupport::ConfigDbFile().History(key).size()); }

QString Stored(const char* key) { return testsupport::ConfigDbFile().Value(key); }

void Store(const char* key, const char* value) {
    ASSERT_TRUE(testsupport::ConfigDbFile().SetValue(key, QString::fromUtf8(value)));
}

void Remember(const char* key, const char* value) {
    ASSERT_TRUE(testsupport::ConfigDbFile().AddHistory(key, QString::fromUtf8(value)));
}

}  // namespace

TEST(SystemMenu, EntriesComeFromTheHistory) {
    ClearHistory();
    CSystemMenu builder(g_panelsSkin);
    {
        const auto menu = builder.Build();
        EXPECT_EQ(menu->m_clrSelect, QColor(6, 153, 0));
        const std::vector<QAction*> top = Items(menu.get());
        ASSERT_EQ(top.size(), 9u);
        const unsigned ids[] = {21000, 22000, 23000, 24000, 28000, 29000, 25000, 30000, 27000};
        for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(menu->CommandId(top[i]), ids[i]) << i;
        EXPECT_EQ(top[0]->text(), QStringLiteral("Save Folder"));
        EXPECT_TRUE(top[4]->text().isEmpty());  // the English skin has no help text
        EXPECT_EQ(top[8]->text(), QStringLiteral("Exit"));
        // No history: a separator and "other" only.
        for (int pos : {0, 1}) {
            const std::vector<QAction*> rows = Items(Sub(*menu, pos));
            ASSERT_EQ(rows.size(), 2u) << pos;
            EXPECT_TRUE(rows[0]->isSeparator());
            EXPECT_EQ(Sub(*menu, pos)->CommandId(rows[1]), pos == 0 ? 21999u : 22999u);
            EXPECT_EQ(rows[1]->text(), QStringLiteral("Other..."));
        }
        const std::vector<QAction*> keys = Items(Sub(*menu, 2));
        ASSERT_EQ(keys.size(), 13u);
        EXPECT_EQ(keys[0]->text(), GetSkinString(QStringLiteral("str_hotkey_start")));
        EXPECT_TRUE(keys[0]->text().endsWith(QStringLiteral("CTRL+F7")));
        EXPECT_EQ(Sub(*menu, 2)->CommandId(keys[12]), 23004u);
    }
    // The current value is checked; one that differs in letter case is not.
    for (const char* v : {"/data/Lessons", "/data/lessons", "/srv/b"})
        Remember("SAVE_PATH", v);
    Store("SAVE_PATH", "/data/lessons");
    const auto menu = builder.Build();
    const CPjMenu* folders = Sub(*menu, 0);
    const std::vector<QAction*> rows = Items(folders);
    ASSERT_EQ(rows.size(), 5u);
    const struct { const char* text; unsigned id; bool checked; } want[] = {
        {"/data/Lessons", 21001, false}, {"/data/lessons", 21002, true}, {"/srv/b", 21003, false}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i]->text(), QString::fromLatin1(want[i].text)) << i;
        EXPECT_EQ(folders->CommandId(rows[i]), want[i].id) << i;
        EXPECT_EQ(rows[i]->isChecked(), want[i].checked) << i;
    }
}

TEST(SystemMenu, CommandsSetTheChosenHistoryValue) {
    ClearHistory();
    Store("SAVE_PATH", "/a");
    for (const char* v : {"/a", "/b"})
        Remember("SAVE_PATH", v);
    Remember("NAME_FMT", "Lesson");
    CSystemMenu menu(g_panelsSkin);
    std::vector<QString> shown;
    menu.showFolder = [&](const QString& f) { shown.push_back(f); };
    QString chosen;
    menu.chooseFolder = [&](QWidget*) { return chosen; };

    EXPECT_TRUE(menu.OnCommand(21002, nullptr));
    EXPECT_EQ(Stored("SAVE_PATH"), QStringLiteral("/b"));
    // The current folder again: no new history row.
    EXPECT_TRUE(menu.OnCommand(21002, nullptr));
    EXPECT_EQ(HistoryRows("SAVE_PATH"), 2);
    // A row that is gone, or a cancelled choice, changes nothing.
    EXPECT_TRUE(menu.OnCommand(21003, nullptr));
    EXPECT_TRUE(menu.OnCommand(21999, nullptr));
    EXPECT_EQ(Stored("SAVE_PATH"), QStringLiteral("/b"));
    chosen = QStringLiteral("/c d");
    EXPECT_TRUE(menu.OnCommand(21999, nullptr));
    EXPECT_EQ(Stored("SAVE_PATH"), QStringLiteral("/c d"));
    EXPECT_EQ(HistoryRows("SAVE_PATH"), 3);
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("/b/Video"), QStringLiteral("/b/Video"), QStringLiteral("/c d/Video")}));

    EXPECT_TRUE(menu.OnCommand(22001, nullptr));
    EXPECT_EQ(Stored("NAME_FMT"), QStringLiteral("Lesson"));
    // The hot-key list and unknown ids are no commands.
    for (unsigned id : {23001u, 23004u, 26000u, 0u}) EXPECT_FALSE(menu.OnCommand(id, nullptr)) << id;
}

// A folder or rule that could not be stored (or whose history could not be read) is said so,
// and the list keeps showing the folder recordings still go to.
TEST(SystemMenu, ChoicesNotStoredWhileTheSettingsAreHeldAreReported) {
    ClearHistory();
    Store("SAVE_PATH", "/a");
    Store("NAME_FMT", "QX");
    for (const char* v : {"/a", "/b"})
        Remember("SAVE_PATH", v);
    Remember("NAME_FMT", "Lesson");
    CSystemMenu menu(g_panelsSkin);
    std::vector<QString> shown, errors;
    menu.showFolder = [&](const QString& f) { shown.push_back(f); };
    menu.showError = [&](const QString& text) { errors.push_back(text); };
    menu.chooseFolder = [](QWidget*) { return QStringLiteral("/c"); };
    {
        testsupport::ShortSettingsWait wait(300);
        testsupport::SettingsLockHolder holder;
        ASSERT_TRUE(holder.Held());
        for (unsigned id : {21002u, 21999u, 22001u}) EXPECT_TRUE(menu.OnCommand(id, nullptr)) << id;
    }
    EXPECT_EQ(errors, std::vector<QString>(3, testsupport::SettingsLockedText(300)));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(Stored("SAVE_PATH"), QStringLiteral("/a"));
    EXPECT_EQ(Stored("NAME_FMT"), QStringLiteral("QX"));
}

TEST(SystemMenu, OutsideProgramsStartOnlyWhenTheyExist) {
    CSystemMenu menu(g_panelsSkin);
    std::vector<QString> started;
    menu.launch = [&](const QString& path) {
        started.push_back(path);
        return true;
    };
    const QString clock = ProgramFilePath(QString::fromLatin1(kClockProgram));
    QFile::remove(clock);
    for (unsigned id : {IDM_UPDATE, IDM_MIC_TEST, IDM_CLOCK}) EXPECT_TRUE(menu.OnCommand(id, nullptr));
    EXPECT_TRUE(started.empty());
    // The help file is built beside the programs.
    EXPECT_TRUE(menu.OnCommand(IDM_HELP, nullptr));
    EXPECT_EQ(started, std::vector<QString>{QCoreApplication::applicationDirPath() + QStringLiteral("/korvanmorla.chm")});
    started.clear();
    QFile f(clock);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(menu.OnCommand(IDM_CLOCK, nullptr));
    QFile::remove(clock);
    EXPECT_EQ(started, std::vector<QString>{QCoreApplication::applicationDirPath() + QStringLiteral("/clock")});
}

namespace {

// An application object whose message boxes give the test's answer.
class AnsweringApp : public CKorvanMorlaApp {
public:
    AnsweringApp() : CKorvanMorlaApp(QString(), QStringLiteral("KMBAR%1").arg(::getpid())) {}
    int answer = IDNO;
    std::vector<std::pair<QString, unsigned>> boxes;

protected:
    int MessageBox(const QString& text, unsigned type) override {
        boxes.emplace_back(text, type);
        return answer;
    }
};

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

TEST(SystemMenu, ExitAsksThenQuitsOnlyOnceTheRecordingIsFinished) {
    AnsweringApp app;
    app.SetMainFrame(std::make_unique<CMainFrame>(&app));
    app.SetRecordFinishWait(std::chrono::milliseconds(100));
    CBottomWnd bar(g_panelsSkin);
    ASSERT_TRUE(bar.Create(QRect(0, 0, 1001, 66), nullptr, 11004));
    app.RecordFinishLock().BeginFinishing();

    // No: nothing more happens.
    platform::SendWindowMessage(&bar, platform::WM_COMMAND, IDM_EXIT);
    Pump(300);
    ASSERT_EQ(app.boxes.size(), 1u);
    EXPECT_EQ(app.boxes[0].first, GetSkinString(QStringLiteral("str_exit_confirm")));
    EXPECT_EQ(app.boxes[0].second, unsigned(MB_YESNO | MB_ICONQUESTION));

    // Yes while a stopped recording is still being written: the quit waits for it, gives up
    // and says why instead of ending the program under it.
    app.answer = IDYES;
    platform::SendWindowMessage(&bar, platform::WM_COMMAND, IDM_EXIT);
    Pump(500);
    ASSERT_EQ(app.boxes.size(), 3u);
    EXPECT_EQ(app.boxes[2].first, GetSkinString(QStringLiteral("str_no_recordsuccess")));
    app.RecordFinishLock().EndFinishing();
}
