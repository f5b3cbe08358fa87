// The attribute pane and the left pane: the name check and size texts, renaming a file with its
// attribute row and list row, attribute edits, Tab order, the pane layout and the library button.
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <filesystem>

#include "../support/ConfigDbFile.h"
#include "../support/SettingsBusyHolder.h"
#include "../support/SettingsLockHolder.h"
#include "FileListFixture.h"
#include "FontCache.h"
#include "LeftWnd.h"
#include "ListTestUtil.h"
#include "MediaCacheFolder.h"
#include "Settings.h"
#include "SkinString.h"
#include "VideoAttriWnd.h"
#include "ZBSkinLoader.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowNotify.h"

using namespace lists_test;

namespace {

// Installs the English skin as the global source of GetSkinString() for as long as the object
// lives. The tests declare it before the fixture and the panes, so it is destroyed last and no
// pane outlives the loader it takes its texts from. The destructor takes the pointer back before
// the loader member goes.
class SkinStrings {
public:
    SkinStrings()
    {
        // Kept as a flag because a googletest ASSERT cannot be used in a constructor; the test
        // asserts it afterwards.
        ok = loader.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin);
        SetSkinStringLoader(&loader);
    }
    ~SkinStrings() { SetSkinStringLoader(nullptr); }
    ZBSkinLoader loader;
    bool ok = false;
};

// Ends the edit of a field the way the edit itself reports it, by a message carrying the control
// id. The callers check the outcome on the next line, so they rely on the message being handled
// before this returns.
void Commit(CVideoAttriWnd& pane, int field)
{
    platform::SendWindowMessage(&pane, WM_PJEDIT_END, 0, platform::ControlId(pane.Edit(field)));
}

// The pane showing one file of a list, as the left pane shows a lesson.
struct PaneOnFile {
    // The file is in the list before the pane loads it, so a rename or refresh finds a row to
    // update.
    PaneOnFile(FileListFixture& fx, const QString& path) : list(fx.MakeList(-1)) {
        list->AddFileByPath(path);
        pane.Create(&fx.parent, QRect(0, 0, 300, 240));
        pane.SetFileList(list.get());
        pane.LoadFile(path);
    }
    // Declared before the pane, which is given only a raw pointer to it: members are destroyed in
    // reverse order, so the pane goes first.
    std::unique_ptr<CListCtrlLocalFile> list;
    CVideoAttriWnd pane;
};

}  // namespace

// An empty result means the name is accepted; otherwise the result is the text to show.
TEST(AttriText, CheckFileNameTable)
{
    SkinStrings skin;
    ASSERT_TRUE(skin.ok);
    const QString empty = GetSkinString("str_msg_nameempty"), longName = GetSkinString("str_msg_namelong"),
                  chars = GetSkinString("str_msg_namechar");
    // A missing skin text would be empty, which is also the answer for an accepted name, and the
    // loop over the characters would then pass without a single refusal.
    ASSERT_FALSE(chars.isEmpty());
    EXPECT_EQ(CheckFileName(""), empty);
    // Both sides of the limit: 240 characters still pass, 241 do not.
    EXPECT_EQ(CheckFileName(QString(240, 'a')), QString());
    EXPECT_EQ(CheckFileName(QString(241, 'a')), longName);
    EXPECT_EQ(CheckFileName(QStringLiteral("Lesson 1 \u8bfe")), QString());
    // Each character stands between two plain letters, so it alone decides the result.
    for (QChar c : QStringLiteral("\"\\/:*?<>|%~[]{}()^;"))
        EXPECT_EQ(CheckFileName(QStringLiteral("a") + c + QStringLiteral("b")), chars) << QString(c).toStdString();
}

TEST(AttriText, ShortSizesAndPaths)
{
    // Each step is 1024 and a zero decimal is dropped: 1023 stays in bytes, 1024 gives "1K", 1536
    // / 1024 gives "1.5K", and 1572864 is 1.5 times 1048576, so "1.5M".
    const std::pair<qint64, const char*> sizes[] = {{0, "0B"},          {512, "512B"},     {1023, "1023B"},
                                                    {1024, "1K"},        {1536, "1.5K"},    {1572864, "1.5M"},
                                                    {1073741824, "1G"},  {1610612736, "1.5G"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(FormatFileSizeShort(bytes), QString::fromLatin1(text)) << bytes;
    EXPECT_EQ(GetFolderOfPath("/a/b/c.mp4"), "/a/b");
    // The new name comes without its extension, and the extension without its dot.
    EXPECT_EQ(MakeRenamedPath("/a/b/c.mp4", "d", "mp4"), "/a/b/d.mp4");
    EXPECT_EQ(MakeRenamedPath("/a/b/README", "NOTES", ""), "/a/b/NOTES");  // no trailing dot
}

// Runs each rename in its own folder. A refusal has to leave the file, its attribute row, the list
// row and the pane's path as they were, with the field open; an accepted name has to move all four
// together.
TEST(AttriPane, RenameTable)
{
    SkinStrings skin;
    ASSERT_FALSE(GetSettings().Open().Failed());
    struct Case {
        const char* name;
        QString file;
        QString typed;
        QString expectFile;  // empty: the rename is refused
        bool blocker;        // a file already holds the target name
    };
    // The typed text carries no extension, the pane adds the old one: "  new name " is trimmed and
    // becomes "new name.mp4", while README has none to add.
    const Case cases[] = {
        {"trimmed", "clip.mp4", "  new name ", "new name.mp4", false},
        {"case only", "clip.mp4", "CLIP", "CLIP.mp4", false},
        {"no extension", "README", "NOTES", "NOTES", false},
        {"refused name", "clip.mp4", "a:b", "", false},
        {"name taken", "clip.mp4", "other", "", true},
    };
    for (const Case& c : cases) {
        FileListFixture fx;
        const QString oldPath = fx.Path(c.file);
        WriteBytes(oldPath, 100, 'o');
        if (c.blocker) WriteBytes(fx.Path("other.mp4"), 10, 'b');
        auto list = fx.MakeList(-1);
        list->AddFileByPath(oldPath);
        // The author is the marker that shows whether the attribute row went along with the file.
        GetSettings().WriteFileAttribute(oldPath, FileAttribute::Author, QStringLiteral("Ann"));
        // The target path already has a row with another author, so reading "Ann" there later
        // proves that the moved row replaced it. The case-only rename gets no such row, since
        // clip.mp4 and CLIP.mp4 compare equal here.
        if (!c.expectFile.isEmpty() && c.expectFile.compare(c.file, Qt::CaseInsensitive) != 0)  // an old row in the way
            GetSettings().WriteFileAttribute(fx.Path(c.expectFile), FileAttribute::Author, QStringLiteral("stale"));
        CVideoAttriWnd pane;
        pane.Create(&fx.parent, QRect(0, 0, 300, 240));
        pane.SetFileList(list.get());
        pane.LoadFile(oldPath);
        // Opens the field first, so that the checks of active below show what the commit did: 1
        // when the name was refused, 0 when it was taken.
        platform::SendWindowMessage(&pane, WM_PJEDIT_BEGIN, 0, CVideoAttriWnd::IDC_NAME);
        pane.Edit(CVideoAttriWnd::kName)->setText(c.typed);
        Commit(pane, CVideoAttriWnd::kName);
        if (c.expectFile.isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(oldPath)) << c.name;
            EXPECT_EQ(pane.CurrentPath(), oldPath) << c.name;
            EXPECT_EQ(pane.FieldItem(CVideoAttriWnd::kName).active, 1) << c.name;
            EXPECT_EQ(fx.shell.messages.size(), 1) << c.name;
            EXPECT_EQ(testsupport::ConfigDbFile().Attribute(oldPath, "AUTHOR"), "Ann") << c.name;
            EXPECT_EQ(list->GetRecord(0)->path, oldPath) << c.name;
            // The file that held the name must still have its own ten bytes, not the hundred of
            // the renamed one.
            if (c.blocker) {
                QFile blocker(fx.Path("other.mp4"));
                blocker.open(QIODevice::ReadOnly);
                EXPECT_EQ(blocker.readAll(), QByteArray(10, 'b')) << c.name;
            }
        } else {
            const QString newPath = fx.Path(c.expectFile);
            EXPECT_TRUE(QFileInfo::exists(newPath)) << c.name;
            // Looks for the exact spelling in the folder listing. On a file system that ignores
            // case, exists() would still find clip.mp4 after it became CLIP.mp4.
            EXPECT_FALSE(QDir(fx.dir.path()).entryList(QDir::Files).contains(c.file)) << c.name;
            EXPECT_EQ(pane.CurrentPath(), newPath) << c.name;
            EXPECT_EQ(pane.FieldItem(CVideoAttriWnd::kName).active, 0) << c.name;
            EXPECT_EQ(testsupport::ConfigDbFile().Attribute(newPath, "AUTHOR"), "Ann") << c.name;
            EXPECT_EQ(list->GetRecord(0)->path, newPath) << c.name;
            EXPECT_EQ(list->GetRecord(0)->name, c.expectFile) << c.name;
            EXPECT_TRUE(fx.shell.messages.isEmpty()) << c.name;
        }
        GetSettings().DeleteFileAttributes(oldPath);
    }
}

// A rename that fails says why in the skin's words, never in the system's.
TEST(AttriPane, RenameFailuresSayWhyInTheSkinsWords)
{
    SkinStrings skin;
    ASSERT_TRUE(skin.ok);
    ASSERT_FALSE(GetSettings().Open().Failed());
    // The three ways a rename is made to fail although the typed name itself passes the character
    // check.
    enum Setup { kTaken, kGone, kLongOnDisk };
    struct Case {
        const char* name;
        Setup setup;
        const char* key;
    };
    // The long name has 100 characters, well inside the limit of 240, so CheckFileName() lets it
    // through. In UTF-8 each of them takes three bytes, and the 300 bytes are more than common
    // file systems allow for one name.
    const Case cases[] = {
        {"name taken", kTaken, "str_msg_name_exist"},
        {"file moved away", kGone, "str_msg_file_notexist"},
        {"longer than the disk takes", kLongOnDisk, "str_msg_namebytes"},  // 100 characters, 300 bytes
    };
    for (const Case& c : cases) {
        FileListFixture fx;
        const QString oldPath = fx.Path("clip.mp4");
        WriteBytes(oldPath, 100, 'o');
        WriteBytes(fx.Path("other.mp4"), 10, 'b');
        CVideoAttriWnd pane;
        pane.Create(&fx.parent, QRect(0, 0, 300, 240));
        pane.LoadFile(oldPath);
        // Moved behind the pane's back after it loaded the file, so the pane still holds the old
        // path when the edit ends.
        if (c.setup == kGone) QFile::rename(oldPath, fx.Path("moved.mp4"));
        pane.Edit(CVideoAttriWnd::kName)->setText(c.setup == kTaken ? QStringLiteral("other")
                                                  : c.setup == kGone ? QStringLiteral("new")
                                                                     : QString(100, QChar(0x4E2D)));
        Commit(pane, CVideoAttriWnd::kName);
        // Comparing the whole list also proves that there was exactly one box.
        EXPECT_EQ(fx.shell.messages, QStringList{GetSkinString(QString::fromLatin1(c.key))}) << c.name;
        EXPECT_EQ(pane.CurrentPath(), oldPath) << c.name;
        // Two files in every case: clip.mp4 or moved.mp4, and other.mp4. A third would be a
        // leftover of the failed rename, a missing one an overwritten file.
        EXPECT_EQ(QDir(fx.dir.path()).entryList(QDir::Files).size(), 2) << c.name;
    }
}

// While another process keeps the settings the attribute row cannot follow a rename: the file is
// not touched at all, and the teacher is told the settings are held, not that saving failed. An
// attribute that could not be stored stays open in its field.
TEST(AttriPane, ARenameWithoutTheSettingsLeavesTheFileAsItWas)
{
    SkinStrings skin;
    ASSERT_TRUE(skin.ok);
    ASSERT_FALSE(GetSettings().Open().Failed());
    FileListFixture fx;
    const QString oldPath = fx.Path("clip.mp4");
    WriteBytes(oldPath, 100, 'o');
    // Without a stored row there would be nothing that has to follow the rename.
    ASSERT_TRUE(GetSettings().WriteFileAttribute(oldPath, FileAttribute::Author, QStringLiteral("Ann")));
    PaneOnFile shown(fx, oldPath);
    CVideoAttriWnd& pane = shown.pane;
    {
        // The expected text further down is built from the same 300, so the two numbers have to
        // change together.
        testsupport::ShortSettingsWait wait(300);
        // Lives only to the end of this block, so the author is read back and the row deleted once
        // the settings are no longer held.
        testsupport::SettingsLockHolder holder;
        ASSERT_TRUE(holder.Held());
        pane.Edit(CVideoAttriWnd::kName)->setText(QStringLiteral("renamed"));
        // The folder is not written to: the file never moved, not even there and back.
        const auto changed = std::filesystem::last_write_time(fx.dir.path().toStdString());
        Commit(pane, CVideoAttriWnd::kName);
        EXPECT_EQ(fx.shell.messages, QStringList{testsupport::SettingsLockedText(300)});
        EXPECT_EQ(QDir(fx.dir.path()).entryList(QDir::Files), QStringList{"clip.mp4"});
        // Renaming an entry changes the write time of its folder, so an equal time also rules out
        // a rename that was undone, which the listing alone would not show.
        EXPECT_EQ(std::filesystem::last_write_time(fx.dir.path().toStdString()), changed);
        EXPECT_EQ(pane.CurrentPath(), oldPath);
        EXPECT_EQ(shown.list->GetRecord(0)->path, oldPath);

        // The field has to be open before the commit, or finding it active afterwards would say
        // nothing about the failed store.
        platform::SendWindowMessage(&pane, WM_PJEDIT_BEGIN, 0, platform::ControlId(pane.Edit(CVideoAttriWnd::kAuthor)));
        pane.Edit(CVideoAttriWnd::kAuthor)->setText(QStringLiteral("Bob"));
        Commit(pane, CVideoAttriWnd::kAuthor);
        // One box for the rename and one for the author.
        EXPECT_EQ(fx.shell.messages.size(), 2);
        EXPECT_EQ(pane.FieldItem(CVideoAttriWnd::kAuthor).active, 1);
    }
    // Neither the refused rename nor the refused "Bob" reached the row.
    EXPECT_EQ(testsupport::ConfigDbFile().Attribute(oldPath, "AUTHOR"), "Ann");
    GetSettings().DeleteFileAttributes(oldPath);
}

// Another connection keeps the database busy: a rename is refused with the box that names the
// cause, once, although the box takes the focus from the name field, which ends its edit again
// (as leaving the field by a click on the author field does). The file stays as it was.
TEST(AttriPane, ARenameRefusedByABusyDatabaseShowsOneBoxNamingTheCause)
{
    SkinStrings skin;
    ASSERT_TRUE(skin.ok);
    ASSERT_FALSE(GetSettings().Open().Failed());
    FileListFixture fx;
    const QString oldPath = fx.Path("clip.mp4");
    WriteBytes(oldPath, 100, 'o');
    PaneOnFile shown(fx, oldPath);
    CVideoAttriWnd& pane = shown.pane;
    bool focusLost = false;
    // Runs while the box is up, so the commit in it is nested inside the one that raised the box.
    // The flag lets that happen once; without it a second box would call this again and again.
    fx.shell.answer = [&] {
        if (!focusLost) {
            focusLost = true;
            Commit(pane, CVideoAttriWnd::kName);
        }
        return IDOK;
    };
    {
        testsupport::SettingsBusyHolder holder(GetConfigDbPath().toStdString());
        ASSERT_TRUE(holder.Held());
        pane.Edit(CVideoAttriWnd::kName)->setText(QStringLiteral("renamed"));
        Commit(pane, CVideoAttriWnd::kName);
        // Shows that the box came up and the nested commit really ran; otherwise the single
        // message below would prove nothing.
        EXPECT_TRUE(focusLost);
        EXPECT_EQ(fx.shell.messages, QStringList{testsupport::SettingsBusyText()});
        EXPECT_EQ(QDir(fx.dir.path()).entryList(QDir::Files), QStringList{"clip.mp4"});
        EXPECT_EQ(pane.CurrentPath(), oldPath);
    }
    // Free again: the same rename goes through.
    fx.shell.messages.clear();
    // The edit still holds "renamed" from the refused attempt, so ending the edit again is enough.
    // The messages were cleared to judge this attempt alone.
    Commit(pane, CVideoAttriWnd::kName);
    EXPECT_TRUE(fx.shell.messages.isEmpty());
    EXPECT_EQ(QDir(fx.dir.path()).entryList(QDir::Files), QStringList{"renamed.mp4"});
}

// Follows each attribute from its field to its database column and back into the field after a
// reload, then walks the fields with Tab.
TEST(AttriPane, EditsReachTheDatabaseAndTabMovesOn)
{
    SkinStrings skin;
    ASSERT_FALSE(GetSettings().Open().Failed());
    FileListFixture fx;
    const QString path = fx.Path("talk.mp4");
    WriteBytes(path, 2048);
    CVideoAttriWnd pane;
    pane.Create(&fx.parent, QRect(0, 0, 300, 240));
    pane.LoadFile(path);
    // The name field shows the name without its extension, which stands in the format field.
    EXPECT_EQ(pane.Edit(CVideoAttriWnd::kName)->text(), "talk");
    EXPECT_EQ(pane.FieldItem(CVideoAttriWnd::kFormat).value, "mp4");
    EXPECT_EQ(pane.FieldItem(CVideoAttriWnd::kSize).value, "2K");
    // Pairs each field with the column its text is stored in, so two swapped fields would be
    // noticed.
    const std::pair<int, const char*> edits[] = {{CVideoAttriWnd::kAuthor, "AUTHOR"},
                                                 {CVideoAttriWnd::kSubject, "SUBJECT"},
                                                 {CVideoAttriWnd::kKeyword, "KEYWORD"},
                                                 {CVideoAttriWnd::kDesc, "DESCRIPTION"}};
    for (const auto& [field, column] : edits) {
        platform::SendWindowMessage(&pane, WM_PJEDIT_BEGIN, 0, platform::ControlId(pane.Edit(field)));
        EXPECT_EQ(pane.FieldItem(field).active, 1) << column;
        // The text names its column and ends in a non-Latin character, so it also shows that such
        // text is stored and read back whole.
        pane.Edit(field)->setText(QStringLiteral("value of %1 \u8bfe").arg(column));
        Commit(pane, field);
        EXPECT_EQ(pane.FieldItem(field).active, 0) << column;
        EXPECT_EQ(testsupport::ConfigDbFile().Attribute(path, column), QStringLiteral("value of %1 \u8bfe").arg(column));
    }
    // Emptying the pane in between makes sure that the keyword seen after the next load comes from
    // the database and is not left over in the edit.
    pane.LoadFile(QString());
    EXPECT_EQ(pane.FieldItem(CVideoAttriWnd::kSize).value, "0B");
    EXPECT_TRUE(pane.Edit(CVideoAttriWnd::kAuthor)->text().isEmpty());
    pane.LoadFile(path);
    EXPECT_EQ(pane.Edit(CVideoAttriWnd::kKeyword)->text(), QStringLiteral("value of KEYWORD \u8bfe"));

    // Tab: author, subject, keyword, description, which keeps the focus.
    fx.parent.show();
    fx.parent.activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, so the Tab
    // steps have to wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fx.parent));
    pane.Edit(CVideoAttriWnd::kAuthor)->setFocus();
    // The description comes twice because the fourth Tab must not leave it.
    for (int expect : {CVideoAttriWnd::kSubject, CVideoAttriWnd::kKeyword, CVideoAttriWnd::kDesc, CVideoAttriWnd::kDesc}) {
        Key(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), pane.Edit(expect)) << expect;
    }
    GetSettings().DeleteFileAttributes(path);
}

TEST(LeftPane, LayoutTable)
{
    struct Case {
        int w, h;
        QRect list, attributes;
        int tile;
    };
    // For 800 high the attributes take the lowest 240, from 560; the list runs from 32 for 522 to
    // 554, which leaves a gap of 6. For 200 the attributes start at 200 - 240 = -40 and the list
    // height, which would be negative, becomes 0. A tile is 35 narrower than the pane: 265 for
    // 300, and at 35 nothing is left, so -1.
    const Case cases[] = {
        {300, 800, QRect(0, 32, 300, 522), QRect(0, 560, 300, 240), 265},
        {35, 800, QRect(0, 32, 35, 522), QRect(0, 560, 35, 240), -1},  // too narrow: tiles keep their width
        {300, 200, QRect(0, 32, 300, 0), QRect(0, -40, 300, 240), 265},  // too short: an empty list
    };
    for (const Case& c : cases) {
        const LeftWndLayout l = CalcLeftWndLayout(c.w, c.h);
        EXPECT_EQ(l.title, QRect(0, 0, c.w, 30)) << c.w << "x" << c.h;
        EXPECT_EQ(l.list, c.list) << c.w << "x" << c.h;
        EXPECT_EQ(l.attributes, c.attributes) << c.w << "x" << c.h;
        EXPECT_EQ(l.tileWidth, c.tile) << c.w << "x" << c.h;
    }
    EXPECT_TRUE(CalcLeftWndLayout(0, 100).title.isEmpty());
}

TEST(LeftPane, ListsTheSaveFolderAndFollowsTheFocus)
{
    SkinStrings skin;
    ASSERT_TRUE(skin.ok);
    ASSERT_FALSE(GetSettings().Open().Failed());
    FileListFixture fx;
    QDir(fx.dir.path()).mkdir("Video");
    ASSERT_TRUE(MakeVideo(fx.Path("Video/Lesson_0001.mp4")));
    // Written before the pane is made, because the folder is expected in the list right after
    // Create().
    ASSERT_TRUE(GetSettings().Write(setting::SavePath, fx.dir.path()));
    CLeftWnd left(&skin.loader);
    ASSERT_TRUE(left.Create(QRect(0, 0, 300, 800), &fx.parent, 11001));
    ASSERT_NE(left.List(), nullptr);
    ASSERT_NE(left.TitleBar(), nullptr);
    EXPECT_EQ(left.List()->GetFolder(), fx.Path("Video"));
    EXPECT_EQ(left.List()->GetTileWidth(), 265);
    fx.parent.show();
    ASSERT_TRUE(FileListFixture::WaitScan(left.List()));
    // Lets events still queued after the scan run before the pane's path is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(left.AttriWnd()->CurrentPath(), fx.Path("Video/Lesson_0001.mp4"));

    // A finished recording lands on top and the pane shows it, also while the pane is hidden.
    ASSERT_TRUE(MakeVideo(fx.Path("Video/Lesson_0002.mp4")));
    left.hide();
    // The result is the new row's index, 0 being the top.
    EXPECT_EQ(left.List()->AddFileByPath(fx.Path("Video/Lesson_0002.mp4")), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(left.AttriWnd()->CurrentPath(), fx.Path("Video/Lesson_0002.mp4"));
    EXPECT_EQ(left.AttriWnd()->Edit(CVideoAttriWnd::kName)->text(), "Lesson_0002");

    // The library button: refused while the head camera opens, else the folder goes to the library.
    QString opened;
    left.openLibrary = [&](const QString& folder) { opened = folder; };
    // Both clicks below send the same notification; only this answer differs between them.
    left.isHeadCameraOpening = [] { return true; };
    platform::SendNotify(&left, left.TitleBar(), 8);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(fx.shell.messages, QStringList{GetSkinString("str_headplaying")});
    left.isHeadCameraOpening = [] { return false; };
    platform::SendNotify(&left, left.TitleBar(), 8);
    EXPECT_EQ(opened, fx.Path("Video"));
}

// A save folder that cannot be read while the pane is made lists nothing: never the default's
// "/Video" at the root. Once the settings are free again the pane reads it again by itself and
// lists <save folder>/Video.
TEST(LeftPane, AnUnreadableSaveFolderListsNothingUntilItCanBeRead)
{
    SkinStrings skin;
    ASSERT_TRUE(skin.ok);
    ASSERT_FALSE(GetSettings().Open().Failed());
    // Checked beforehand, since the later checks that no such folder was made would otherwise mean
    // nothing.
    ASSERT_FALSE(QFileInfo::exists(QStringLiteral("/Video")));
    FileListFixture fx;
    QDir(fx.dir.path()).mkdir("Video");
    const QString lesson = fx.Path("Video/Lesson_0001.mp4");
    ASSERT_TRUE(MakeVideo(lesson));
    // Ruled out here so that an empty list further down cannot come from a file the list skips for
    // its size.
    ASSERT_GT(QFileInfo(lesson).size(), 65536) << "too small to count as a video";
    // Stored while the database is still free; after the holder starts, the pane cannot read it.
    ASSERT_TRUE(GetSettings().Write(setting::SavePath, fx.dir.path()));

    testsupport::SettingsBusyHolder holder(GetConfigDbPath().toStdString());
    ASSERT_TRUE(holder.Held());
    CLeftWnd left(&skin.loader);
    ASSERT_TRUE(left.Create(QRect(0, 0, 300, 800), &fx.parent, 11001));
    ASSERT_NE(left.List(), nullptr);
    fx.parent.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(left.List()->GetFolder().isEmpty()) << left.List()->GetFolder().toStdString();
    EXPECT_EQ(left.List()->GetItemCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Video")));
    EXPECT_TRUE(fx.shell.messages.isEmpty()) << "the pane reads again quietly";

    // From here on the test calls nothing that makes the pane read again; it only lets events run
    // while it waits.
    holder.Release();
    const bool listed = QTest::qWaitFor(
        [&] {
            // The folder can be set before its files are listed, so all three have to hold at
            // once. The count is tested before row 0 is asked for, which keeps an empty list from
            // being read.
            return left.List()->GetFolder() == fx.Path("Video") && left.List()->GetItemCount() == 1 &&
                   left.List()->GetRecord(0)->path == lesson;
        },
        30000);
    EXPECT_TRUE(listed) << left.List()->GetFolder().toStdString() << " " << left.List()->GetItemCount();
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Video")));
}

TEST(AttriPane, CaptionsEndBeforeTheirFieldsInBothSkins)
{
    for (const int skinId : {ZBSkinLoader::kEnglishSkin, ZBSkinLoader::kChineseSkin}) {
        ZBSkinLoader loader;
        ASSERT_TRUE(loader.Load(ZBSkinLoader::BuiltInResources(), skinId));
        SetSkinStringLoader(&loader);
        {
            // The inner block destroys the pane and its parent before the skin loader is taken
            // away and goes out of scope.
            QWidget parent;
            CVideoAttriWnd pane;
            pane.Create(&parent, QRect(0, 0, 240, 240));
            const QFont* font = GetCachedFont(
                CFontDesc(GetSkinString(QStringLiteral("font_default")), -12, 400, 0, 0, 0, 0, 0, 0, 134));
            EXPECT_NE(font, nullptr);
            // EXPECT_NE does not end the test, so a missing font falls back to the pane's own
            // instead of being dereferenced.
            const QFontMetrics fm(font ? *font : pane.font());
            // Stops before the description, which is not measured.
            for (int f = CVideoAttriWnd::kName; f < CVideoAttriWnd::kDesc; ++f) {
                const ATTRI_FIELD_ITEM& item = pane.FieldItem(f);
                if (item.caption.isEmpty()) continue;
                // The caption is taken to start at 4: one that is 40 wide ends at 44, so the field
                // may start at 44 and the edit box at 45 at the earliest.
                EXPECT_LE(4 + fm.horizontalAdvance(item.caption), item.rect.left)
                    << skinId << " " << item.caption.toStdString();
                if (item.edit) {
                    EXPECT_LT(4 + fm.horizontalAdvance(item.caption), item.edit->x()) << item.caption.toStdString();
                }
            }
            // The name edit shows an underscore, the lowest mark of a name: dark pixels on its white.
            CPJEdit* name = pane.Edit(CVideoAttriWnd::kName);
            name->setText(QStringLiteral("________"));
            const QImage shot = name->grab().toImage();
            int ink = 0;
            // Counts the pixels darker than middle grey. An underscore has no ink higher up, so a
            // field that cuts off the bottom of its text leaves next to nothing to count.
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) ink += qGray(shot.pixel(x, y)) < 128 ? 1 : 0;
            EXPECT_GT(ink, 10) << skinId << ": the underscores are cut off";
        }
        SetSkinStringLoader(nullptr);
    }
}

// A recording finished in place after its program died (a new file under the same name): its row
// and the pane showing it take its new size and date, and its tile its new length; the pane keeps
// what is being typed, and a pane on another file is left as it is.
TEST(AttriPane, FollowsAFileRewrittenInPlace)
{
    SkinStrings skin;
    ASSERT_TRUE(skin.ok);
    FileListFixture fx;
    const QString path = fx.Path("lesson.mp4");
    ASSERT_TRUE(MakeVideo(path, 1));
    ASSERT_TRUE(MakeVideo(fx.Path("other.mp4"), 1));
    // Longer and with a picture size of its own, so that both the length and the file size can be
    // told from the first recording's.
    ASSERT_TRUE(MakeVideo(fx.Path("finished.mp4"), 3, QStringLiteral("640x480")));
    PaneOnFile shown(fx, path);
    shown.list->AddFileByPath(fx.Path("other.mp4"));
    // Shows another file and is not given the list; it serves as the pane that must not change.
    CVideoAttriWnd otherPane;
    otherPane.Create(&fx.parent, QRect(0, 0, 300, 240));
    otherPane.LoadFile(fx.Path("other.mp4"));
    // Looks the row up afresh on each call and gives an empty text while the row or its tile data
    // is missing, so it can be polled.
    const auto length = [&] {
        const int row = shown.list->FindItemByPath(path);
        const auto* thumb = row < 0 ? nullptr : static_cast<const LIST_THUMB_INFO*>(shown.list->GetCell(row, 0).data);
        return thumb ? thumb->durationText : QString();
    };
    // The first length has to be there before the file is replaced, so that the change to three
    // seconds can only come from the refresh.
    ASSERT_TRUE(QTest::qWaitFor([&] { return length() == FormatDuration(1); }, 20000)) << length().toStdString();
    const QString sizeBefore = shown.pane.FieldItem(CVideoAttriWnd::kSize).value;
    const QString otherSize = otherPane.FieldItem(CVideoAttriWnd::kSize).value;
    // Set without a commit, so the text exists only in the edit and reloading the field would lose
    // it.
    shown.pane.Edit(CVideoAttriWnd::kAuthor)->setText(QStringLiteral("typed"));

    // QFile::rename() does not overwrite an existing file, so the old one has to be removed first.
    ASSERT_TRUE(QFile::remove(path) && QFile::rename(fx.Path("finished.mp4"), path));
    const qint64 size = QFileInfo(path).size();
    // Sizes are shown shortened, and two different ones can give the same text; the size check
    // below would then pass with the old value.
    ASSERT_NE(FormatFileSizeShort(size), sizeBefore);
    // The size, date and row are checked straight after this call, while the new length is waited
    // for.
    shown.list->RefreshFile(path);
    EXPECT_EQ(shown.pane.FieldItem(CVideoAttriWnd::kSize).value, FormatFileSizeShort(size));
    EXPECT_EQ(shown.pane.FieldItem(CVideoAttriWnd::kDate).value, GetFileDateText(path));
    EXPECT_EQ(shown.pane.Edit(CVideoAttriWnd::kAuthor)->text(), QStringLiteral("typed"));
    EXPECT_EQ(shown.list->GetRecord(shown.list->FindItemByPath(path))->size, size);
    EXPECT_TRUE(QTest::qWaitFor([&] { return length() == FormatDuration(3); }, 20000)) << length().toStdString();
    EXPECT_EQ(otherPane.FieldItem(CVideoAttriWnd::kSize).value, otherSize);
}
