// The delete question of the recorded-file list and of the material list, as the program shows
// it: over the middle of the window the list sits in, wherever the list stands in it, and the
// keyboard back where it was once the question is answered.
#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "FileListFixture.h"
#include "ListCtrlMaterial.h"
#include "ListTestUtil.h"
#include "SkinString.h"

using namespace lists_test;

TEST(DeleteQuestion, StandsOverTheListsWindowAndGivesTheKeyboardBack)
{
    FileListFixture fx;
    ASSERT_TRUE(fx.skin.IsLoaded());
    SetSkinStringLoader(&fx.skin);
    BoxShell shell(&fx.skin, Qt::Key_Escape);  // answered "No"
    SetFileListShell(&shell);
    ASSERT_TRUE(MakeVideo(fx.Path("lesson.mp4"), 0.5));

    // The window fills the screen like the main window; the recorded-file list is its narrow left
    // pane, the material list its narrow right one. The list asking has the keyboard, as after the
    // right click that opened its menu.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    fx.parent.setGeometry(screen.adjusted(10, 10, -10, -10));
    auto files = fx.MakeList(-1);
    files->setGeometry(0, 0, 180, fx.parent.height());
    files->SetFolder(fx.dir.path());
    ASSERT_TRUE(FileListFixture::WaitScan(files.get()));
    ASSERT_EQ(files->GetItemCount(), 1);
    CListCtrlMaterial materials;
    ASSERT_TRUE(materials.Create(&fx.parent, &fx.skin));
    materials.setGeometry(fx.parent.width() - 180, 0, 180, fx.parent.height());
    ASSERT_GE(materials.AddFile(fx.Path("lesson.mp4")), 0);
    fx.parent.show();
    fx.parent.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fx.parent));
    const QPoint middle = fx.parent.frameGeometry().center();

    struct Case {
        const char* what;
        QWidget* list;
        std::function<void()> ask;
    } cases[] = {
        {"recorded files", files.get(),
         [&] {
             files->SelectOnly(0);
             files->OnDelete();
         }},
        {"materials", &materials,
         [&] {
             materials.SelectOnly(materials.GetItemCount() - 1);
             materials.OnDelete();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.list->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == c.list; }, 3000));
        shell.boxes.clear();
        c.ask();
        ASSERT_EQ(shell.boxes.size(), 1);
        EXPECT_EQ(shell.messages.last(), GetSkinString(QStringLiteral("str_msg_whether_del")));
        EXPECT_LE((shell.boxes[0].center() - middle).manhattanLength(), 4)
            << shell.boxes[0].x() << "," << shell.boxes[0].y() << " middle " << middle.x() << "," << middle.y();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == c.list; }, 3000));
    }
    EXPECT_TRUE(QFileInfo::exists(fx.Path("lesson.mp4")));
    EXPECT_EQ(files->GetItemCount(), 1);
    SetFileListShell(nullptr);
    SetSkinStringLoader(nullptr);
}
