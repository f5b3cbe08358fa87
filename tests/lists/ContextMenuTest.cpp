// The folder lists' right-click menu is the program's owner-drawn one, shown for real.
#include <QTimer>

#include <gtest/gtest.h>

#include "FileListFixture.h"
#include "ListTestUtil.h"
#include "PjMenu.h"
#include "SkinString.h"

using namespace lists_test;

TEST(FileListMenu, TheRightClickMenuIsTheSkinnedOneAndItsLocateRuns)
{
    FileListFixture fx;
    WriteBytes(fx.Path("a.txt"), 10);
    auto list = fx.MakeList(-1);
    list->AddFileByPath(fx.Path("a.txt"));
    list->viewport()->grab();
    const RECT rc = list->GetItem(0)->rect;
    const QPoint pt((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    std::vector<unsigned> ids;
    bool skinned = false;
    // The menu runs its own loop: look at it once it is up, then choose "Locate".
    QTimer::singleShot(0, [&] {
        auto* menu = dynamic_cast<CPjMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        skinned = menu->m_clrSelect == kPjMenuSelect;
        QAction* locate = nullptr;
        for (QAction* a : menu->actions()) {
            ids.push_back(menu->CommandId(a));
            if (menu->CommandId(a) == 12003) locate = a;
        }
        if (locate) menu->setActiveAction(locate);
        Key(menu, Qt::Key_Return);
    });
    Mouse(list->viewport(), QEvent::MouseButtonPress, pt, Qt::RightButton, Qt::RightButton);
    Mouse(list->viewport(), QEvent::MouseButtonRelease, pt, Qt::RightButton, Qt::NoButton);
    EXPECT_TRUE(skinned);
    EXPECT_EQ(ids, (std::vector<unsigned>{12001, 12002, 12003}));
    EXPECT_EQ(fx.shell.located, QStringList{fx.Path("a.txt")});
}
