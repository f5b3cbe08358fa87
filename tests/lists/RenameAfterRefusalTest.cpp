// The attribute pane's name field as a teacher uses it: a refused name, the box taken away, then
// a good name and the field left; and names that would hide the file.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "FileListFixture.h"
#include "ListTestUtil.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "Settings.h"
#include "VideoAttriWnd.h"
#include "ZBSkinLoader.h"

using namespace lists_test;

namespace {

void TypeInto(QWidget* edit, const QString& text)
{
    Key(edit, Qt::Key_A, Qt::ControlModifier);
    for (QChar c : text) QTest::keyClick(edit, c.toLatin1());
}

// The pane on a window with a file loaded, a second field to move the focus to, and the real box.
class AttriPaneRename : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loader.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin));
        SetSkinStringLoader(&loader);
        ASSERT_FALSE(GetSettings().Open().Failed());
        SetFileListShell(&shell);
        WriteBytes(path, 2048);
        fx.parent.setGeometry(50, 40, 700, 500);
        pane.Create(&fx.parent, QRect(0, 0, 300, 240));
        elsewhere.setGeometry(0, 260, 200, 24);
        pane.LoadFile(path);
        fx.parent.show();
        fx.parent.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&fx.parent));
        name = pane.Edit(CVideoAttriWnd::kName);
    }
    void TearDown() override
    {
        SetFileListShell(nullptr);
        SetSkinStringLoader(nullptr);
    }

    ZBSkinLoader loader;
    FileListFixture fx;
    BoxShell shell{&loader};
    const QString path = fx.Path("talk.mp4");
    CVideoAttriWnd pane;
    QLineEdit elsewhere{&fx.parent};
    CPJEdit* name = nullptr;
};

}  // namespace

TEST_F(AttriPaneRename, AGoodNameAfterARefusedOneRenamesTheFile)
{

    // Refused names: a forbidden character, and names that would hide the file.
    for (const QString& bad : {QStringLiteral("a:b"), QStringLiteral(".x"), QStringLiteral("..")}) {
        name->setFocus();
        TypeInto(name, bad);
        elsewhere.setFocus();
        QTest::qWait(100);
        EXPECT_TRUE(QFileInfo::exists(path)) << bad.toStdString();
        EXPECT_EQ(pane.CurrentPath(), path);
    }
    EXPECT_EQ(shell.messages.size(), 3);
    // The field has the focus back; a good name, and the field is left: the file follows.
    EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::focusWidget() == name; }, 5000));
    TypeInto(name, QStringLiteral("lesson two"));
    elsewhere.setFocus();
    QTest::qWait(100);
    const QString renamed = fx.Path("lesson two.mp4");
    EXPECT_TRUE(QFileInfo::exists(renamed));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(pane.CurrentPath(), renamed);
    EXPECT_EQ(name->text(), QStringLiteral("lesson two"));
    EXPECT_EQ(shell.messages.size(), 3);
}

// A refused name's box stands centred on the main window, not over the pane's name field; a name
// too long for the disk in bytes says so rather than naming the 240-character limit it kept.
TEST_F(AttriPaneRename, TheRefusalBoxStandsOnTheWindowAndSaysTheLimitBroken)
{
    const QPoint windowCentre = fx.parent.frameGeometry().center();
    const QString chinese(100, QChar(0x8BFE));  // 100 characters, 300 bytes
    for (const QString& bad : {QStringLiteral("a:b"), chinese}) {
        name->setFocus();
        name->setText(bad);
        elsewhere.setFocus();
        QTest::qWait(100);
        EXPECT_EQ(pane.CurrentPath(), path);
    }
    ASSERT_EQ(shell.boxes.size(), 2);
    for (const QRect& box : shell.boxes) {
        EXPECT_LE((box.center() - windowCentre).manhattanLength(), 4) << box.x() << "," << box.y();
        const QRect field = pane.FieldItem(CVideoAttriWnd::kName).rect.ToQRect();
        EXPECT_FALSE(box.intersects(QRect(pane.mapToGlobal(field.topLeft()), field.size()))) << "the name field stays free";
    }
    ASSERT_EQ(shell.messages.size(), 2);
    EXPECT_EQ(shell.messages[1], GetSkinString(QStringLiteral("str_msg_namebytes")));
    EXPECT_FALSE(shell.messages[1].contains(QStringLiteral("240")));
    EXPECT_TRUE(QFileInfo::exists(path));
}
