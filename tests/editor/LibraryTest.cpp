// The library page: its list (order, search, scrolling, selection), the search bar, the
// commands' selection rules and the attribute dialog.
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include <chrono>
#include <fstream>

#include "DlgVidAttr.h"
#include "EditorLook.h"
#include "EditorMessages.h"
#include "EditorTestEnv.h"
#include "FilesInUse.h"
#include "ListCtrlFileTip.h"
#include "ListCtrlLocalFile.h"
#include "MainEditWnd.h"
#include "PJEdit.h"
#include "SkinMessageBox.h"
#include "Settings.h"
#include "VideoAttriWnd.h"
#include "ZBSkinLoader.h"
#include "platform/qt/WindowNotify.h"

#include "../support/ClipboardStates.h"
#include "../support/ConfigDbFile.h"
#include "../support/SettingsLockHolder.h"

using editortest::Q;
namespace fs = std::filesystem;

namespace {

// A file of the library with its age in minutes (larger is older).
fs::path MakeFile(const fs::path& p, int ageMinutes) {
    // Creating folders that exist already is no error, so several files can be made in one folder,
    // and a path such as sub/deep is built in one go.
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "lesson";
    // The stream above is a temporary and closes at the end of its own statement. Setting the time
    // after it matters, since a later write or close could put the time back to now and spoil the
    // order the tests rely on.
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(ageMinutes));
    return p;
}

// Reads the items that pass the current search, in list order, whether or not they are scrolled
// into view. A test can so compare the whole result without moving the list.
std::vector<QString> Names(const CVideoListCtrl& list) {
    std::vector<QString> out;
    for (const VIDEO_LIST_ITEM* item : list.VisibleItems()) out.push_back(item->name);
    return out;
}

// Decodes the literals as UTF-8, so names such as "ärger.avi" compare by character and not by
// byte.
std::vector<QString> V(std::initializer_list<const char*> names) {
    std::vector<QString> out;
    for (const char* n : names) out.push_back(QString::fromUtf8(n));
    return out;
}

// The page with its message boxes recorded and every dialog command counted.
class Page : public CMainEditWnd {
public:
    // Builds a page three tiles wide and two rows high: a tile's cell is 310 by 264 pixels, and
    // the spare 40 pixels are too few for a fourth column. The commands are set before Create, and
    // each one only writes a line to the record, so no real dialog opens.
    Page() : CMainEditWnd(editortest::Skin()) {
        LibraryCommands c;
        c.watermark = [this](QWidget*, const QString& p) { opened.push_back("watermark " + p); };
        c.titleTail = [this](QWidget*, const QString& p) { opened.push_back("titletail " + p); };
        c.merge = [this](QWidget*, const std::vector<QString>& p) {
            // Merge records the number of paths and not the paths, so the expected text is for
            // instance "merge 2".
            opened.push_back("merge " + QString::number(p.size()));
        };
        // The path may be empty: convert also runs with nothing selected, and the record then
        // reads "convert " with nothing after it.
        c.convert = [this](QWidget*, const QString& p) { opened.push_back("convert " + p); };
        SetCommands(c);
        Create(QRect(0, 0, 3 * 310 + 40, 55 + 2 * 264), nullptr, 11001);
    }
    std::vector<QString> messages;
    std::vector<QString> opened;
    // The default is No, so a test that forgets to set an answer deletes nothing.
    int answer = IDNO;

protected:
    // Stands in for the modal box, which would block the test. The same answer goes back for a
    // question and for a plain notice, and the texts stay in the order they were raised.
    int ShowMessage(unsigned, const QString& text) override {
        messages.push_back(text);
        return answer;
    }
};

}  // namespace

TEST(LibraryTest, NewestFirstAcrossSubfoldersAndTheSearchTable) {
    const fs::path dir = editortest::TestDir() / "Video";
    MakeFile(dir / "algebra.mp4", 50);
    MakeFile(dir / "sub" / "deep" / "Geometry Lesson.mp4", 10);
    MakeFile(dir / "sub" / "notes.txt", 30);
    MakeFile(dir / "ärger.avi", 5);
    CSettings& settings = GetSettings();
    // The attributes are stored before the folder is loaded, so the tiles find them when they
    // first show their items.
    settings.WriteFileAttribute(Q(dir / "algebra.mp4"), FileAttribute::Author, QStringLiteral("Mrs Lee"));
    settings.WriteFileAttribute(Q(dir / "sub" / "notes.txt"), FileAttribute::Subject, QStringLiteral("Physics"));
    settings.WriteFileAttribute(Q(dir / "ärger.avi"), FileAttribute::Keyword, QStringLiteral("fractions"));
    settings.WriteFileAttribute(Q(dir / "algebra.mp4"), FileAttribute::Description, QStringLiteral("quadratics"));

    Page page;
    CVideoListCtrl& list = *page.List();
    list.LoadFolder(Q(dir));
    // The ages 5, 10, 30 and 50 minutes give this order. The files in sub and sub/deep are mixed
    // in by age and not grouped by folder, and a .txt file is listed like the videos.
    EXPECT_EQ(Names(list), V({"ärger.avi", "Geometry Lesson.mp4", "notes.txt", "algebra.mp4"}));

    // Each row gives a search text and the names it must leave, still newest first. "lee physics"
    // finds algebra.mp4 by its author "Mrs Lee" and notes.txt by its subject, so one matching word
    // is enough. Case is ignored, for umlauts too, and blanks alone count as no search.
    struct Case {
        const char* text;
        std::vector<QString> shown;
    } cases[] = {
        {"", V({"ärger.avi", "Geometry Lesson.mp4", "notes.txt", "algebra.mp4"})},
        {"GEOMETRY", V({"Geometry Lesson.mp4"})},
        {"lee physics", V({"notes.txt", "algebra.mp4"})},  // either word
        {"Fractions", V({"ärger.avi"})},
        {"ÄRGER", V({"ärger.avi"})},
        {"quadratics", {}},  // the description is not searched
        {"   ", V({"ärger.avi", "Geometry Lesson.mp4", "notes.txt", "algebra.mp4"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Attributes are read when an item is first shown: show everything before searching.
        list.SetSearchText(QString());
        list.SetSearchText(QString::fromUtf8(c.text));
        EXPECT_EQ(Names(list), c.shown);
        // Four items at most are fewer than a page of six, so the count of shown tiles has to
        // equal the count of matches.
        EXPECT_EQ(list.ShownCount(), int(c.shown.size()));
    }
}

TEST(LibraryTest, ScrollRangePagesAndEveryItemOfAPageGetsAWindow) {
    const fs::path dir = editortest::TestDir() / "Video";
    // The index is also the age, so v100 is the newest and comes first and v130 is the oldest and
    // comes last.
    for (int i = 0; i < 31; ++i) MakeFile(dir / ("v" + std::to_string(100 + i) + ".mp4"), i);
    Page page;
    CVideoListCtrl& list = *page.List();
    list.LoadFolder(Q(dir));
    ASSERT_EQ(list.Columns(), 3);
    // 31 items at 3 to a row fill ten rows and start an eleventh, so the rows run from 0 to 10.
    EXPECT_EQ(list.ScrollMax(), 10);
    EXPECT_EQ(list.ScrollPage(), 2);
    // Two whole rows of three tiles make a page of 6.
    EXPECT_EQ(list.PageSize(), 6);
    // Far more items have a window than fit on the page: 30 of the 31 here. ShownCount therefore
    // counts the windows that hold an item, not the tiles in view.
    EXPECT_EQ(list.ShownCount(), 30);
    // Ten pages are more than the list has, so the surplus steps also check that the position
    // stops at the end.
    for (int i = 0; i < 10; ++i) list.OnVScroll(3, 0);  // page down to the end
    // The last page starts at row 9 of 0 to 10, and 9 * 3 = 27. Items 27 to 30 remain, which gives
    // the four shown below.
    EXPECT_EQ(list.FirstShown(), 27);
    EXPECT_EQ(list.ShownCount(), 4);
    // Windows are counted from the first shown item: 27 + 3 = 30, the index of the oldest file.
    EXPECT_EQ(list.Window(3)->Item()->name, QStringLiteral("v130.mp4"));
    EXPECT_EQ(list.Window(3)->pos(), QPoint(0, 264)) << "the last item alone in its row";
    list.OnVScroll(2, 0);
    // Code 2 goes back by one page of six items: 27 - 6 = 21.
    EXPECT_EQ(list.FirstShown(), 21);
    // Code 5 takes its second argument as the row to go to: row 1 starts at item 3.
    list.OnVScroll(5, 1);
    EXPECT_EQ(list.FirstShown(), 3);
    list.OnVScroll(0, 0);
    EXPECT_EQ(list.FirstShown(), 0);
    // A step up from the top must leave the position at 0 and not turn it negative.
    list.OnVScroll(0, 0);
    EXPECT_EQ(list.FirstShown(), 0);

    // A screen of 8 x 5 cells holds 40 items: all of them get a window.
    page.show();
    // The new size needs 8 * 5 = 40 windows, more than the 30 in use before, so the list has to
    // make more while it is resized.
    list.resize(8 * 310 + 30, 5 * 264);
    QApplication::processEvents();
    EXPECT_EQ(list.PageSize(), 40);
    EXPECT_GE(list.WindowCount(), 40);
    // There are 40 places but only 31 items, so the rest of the windows hold nothing and are not
    // counted.
    EXPECT_EQ(list.ShownCount(), 31);
}

TEST(LibraryTest, SelectionSurvivesSearchButNotReloadAndHiddenItemsAreNeverPartOfACommand) {
    const fs::path dir = editortest::TestDir() / "Video";
    // The ages put c.mp4 first and a.mp4 last, so window 0 is c and window 2 is a.
    MakeFile(dir / "a.mp4", 3);
    MakeFile(dir / "b.mp4", 2);
    MakeFile(dir / "c.mp4", 1);
    Page page;
    CVideoListCtrl& list = *page.List();
    list.LoadFolder(Q(dir));
    // Select c and a with their buttons.
    for (int i : {0, 2}) platform::SendNotify(list.Window(i), list.Window(i)->ToolBar(), CVideoInfoWnd::ANCHOR_SELECT);
    std::vector<QString> paths;
    list.GetSelectedPaths(paths);
    // The paths come in list order. b.mp4, which lies between the two, is left out.
    EXPECT_EQ(paths, (std::vector<QString>{Q(dir / "c.mp4"), Q(dir / "a.mp4")}));
    // A selected tile shows anchor 8 of its tool bar and hides anchor 7.
    EXPECT_TRUE(list.Window(0)->ToolBar()->Anchor(8)->state & ZB_ANCHOR_STATE_VISIBLE);
    EXPECT_FALSE(list.Window(0)->ToolBar()->Anchor(7)->state & ZB_ANCHOR_STATE_VISIBLE);

    list.SetSearchText(QStringLiteral("c"));
    list.GetSelectedPaths(paths);
    EXPECT_EQ(paths, std::vector<QString>{Q(dir / "c.mp4")});
    // Watermark takes exactly one video. Two are still ticked, but the search hides a.mp4, so the
    // command opens for c.mp4 instead of asking for a single choice.
    page.OnCommand(CMainEditWnd::CMD_WATERMARK);
    EXPECT_EQ(page.opened, std::vector<QString>{"watermark " + Q(dir / "c.mp4")});
    list.SetSearchText(QString());
    list.GetSelectedPaths(paths);
    EXPECT_EQ(paths.size(), 2u) << "searched back, still selected";

    // Loading the same folder again is enough to lose the ticks, even though the files have not
    // changed.
    list.LoadFolder(Q(dir));
    list.GetSelectedPaths(paths);
    EXPECT_TRUE(paths.empty()) << "a reload clears the selection";
}

TEST(LibraryTest, CommandSelectionTable) {
    const fs::path dir = editortest::TestDir() / "Video";
    for (int i = 0; i < 6; ++i) MakeFile(dir / ("v" + std::to_string(i) + ".mp4"), i);
    // Gives each command a number of ticked tiles and what must follow. Merge takes 2 to 5 videos,
    // so 1 and 6 are the refused neighbours of that range. Convert takes none or one, and delete
    // needs at least one. A row has either a message or an opened text, and the other is null.
    struct Case {
        int command;
        int selected;
        const char* message;  // null: the dialog opens
        const char* opened;
    } cases[] = {
        {CMainEditWnd::CMD_WATERMARK, 0, "str_msg_one_vid", nullptr},
        {CMainEditWnd::CMD_WATERMARK, 2, "str_msg_one_vid", nullptr},
        {CMainEditWnd::CMD_TITLE_TAIL, 1, nullptr, "titletail"},
        {CMainEditWnd::CMD_MERGE, 1, "str_msg_chk_two_video", nullptr},
        {CMainEditWnd::CMD_MERGE, 2, nullptr, "merge 2"},
        {CMainEditWnd::CMD_MERGE, 5, nullptr, "merge 5"},
        {CMainEditWnd::CMD_MERGE, 6, "str_msg_six_vid", nullptr},
        {CMainEditWnd::CMD_CONVERT, 0, nullptr, "convert "},
        {CMainEditWnd::CMD_CONVERT, 2, "str_msg_one_vid_or_0", nullptr},
        {CMainEditWnd::CMD_DELETE, 0, "str_msg_one_file_or_more", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + "/" + std::to_string(c.selected));
        // A new page for each row starts with no ticks and empty records, so no row can pass on
        // what an earlier one left behind.
        Page page;
        CVideoListCtrl& list = *page.List();
        list.LoadFolder(Q(dir));
        // Six ticks are the most a row needs, and each must find its tile in a window.
        for (int i = 0; i < c.selected; ++i)
            platform::SendNotify(list.Window(i), list.Window(i)->ToolBar(), CVideoInfoWnd::ANCHOR_SELECT);
        // The command arrives as a notification from the page's tool bar, so the passing on of the
        // command is checked along with its selection rule.
        platform::SendNotify(&page, page.ToolBar(), c.command);
        if (c.message) {
            EXPECT_EQ(page.messages, std::vector<QString>{GetSkinStringForTest(c.message)});
            EXPECT_TRUE(page.opened.empty());
        } else {
            EXPECT_TRUE(page.messages.empty());
            // Stops here when nothing was opened, because the next line reads the first entry.
            ASSERT_EQ(page.opened.size(), 1u);
            // Only the start is compared, since the title command adds the path of the selected
            // file.
            EXPECT_TRUE(page.opened[0].startsWith(QString::fromLatin1(c.opened)));
        }
    }
}

TEST(LibraryTest, DeleteAsksThenDeletesTheSelectedAndReloads) {
    const fs::path dir = editortest::TestDir() / "Video";
    MakeFile(dir / "keep.mp4", 2);
    MakeFile(dir / "drop.mp4", 1);
    GetSettings().WriteFileAttribute(Q(dir / "drop.mp4"), FileAttribute::Author, QStringLiteral("x"));
    // No comes first and must leave the folder as it was, because the Yes pass works on the same
    // two files.
    for (int answer : {IDNO, IDYES}) {
        Page page;
        page.answer = answer;
        page.List()->LoadFolder(Q(dir));
        // drop.mp4 is the newer file and so stands in window 0 in both passes.
        platform::SendNotify(page.List()->Window(0), page.List()->Window(0)->ToolBar(), CVideoInfoWnd::ANCHOR_SELECT);
        page.OnCommand(CMainEditWnd::CMD_DELETE);
        // One message in either case: the question alone, with no further notice after a deletion
        // that worked.
        EXPECT_EQ(page.messages.size(), 1u);
        EXPECT_EQ(fs::exists(dir / "drop.mp4"), answer != IDYES);
        EXPECT_EQ(page.List()->Items().size(), answer == IDYES ? 1u : 2u);
    }
    // The stored attributes go with the file. Otherwise a later file of the same name would take
    // over the old author.
    EXPECT_FALSE(testsupport::ConfigDbFile().HasAttributes(Q(dir / "drop.mp4")));
}

// The lesson being recorded, ticked with another: the other goes, the lesson stays listed, and
// the teacher is told why after the question.
TEST(LibraryTest, DeleteKeepsTheLessonBeingRecordedAndTellsWhy) {
    const fs::path dir = editortest::TestDir() / "Recording";
    MakeFile(dir / "QX_0001.mp4", 1);
    MakeFile(dir / "old.mp4", 2);
    // Marks the file as being recorded for as long as this object lives, so it has to stay in
    // scope until the delete command has run.
    const FileInUse recording(Q(dir / "QX_0001.mp4"), FileUse::Recording);
    Page page;
    page.answer = IDYES;
    page.List()->LoadFolder(Q(dir));
    for (int i = 0; i < 2; ++i)
        platform::SendNotify(page.List()->Window(i), page.List()->Window(i)->ToolBar(), CVideoInfoWnd::ANCHOR_SELECT);
    page.OnCommand(CMainEditWnd::CMD_DELETE);
    EXPECT_TRUE(fs::exists(dir / "QX_0001.mp4"));
    EXPECT_FALSE(fs::exists(dir / "old.mp4"));
    // The reloaded list still has the refused file, so a partial deletion also refreshes the page.
    EXPECT_EQ(Names(*page.List()), V({"QX_0001.mp4"}));
    // The question is messages[0] and the reason messages[1].
    ASSERT_EQ(page.messages.size(), 2u);
    const QString told = GetSkinStringForTest("str_msg_in_use_recording");
    // With an empty skin string the comparison below would also accept an empty message, so the
    // text must exist first.
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(page.messages[1], QString(told).replace("%s", "QX_0001.mp4"));
}

TEST(LibraryTest, SearchBarSubmitsOnEnterAndOnAClickThatEndsOnTheButton) {
    const fs::path dir = editortest::TestDir() / "Video";
    MakeFile(dir / "one.mp4", 2);
    MakeFile(dir / "two.mp4", 1);
    Page page;
    page.show();
    CVideoListCtrl& list = *page.List();
    list.LoadFolder(Q(dir));
    CSearchWnd& bar = *page.Search();
    CSearchEdit* edit = bar.Edit();
    EXPECT_TRUE(edit->ShowsHint());
    edit->setFocus();
    QApplication::processEvents();
    // setFocus alone brings no focus event while the window is not the active one. The event is
    // sent by hand so that the hint's rule is checked either way.
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(edit, &in);
    EXPECT_FALSE(edit->ShowsHint()) << "the hint goes while the edit has the focus, even empty";

    QTest::keyClicks(edit, QStringLiteral("two"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(Names(list), V({"two.mp4"}));

    // Emptying the edit starts no search by itself, which is why the list still shows only two.mp4
    // after the next press and release.
    edit->clear();
    const QPoint button = bar.GetButtonRect(CSearchWnd::PART_BUTTON).center();
    QTest::mousePress(&bar, Qt::LeftButton, {}, button);
    // The press was on the button, but the release at (2, 2) is outside it, and both ends have to
    // lie on the button for a search.
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(Names(list), V({"two.mp4"})) << "released off the button: no search";
    QTest::mouseClick(&bar, Qt::LeftButton, {}, button);
    EXPECT_EQ(Names(list), V({"two.mp4", "one.mp4"})) << "an empty search shows the whole library";
    // Once the button is released no part may stay pressed, or the bar would keep drawing it as
    // held down.
    EXPECT_EQ(bar.PressedPart(), CSearchWnd::PART_NONE);
}

namespace {

// The real attribute dialog, shown without a modal loop. A test fills the fields, calls OnOK or
// reject itself and then reads result() and the recorded errors.
class AttrDialog : public CDlgVidAttr {
public:
    // The dialog works on the caller's item and changes it on a rename, so the item has to outlive
    // the dialog. Without a left list there is no main page list to keep in step.
    explicit AttrDialog(VIDEO_LIST_ITEM* item, CListCtrlLocalFile* leftList = nullptr)
        : CDlgVidAttr(editortest::Skin(), nullptr, item, leftList) { show(); }
    std::vector<QString> errors;
    // Replaces the whole text of the field at once; no key events are sent.
    void Type(Field f, const QString& text) { Edit(f)->setText(text); }

protected:
    void ShowError(const QString& text) override { errors.push_back(text); }
};

// The FileAttribute rows as the sqlite3 program sees them.
std::string Rows() {
    // Going through a separate program shows what has really reached the database and not what the
    // settings object holds in memory. In SQL a NULL joined to a text gives NULL, so ifnull keeps
    // a row with an unset attribute from vanishing. A row reads
    // path|author|subject|keyword|description.
    return editortest::RunCli("select PATH||'|'||ifnull(AUTHOR,'')||'|'||ifnull(SUBJECT,'')||'|'||"
                              "ifnull(KEYWORD,'')||'|'||ifnull(DESCRIPTION,'') from FileAttribute "
                              "where PATH like '%/attr/%' order by PATH;");
}

}  // namespace

TEST(LibraryTest, AttributeDialogStoresOnlyChangesChecksTextsAndRenames) {
    const fs::path dir = editortest::TestDir() / "attr";
    // The second dot checks that only the last extension is cut off for the name field:
    // "lesson.v2" stays.
    const fs::path file = MakeFile(dir / "lesson.v2.mp4", 1);
    MakeFile(dir / "taken.mp4", 1);
    VIDEO_LIST_ITEM item;
    item.path = Q(file);
    item.name = QStringLiteral("lesson.v2.mp4");
    GetSettings().WriteFileAttribute(item.path, FileAttribute::Keyword, QStringLiteral("k"));
    const std::string before = Rows();
    {
        AttrDialog dlg(&item);
        EXPECT_EQ(dlg.Edit(CDlgVidAttr::NAME)->text(), QStringLiteral("lesson.v2"));
        // The item was built by hand without a keyword, so the "k" can only come from the stored
        // attributes.
        EXPECT_EQ(dlg.Edit(CDlgVidAttr::KEYWORD)->text(), QStringLiteral("k"));
        dlg.OnOK();
        EXPECT_EQ(dlg.result(), 1);
        EXPECT_EQ(Rows(), before) << "no change, no write";
        EXPECT_TRUE(fs::exists(file));
    }
    // The forbidden characters depend on the field: brackets are refused for the author here,
    // while the subject "Maths (year 7)" is accepted further down.
    struct Refusal {
        CDlgVidAttr::Field field;
        const char* text;
        const char* message;
    } refusals[] = {
        {CDlgVidAttr::NAME, "", "str_msg_nameempty"},
        {CDlgVidAttr::NAME, "a:b", "str_msg_namechar"},
        {CDlgVidAttr::AUTHOR, "(x)", "str_msg_namechar"},
        {CDlgVidAttr::AUTHOR, "a-b", "str_msg_namechar"},
        {CDlgVidAttr::SUBJECT, "a@b", "str_msg_namechar"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.text);
        AttrDialog dlg(&item);
        dlg.Type(r.field, QString::fromUtf8(r.text));
        dlg.OnOK();
        // A refusal keeps the dialog open with the focus in the field at fault, so the text can be
        // mended on the spot.
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.errors, std::vector<QString>{GetSkinStringForTest(r.message)});
        EXPECT_EQ(dlg.focusWidget(), dlg.Edit(r.field));
    }
    // None of the five refusals may have written anything, not even the fields that were in order.
    EXPECT_EQ(Rows(), before);
    {
        AttrDialog dlg(&item);
        // taken.mp4 exists in the same folder, so going on with this rename would overwrite
        // another lesson.
        dlg.Type(CDlgVidAttr::NAME, QStringLiteral("taken"));
        dlg.OnOK();
        EXPECT_EQ(dlg.errors.size(), 1u) << "a rename onto another file is refused";
        EXPECT_TRUE(fs::exists(file));
    }
    {
        AttrDialog dlg(&item);
        // The blanks at both ends are trimmed and the old extension is put back: "  Fractions ü "
        // becomes "Fractions ü.mp4".
        dlg.Type(CDlgVidAttr::NAME, QStringLiteral("  Fractions ü "));
        dlg.Type(CDlgVidAttr::SUBJECT, QStringLiteral("Maths (year 7)"));
        dlg.Type(CDlgVidAttr::DESCRIPTION, QStringLiteral("all about thirds"));
        dlg.OnOK();
        EXPECT_EQ(dlg.result(), 1);
        EXPECT_TRUE(dlg.errors.empty());
    }
    const fs::path renamed = dir / "Fractions ü.mp4";
    EXPECT_TRUE(fs::exists(renamed));
    EXPECT_FALSE(fs::exists(file));
    // The dialog updates the caller's item as well, so a list that holds it needs no reload to
    // know the new path.
    EXPECT_EQ(item.path, Q(renamed));
    EXPECT_EQ(item.name, QStringLiteral("Fractions ü.mp4"));
    EXPECT_EQ(item.subject, QStringLiteral("Maths (year 7)"));
    // The keyword "k" was stored under the old path and now stands under the new one. A single row
    // comes back, so none was left behind for the old name.
    EXPECT_EQ(Rows(), renamed.string() + "||Maths (year 7)|k|all about thirds\n") << "the row moved with the file";
    {
        // An attribute that cannot be stored while another program holds the settings is
        // refused in its field, not taken as stored.
        AttrDialog dlg(&item);
        dlg.Type(CDlgVidAttr::DESCRIPTION, QStringLiteral("all about quarters"));
        // The wait for the settings is shortened before the lock is taken, so OnOK gives up soon.
        // The objects go in reverse order: first the lock, then the short wait.
        testsupport::ShortSettingsWait wait(300);
        testsupport::SettingsLockHolder holder;
        // If the lock were not held, the text would simply be stored and the refusal would go
        // unchecked.
        ASSERT_TRUE(holder.Held());
        dlg.OnOK();
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.errors, std::vector<QString>{testsupport::SettingsLockedText(300)});
        EXPECT_EQ(dlg.focusWidget(), dlg.Edit(CDlgVidAttr::DESCRIPTION));
        // The item keeps the stored text, so it never claims a description the database does not
        // have.
        EXPECT_EQ(item.description, QStringLiteral("all about thirds"));
    }
    // Read only after the block has ended and the lock is gone, so that the other program can get
    // at the database.
    EXPECT_EQ(Rows(), renamed.string() + "||Maths (year 7)|k|all about thirds\n");
}

// The main page's list and attribute pane follow the library: a rename (name and attributes), a
// name typed in the pane after it, and a deletion; the list's hover picture goes when the
// pointer leaves the list.
TEST(LibraryTest, MainPagePaneFollowsRenamesAndDeletions) {
    const fs::path dir = editortest::TestDir() / "Video";
    const fs::path first = MakeFile(dir / "first.mp4", 2), second = MakeFile(dir / "second.mp4", 1);
    QWidget leftPane;
    leftPane.resize(300, 800);
    CListCtrlLocalFile left;
    ASSERT_TRUE(left.Create(&leftPane, 10002, editortest::Skin()));
    left.setGeometry(0, 0, 300, 500);
    // The older file is added last on purpose: a new row goes on top, so the focused row is the
    // one the pane loads.
    ASSERT_GE(left.AddFileByPath(Q(second)), 0);
    ASSERT_GE(left.AddFileByPath(Q(first)), 0);  // on top and focused
    CVideoAttriWnd pane;
    ASSERT_TRUE(pane.Create(&leftPane, QRect(0, 500, 300, 300)));
    // Joins the pane to the list. The dialog below is given only the list, so the pane learns of
    // the rename through it.
    pane.SetFileList(&left);
    pane.LoadFile(Q(first));
    leftPane.show();

    VIDEO_LIST_ITEM item;
    item.path = Q(first);
    item.name = QStringLiteral("first.mp4");
    {
        AttrDialog dlg(&item, &left);
        dlg.Type(CDlgVidAttr::NAME, QStringLiteral("renamed"));
        dlg.Type(CDlgVidAttr::AUTHOR, QStringLiteral("Bea"));
        dlg.OnOK();
        ASSERT_EQ(dlg.result(), 1);
    }
    const QString renamed = Q(dir / "renamed.mp4");
    // FindItemByPath gives -1 for an unknown path, and reading the row's path back proves that the
    // row found is the renamed one.
    EXPECT_EQ(left.GetItemPath(left.FindItemByPath(renamed)), renamed);
    EXPECT_EQ(pane.CurrentPath(), renamed);
    EXPECT_EQ(pane.Edit(CVideoAttriWnd::kName)->text(), QStringLiteral("renamed"));
    EXPECT_EQ(pane.Edit(CVideoAttriWnd::kAuthor)->text(), QStringLiteral("Bea"));
    // A name typed in the pane now renames the file the pane shows.
    pane.Edit(CVideoAttriWnd::kName)->setText(QStringLiteral("again"));
    // setText does not end the editing, so the message that the edit sends at its end is sent by
    // hand. The pane renames the file on this message.
    platform::SendWindowMessage(&pane, WM_PJEDIT_END, 0, CVideoAttriWnd::IDC_NAME);
    const QString again = Q(dir / "again.mp4");
    EXPECT_TRUE(fs::exists(dir / "again.mp4"));
    EXPECT_EQ(pane.CurrentPath(), again);

    // The hover picture goes with the pointer leaving the list.
    left.FileTip()->ShowPreview(QRect(400, 0, 100, 80), nullptr);
    // The picture must be visible first, or the check after the leave event would pass without
    // proving anything.
    ASSERT_TRUE(left.FileTip()->isVisible());
    QEvent leave(QEvent::Leave);
    // In a Qt item view the pointer is over the viewport, so the leave event goes there and not to
    // the list itself.
    QApplication::sendEvent(left.viewport(), &leave);
    EXPECT_FALSE(left.FileTip()->isVisible());

    // Deleted in the library: the row goes and the pane shows the list's focused file.
    Page page;
    page.answer = IDYES;
    // Gives the library the main page's list, so that a deletion on this page also removes the row
    // over there.
    page.List()->SetLeftList(&left);
    page.List()->LoadFolder(Q(dir));
    ASSERT_EQ(page.List()->Items().size(), 2u);
    // Looks up the renamed file instead of trusting its place. With two items and no scrolling,
    // the index in the list is also the index of the window.
    const int shown = page.List()->VisibleItems()[0]->path == again ? 0 : 1;
    platform::SendNotify(page.List()->Window(shown), page.List()->Window(shown)->ToolBar(),
                         CVideoInfoWnd::ANCHOR_SELECT);
    page.OnCommand(CMainEditWnd::CMD_DELETE);
    EXPECT_FALSE(fs::exists(dir / "again.mp4"));
    EXPECT_EQ(left.FindItemByPath(again), -1);
    EXPECT_NE(pane.CurrentPath(), again);
    // After the deletion the pane must not keep a path that no longer exists, so it takes the file
    // of the row that has the focus now.
    EXPECT_EQ(pane.CurrentPath(), left.GetItemPath(left.GetFocusedRow()));
}

// A new name with a refused author: the file is renamed before the author is checked, so the
// main page's pane shows the renamed file at once, and still after the author is mended and OK
// pressed, or after Cancel.
TEST(LibraryTest, MainPagePaneFollowsARenameHoweverTheDialogEnds) {
    const fs::path dir = editortest::TestDir() / "Video";
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "then OK" : "then Cancel");
        // Both passes share one folder, so each uses a name of its own and cannot run into the
        // file renamed by the other.
        const std::string stem = ok ? "ok" : "cancel";
        const fs::path file = MakeFile(dir / (stem + ".mp4"), 1);
        QWidget leftPane;
        leftPane.resize(300, 800);
        CListCtrlLocalFile left;
        ASSERT_TRUE(left.Create(&leftPane, 10002, editortest::Skin()));
        left.setGeometry(0, 0, 300, 500);
        ASSERT_GE(left.AddFileByPath(Q(file)), 0);
        CVideoAttriWnd pane;
        ASSERT_TRUE(pane.Create(&leftPane, QRect(0, 500, 300, 300)));
        pane.SetFileList(&left);
        pane.LoadFile(Q(file));
        leftPane.show();

        VIDEO_LIST_ITEM item;
        item.path = Q(file);
        item.name = Q(file.filename());
        const fs::path renamed = dir / (stem + " renamed.mp4");
        AttrDialog dlg(&item, &left);
        dlg.Type(CDlgVidAttr::NAME, Q(renamed.stem()));
        // The hyphen makes the author invalid while the name is fine, so the one OnOK both renames
        // the file and refuses.
        dlg.Type(CDlgVidAttr::AUTHOR, QStringLiteral("Ann-Bea"));
        dlg.OnOK();
        EXPECT_EQ(dlg.errors, std::vector<QString>{GetSkinStringForTest("str_msg_namechar")});
        EXPECT_TRUE(dlg.isVisible());
        ASSERT_TRUE(fs::exists(renamed)) << "the rename comes before the author's check";
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(pane.CurrentPath(), Q(renamed)) << "the pane follows the rename at once";
        EXPECT_EQ(pane.Edit(CVideoAttriWnd::kName)->text(), Q(renamed.stem()));
        if (ok) {
            dlg.Type(CDlgVidAttr::AUTHOR, QStringLiteral("Ann Bea"));
            // The second OK finds the name already in place. It must not take the renamed file for
            // a stranger with the same name, so the error count stays at the one from before.
            dlg.OnOK();
            EXPECT_EQ(dlg.result(), 1);
            EXPECT_EQ(dlg.errors.size(), 1u);
            EXPECT_EQ(pane.Edit(CVideoAttriWnd::kAuthor)->text(), QStringLiteral("Ann Bea"));
            // Read from the database itself, since the pane could show a text that was never
            // stored.
            EXPECT_EQ(testsupport::ConfigDbFile().Attribute(Q(renamed), "AUTHOR"), QStringLiteral("Ann Bea"));
        } else {
            dlg.reject();
            // The result is 2, not the 0 that QDialog gives for a plain rejection.
            EXPECT_EQ(dlg.result(), 2) << "IDCANCEL";
            EXPECT_TRUE(pane.Edit(CVideoAttriWnd::kAuthor)->text().isEmpty()) << "the refused author was never stored";
        }
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(pane.CurrentPath(), Q(renamed));
        EXPECT_EQ(pane.Edit(CVideoAttriWnd::kName)->text(), Q(renamed.stem()));
        // The row in the main page's list has the new path too, whichever way the dialog was
        // closed.
        EXPECT_EQ(left.GetItemPath(left.FindItemByPath(Q(renamed))), Q(renamed));
        EXPECT_EQ(item.path, Q(renamed));
    }
}

// The dialog's limits hold for pasted text too: 20 characters in the single-line fields, 50 in
// the description; what fits of a paste stays, the rest is dropped.
TEST(LibraryTest, AttributeDialogLimitsPastedText) {
    const fs::path dir = editortest::TestDir() / "attr";
    VIDEO_LIST_ITEM item;
    item.path = Q(MakeFile(dir / "paste.mp4", 1));
    item.name = QStringLiteral("paste.mp4");
    AttrDialog dlg(&item);
    // The key presses below need a window that is on the screen and can take the focus.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QString long44(44, QLatin1Char('k'));
    // The text already in the field counts towards the limit, so two rows begin with some: "Ann "
    // leaves 16 of 20 characters and "paste" leaves 15.
    struct Case {
        CDlgVidAttr::Field field;
        QString before;
        int limit;
    } cases[] = {{CDlgVidAttr::KEYWORD, QString(), 20},
                 {CDlgVidAttr::AUTHOR, QStringLiteral("Ann "), 20},
                 {CDlgVidAttr::DESCRIPTION, QString(), 50},
                 {CDlgVidAttr::NAME, QStringLiteral("paste"), 20}};
    for (const Case& c : cases) {
        CPJEdit* edit = dlg.Edit(c.field);
        edit->setFocus();
        // Whatever the clipboard holds, nothing at all included.
        for (const testsupport::Clip clip : testsupport::kAllClips) {
            SCOPED_TRACE(testsupport::ClipName(clip));
            ASSERT_TRUE(testsupport::PutClip(clip));
            edit->setText(c.before);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            // The expected text is the old text plus the clipboard's text, cut at the limit. A
            // clipboard without text must leave the field as it was.
            EXPECT_EQ(edit->text(), (c.before + testsupport::ClipText(clip)).left(c.limit)) << c.limit;
        }
        edit->setText(c.before);
        edit->moveCursor(QTextCursor::End);
        // 88 characters are more than even the 50 of the description can hold, so each field has
        // to cut the paste.
        QApplication::clipboard()->setText(long44 + long44);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        // For the author this gives "Ann " and 16 times k, 20 characters in all.
        EXPECT_EQ(edit->text(), c.before + QString(c.limit - int(c.before.size()), QLatin1Char('k'))) << c.limit;
    }
    dlg.OnOK();
    ASSERT_EQ(dlg.result(), 1);
    // item.path is read after OnOK and is the renamed path by now, under which the keyword is
    // stored.
    EXPECT_EQ(testsupport::ConfigDbFile().Attribute(item.path, "KEYWORD"), QString(20, QLatin1Char('k')));
    // The limit covers the name without its extension: 5 + 15 = 20 characters, and then ".mp4".
    EXPECT_TRUE(fs::exists(dir / ("paste" + std::string(15, 'k') + ".mp4")));
}

// Every caption and value of the attribute dialog and of a library tile stands whole, measured
// with the skin's own font in both skins: captions end before their fields, a single-line edit
// holds its font's whole line, and a tile's caption ink ends before its value's ink begins.
TEST(LibraryTest, AttributeCaptionsAndValuesStandWholeInBothSkins) {
    const fs::path dir = editortest::TestDir() / "Video";
    MakeFile(dir / "QX_0001.mp4", 1);
    for (const int skinId : {ZBSkinLoader::kEnglishSkin, ZBSkinLoader::kChineseSkin}) {
        SCOPED_TRACE(skinId);
        ZBSkinLoader loader;
        ASSERT_TRUE(loader.Load(ZBSkinLoader::BuiltInResources(), skinId));
        // The loader belongs to this pass of the loop, while the skin strings keep using it
        // through a pointer. The shared loader therefore has to be put back before the pass ends.
        SetSkinStringLoader(&loader);
        // Made only after the skin is set, because the text font depends on the skin in use.
        const QFontMetrics fm(EditorTextFont());
        {
            VIDEO_LIST_ITEM item;
            item.path = Q(dir / "QX_0001.mp4");
            item.name = QStringLiteral("QX_0001.mp4");
            AttrDialog dlg(&item);
            for (int f = 0; f < CDlgVidAttr::FIELD_COUNT; ++f) {
                const ATTRI_FIELD_ITEM& field = dlg.FieldItem(CDlgVidAttr::Field(f));
                // The captions start 10 pixels from the left, so this is where the drawn caption
                // ends.
                const int captionEnd = 10 + fm.horizontalAdvance(field.caption);
                EXPECT_LT(captionEnd, field.rect.left) << field.caption.toStdString();
                EXPECT_LT(captionEnd, field.edit->x()) << field.caption.toStdString();
                EXPECT_LE(field.edit->geometry().right(), field.rect.right) << field.caption.toStdString();
                // The description takes several lines, so the height of a single line says nothing
                // about it.
                if (f != CDlgVidAttr::DESCRIPTION)
                    EXPECT_GE(field.edit->height(), QFontMetrics(field.edit->font()).height())
                        << field.caption.toStdString() << ": the line's descent (the underscore) inside the edit";
            }
            EXPECT_EQ(dlg.Edit(CDlgVidAttr::NAME)->text(), QStringLiteral("QX_0001"));
            // Its underscore stands whole: dark pixels on the edit's white.
            dlg.Edit(CDlgVidAttr::NAME)->setText(QStringLiteral("________"));
            const QImage shot = dlg.Edit(CDlgVidAttr::NAME)->grab().toImage();
            int ink = 0;
            // Counts the pixels darker than mid grey. Eight whole underscores give far more than
            // ten, while a cut line leaves next to none.
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) ink += qGray(shot.pixel(x, y)) < 128 ? 1 : 0;
            EXPECT_GT(ink, 10) << "the underscores are cut off";
        }
        {
            Page page;
            page.List()->LoadFolder(Q(dir));
            CVideoInfoWnd* tile = page.List()->Window(0);
            ASSERT_NE(tile, nullptr);
            VIDEO_LIST_ITEM* item = tile->Item();
            ASSERT_NE(item, nullptr);
            // Sets the same value in the four attributes of the item and draws the tile again.
            // Only the item in memory changes; nothing is stored.
            const auto paint = [&](const QString& value) {
                item->author = item->subject = item->keyword = item->description = value;
                return tile->grab().toImage().convertToFormat(QImage::Format_RGB32);
            };
            const QImage without = paint(QString());
            // The two pictures differ only in the values, so a pixel that changed belongs to a
            // value and the rest to captions and background.
            const QImage with = paint(QStringLiteral("Mmmm"));
            for (int row = 0; row < 4; ++row) {
                // The background colour is taken near the right edge of the empty tile, anew for
                // each row. The rows are 26 pixels apart, so row 0 covers y 124 to 145 and row 3
                // covers y 202 to 223.
                const QRgb back = without.pixel(without.width() - 2, 124 + 26 * row + 2);
                // The starting values lie outside the picture and mean that no ink was found. The
                // two checks after the loops catch a caption or a value that was not drawn at all.
                int captionInk = -1, valueInk = without.width();
                for (int y = 124 + 26 * row; y <= 145 + 26 * row; ++y)
                    for (int x = 0; x < without.width(); ++x) {
                        if (without.pixel(x, y) != back) captionInk = std::max(captionInk, x);
                        if (with.pixel(x, y) != without.pixel(x, y)) valueInk = std::min(valueInk, x);
                    }
                EXPECT_GE(captionInk, 0) << "row " << row;
                EXPECT_LT(valueInk, with.width()) << "row " << row;
                // At least two clear columns of pixels must lie between the caption and its value.
                EXPECT_LT(captionInk + 2, valueInk) << "row " << row << ": the caption runs into its value";
            }
        }
        SetSkinStringLoader(editortest::Skin());
    }
}

// A wheel notch over the tiles moves the library by one row of tiles: a library that fits its
// screen does not move at all, none scrolls past its last row, and the first shown item is
// always one of the library's.
TEST(LibraryTest, WheelOverTheTilesStaysWithinTheLibrary) {
    // lastFirst is the number of rows of lessons less the rows on the screen, counted as at least
    // one, times the columns. Thirteen lessons in 3 columns make 5 rows: with 2 on the screen (5 -
    // 2) * 3 = 9, and with less than one (5 - 1) * 3 = 12. If everything fits it is 0.
    struct Case {
        int columns, rows;  // the screen: columns of tiles and whole rows (0: less than one row)
        int lessons;
        int lastFirst;  // the first item shown at the end: the last row at the screen's bottom
    } cases[] = {
        {3, 2, 1, 0}, {3, 2, 5, 0}, {3, 2, 6, 0}, {3, 2, 7, 3}, {3, 2, 13, 9},
        {3, 0, 1, 0}, {3, 0, 5, 3}, {3, 0, 6, 3}, {3, 0, 7, 6}, {3, 0, 13, 12},
        {4, 1, 3, 0},  // a new teacher's three lessons on a wide screen
    };
    int caseNo = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows << ", " << c.lessons << " lessons");
        // Each case gets its own folder, or the lessons of earlier cases would be counted again.
        const fs::path dir = editortest::TestDir() / ("wheel" + std::to_string(caseNo++));
        for (int i = 0; i < c.lessons; ++i) MakeFile(dir / ("v" + std::to_string(100 + i) + ".mp4"), i);
        CVideoListCtrl list(editortest::Skin());
        // The extra 100 pixels show part of one more row, which must not count as a whole one. A
        // height of 200 is less than a single tile of 264.
        list.Create(QRect(0, 0, c.columns * 310 + 40, c.rows > 0 ? c.rows * 264 + 100 : 200), nullptr, 1002);
        list.LoadFolder(Q(dir));
        ASSERT_EQ(list.Columns(), c.columns);
        ASSERT_EQ(int(list.VisibleItems().size()), c.lessons);
        // The notch reaches the list as a tile passes it on (a sent wheel event does not travel up).
        const auto wheel = [&](int delta) {
            const QPointF at(20, 20);
            QWheelEvent ev(at, list.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
            QApplication::sendEvent(&list, &ev);
            const int first = list.FirstShown();
            EXPECT_GE(first, 0);
            EXPECT_LT(first, c.lessons) << "the first shown item lies past the end";
            EXPECT_EQ(first % c.columns, 0) << "the first shown item starts a row";
            EXPECT_LE(first, c.lastFirst) << "scrolled past the last row";
            EXPECT_GT(list.ShownCount(), 0) << "an empty page";
            EXPECT_TRUE(list.Window(0)->isVisible());
            // The checks above let the test go on when they fail, so this keeps a position past
            // the end from being used as an index.
            if (first < c.lessons) {
                EXPECT_EQ(list.Window(0)->Item(), list.VisibleItems()[std::size_t(first)]);
            }
        };
        // The longest way is four rows, for 13 lessons on a screen of less than one row. Eight
        // notches therefore also push against the end.
        for (int i = 0; i < 8; ++i) wheel(-120);
        EXPECT_EQ(list.FirstShown(), c.lastFirst);
        // The place of the last lesson among the windows: with 13 lessons and the first shown at 9
        // it is 12 - 9 = 3.
        const int last = c.lessons - 1 - list.FirstShown();
        if (last >= 0 && last < list.ShownCount()) {
            EXPECT_EQ(list.Window(last)->Item(), list.VisibleItems().back());
            EXPECT_TRUE(list.Window(last)->isVisible());
        } else {
            ADD_FAILURE() << "the last lesson is not shown at the end";
        }
        for (int i = 0; i < 8; ++i) wheel(120);
        EXPECT_EQ(list.FirstShown(), 0);
        // Back at the top each lesson has a window again, including those below the edge of the
        // screen.
        EXPECT_EQ(list.ShownCount(), c.lessons);
    }
}

namespace {

// A tile whose attribute button renames the file and has a hyphenated author refused, then
// Cancel.
class RefusedAuthorTile : public CVideoInfoWnd {
public:
    using CVideoInfoWnd::CVideoInfoWnd;
    // Copied out of the dialog, which is gone by the time the test looks at them.
    std::vector<QString> errors;
    int result = 0;

protected:
    // Runs the whole course of the dialog at once, so the notification of the attribute button
    // returns only when the dialog is done.
    void EditAttributes() override {
        // The dialog gets the tile's own item, so the rename changes the very object that the list
        // holds.
        AttrDialog dlg(Item());
        dlg.Type(CDlgVidAttr::NAME, QStringLiteral("renamed"));
        dlg.Type(CDlgVidAttr::AUTHOR, QStringLiteral("Ann-Bea"));
        dlg.OnOK();
        errors = dlg.errors;
        // The refused OK left the dialog open, so Cancel is still needed to end it and to set the
        // result read next.
        dlg.reject();
        result = dlg.result();
    }
};

class RefusedAuthorLibrary : public CVideoListCtrl {
public:
    RefusedAuthorLibrary() : CVideoListCtrl(editortest::Skin()) {}

protected:
    // The list makes its tiles through this method, so its windows are of the test's class and the
    // cast in the test below holds.
    std::unique_ptr<CVideoInfoWnd> MakeWindow(unsigned id) override {
        return std::make_unique<RefusedAuthorTile>(editortest::Skin(), this, id);
    }
};

}  // namespace

// The rename stands however the dialog ends: after a refused author and Cancel the tile on the
// screen shows the new name, and the tile's file, the one the library's commands take, is the
// renamed one.
TEST(LibraryTest, TileFollowsARenameAfterARefusedAuthorAndCancel) {
    const fs::path dir = editortest::TestDir() / "Video";
    const fs::path file = MakeFile(dir / "original.mp4", 1);
    RefusedAuthorLibrary list;
    list.Create(QRect(0, 0, 3 * 310 + 40, 300), nullptr, 1002);
    list.LoadFolder(Q(dir));
    // The test reads pixels from the screen, so the list has to be really on it first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    auto* tile = static_cast<RefusedAuthorTile*>(list.Window(0));
    ASSERT_EQ(tile->Item(), list.VisibleItems()[0]);
    // The name's field as the screen shows it, and as the tile draws it now.
    const QRect name(170, 10, 130, 22);
    // Takes the pixels the screen holds now. Pending events run first, so a repaint that was
    // already asked for can take place, but none is asked for here.
    const auto onScreen = [&] {
        QCoreApplication::processEvents();
        return list.screen()
            ->grabWindow(list.winId(), tile->x() + name.x(), tile->y() + name.y(), name.width(), name.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // grab draws the tile anew from its item, whether or not the tile asked for a repaint. A
    // difference from the screen therefore shows an update that was left out.
    const auto drawn = [&] { return tile->grab(name).toImage().convertToFormat(QImage::Format_RGB32); };
    // Both ways of taking the picture must agree before the rename, or a later difference would
    // say nothing about the tile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return onScreen() == drawn(); }, 5000));
    const QImage before = drawn();

    platform::SendNotify(tile, tile->ToolBar(), CVideoInfoWnd::ANCHOR_ATTRIBUTES);
    ASSERT_EQ(tile->errors, std::vector<QString>{GetSkinStringForTest("str_msg_namechar")});
    EXPECT_EQ(tile->result, 2) << "IDCANCEL";
    const fs::path renamed = dir / "renamed.mp4";
    ASSERT_TRUE(fs::exists(renamed));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(tile->Item()->name, QStringLiteral("renamed.mp4"));
    // Without a visible change the screen would match the drawing even if it had never been
    // repainted, so the next check needs this one.
    ASSERT_NE(drawn(), before) << "the tile draws the new name";
    EXPECT_TRUE(QTest::qWaitFor([&] { return onScreen() == drawn(); }, 2000)) << "the screen still shows the old name";
    EXPECT_EQ(tile->Item()->path, Q(renamed));
    // Ticks the tile only after the rename, so the path collected below shows which file a command
    // would get.
    platform::SendNotify(tile, tile->ToolBar(), CVideoInfoWnd::ANCHOR_SELECT);
    std::vector<QString> selected;
    list.GetSelectedPaths(selected);
    EXPECT_EQ(selected, std::vector<QString>{Q(renamed)});
}
