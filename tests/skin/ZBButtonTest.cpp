/*
 * Loads small skins through the fixture, creates button widgets from them and checks what a user
 * would see or trigger. One test looks at the size and mask taken from a background picture; the
 * other sends mouse events and reads the parent's recorded commands, the button's state bits and
 * its painted pixels. Where a button is created, its skin is loaded first, and the fixture holding
 * the loader is declared before the widgets so that it outlives them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include "SkinWindowFixture.h"
#include "ZBButton.h"
#include "platform/qt/WindowNotify.h"

using skinwin_test::SkinFixture;

namespace {

const char* kButtons = R"(<WindowSkin>
  <Skin Name="pic" Class="ZBButton"><BackGround Type="Image"><Image Name="[button_pic]"/></BackGround>
    <Shadow Rect="1,1,2,2"/></Skin>
  <Skin Name="plain" Class="ZBButton"><BackGround Type="Color"><Color Value="[accent]"/></BackGround>
    <Title><Font Name="[f]"/><Color Value="255,255,255"/></Title></Skin>
  <Skin Name="badshadow" Class="ZBButton"><Shadow Rect=""/></Skin>
</WindowSkin>)";

class Parent : public platform::WindowMessageTarget<QWidget> {
public:
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T) override
    {
        if (message == platform::WM_COMMAND)
            commands.push_back({platform::LowWord(wParam), platform::HighWord(wParam)});
        return 0;
    }
    std::vector<std::pair<int, int>> commands;
};

}  // namespace

TEST(ZBButton, PictureBackgroundSizesAndShapesTheButton)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kButtons)));
    Parent parent;
    // Declared after the parent so that it is destroyed first: a Qt parent deletes the children it
    // still has, which must not happen to an object on the stack.
    ZBButton button;
    ASSERT_TRUE(button.LoadSkin(&fx.loader, QStringLiteral("pic"))) << "a valid Shadow still loads";
    ASSERT_TRUE(button.Create(QStringLiteral("x"), QRect(0, 0, 100, 40), &parent, 12));
    // The named picture is the 20 x 10 cell at (40,0), so the requested 100 x 40 is overridden.
    // Its left quarter, columns 0 to 4, is transparent, which puts x = 2 outside the mask and x =
    // 10 inside.
    EXPECT_EQ(button.size(), QSize(20, 10));
    EXPECT_FALSE(button.mask().contains(QPoint(2, 5))) << "transparent pixels lie outside the button";
    EXPECT_TRUE(button.mask().contains(QPoint(10, 5)));

    ZBButton bad;
    EXPECT_FALSE(bad.LoadSkin(&fx.loader, QStringLiteral("badshadow")));
}

TEST(ZBButton, ClickReachesTheParentAndDisabledNeverTurnsHot)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kButtons)));
    Parent parent;
    parent.resize(200, 100);
    auto* button = new ZBButton;
    ASSERT_TRUE(button->LoadSkin(&fx.loader, QStringLiteral("plain")));
    ASSERT_TRUE(button->Create(QStringLiteral("&OK"), QRect(10, 10, 86, 28), &parent, 1));
    parent.show();
    QApplication::processEvents();

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(parent.commands, (std::vector<std::pair<int, int>>{{1, int(platform::BN_CLICKED)}}));

    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->ownState & ZB_DRAW_HOT);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->ownState & ZB_DRAW_HOT);

    button->EnableButton(false);
    QApplication::sendEvent(button, &enter);
    EXPECT_FALSE(button->ownState & ZB_DRAW_HOT);
    const QImage img = button->grab().toImage();
    EXPECT_TRUE(button->ownState & ZB_DRAW_DISABLED);
    EXPECT_FALSE(button->ownState & ZB_DRAW_HOT);
    // The caption is drawn in the disabled colour: the darkest text pixels approach it.
    bool found = false;
    for (int y = 0; y < img.height() && !found; ++y)
        for (int x = 0; x < img.width() && !found; ++x) {
            const QColor c = img.pixelColor(x, y);
            // Each channel may be off by at most 23, so red must lie in 137 to 183. The accent
            // background has red 0 and a white caption has 255, so neither colour can match by
            // itself.
            found = std::abs(c.red() - 160) < 24 && std::abs(c.green() - 172) < 24 && std::abs(c.blue() - 209) < 24;
        }
    EXPECT_TRUE(found);
}
