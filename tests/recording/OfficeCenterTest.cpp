// The courseware view inside the centre window: its tip, its overlay and the tools forwarded to it.
#include <QApplication>

#include <gtest/gtest.h>

#include "CenterWnd.h"
#include "KeJianParaTip.h"
#include "OfficeContainer.h"
#include "ZBToolBar.h"

namespace {

TEST(CenterWnd, OfficeModeShowsItsTipAndKeepsToolsSetWhileHidden)
{
    QWidget top;
    top.resize(800, 600);
    CCenterWnd centre;
    ASSERT_TRUE(centre.Create(QRect(0, 0, 800, 500), &top, 11002));
    top.show();
    COfficeContainer* office = centre.OfficeContainer();
    ASSERT_NE(centre.OfficeTip(), nullptr);
    EXPECT_EQ(centre.OfficeTip()->parentWidget(), &top);

    // Chosen while the device view is shown: the Office view has the tool when it appears.
    centre.SetMode(1);
    centre.SetToolKind(DRAW_RECTANGLE);
    EXPECT_EQ(office->ToolSettings().toolKind, DRAW_RECTANGLE);
    centre.SetPenMode(PEN_MODE_FADING);
    EXPECT_EQ(office->ToolSettings().toolKind, DRAW_FREEHAND);
    EXPECT_EQ(office->ToolSettings().penMode, PEN_MODE_FADING);
    centre.ApplyDrawStyle();
    EXPECT_EQ(office->ToolSettings().style, &centre.Style());

    for (int mode : {3, 1, 2, 3}) {
        centre.SetMode(mode);
        EXPECT_EQ(office->isVisible(), mode == 3) << mode;
        EXPECT_EQ(centre.OfficeTip()->isVisible(), mode == 3) << mode;
        // Without a document the overlay stays away from the open bar.
        EXPECT_FALSE(office->DrawWnd()->isVisible()) << mode;
        EXPECT_EQ(office->OpenBar()->isVisible(), mode == 3) << mode;
    }
    EXPECT_EQ(office->geometry(), QRect(2, 2, 796, 496));
    centre.MoveParaTips(QRect(168, 484, 464, 44));
    EXPECT_EQ(centre.OfficeTip()->geometry(), QRect(168, 484, 464, 44));
    EXPECT_FALSE(centre.OfficeTip()->PageBar()->isVisible());
    EXPECT_TRUE(centre.OfficeTip()->CloseBar()->isVisible());
    centre.ToggleTeachingAid(1);
    EXPECT_NE(office->DrawWnd()->Aid(1), nullptr);
}

}  // namespace
