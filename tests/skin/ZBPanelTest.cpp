// The skinned panel passes its controls' notifications and commands on to its parent, and
// nothing else.
#include <gtest/gtest.h>

#include <QApplication>

#include "SkinWindowFixture.h"
#include "ZBPanel.h"
#include "platform/qt/WindowNotify.h"

using skinwin_test::SkinFixture;

namespace {

// Records every message code that reaches it and answers 42, a result that cannot be confused with
// the 0 expected when the panel does not pass a message on.
class Parent : public platform::WindowMessageTarget<QWidget> {
public:
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T, platform::LPARAM_T) override
    {
        seen.push_back(message);
        return 42;
    }
    std::vector<std::uint32_t> seen;
};

}  // namespace

TEST(ZBPanel, ForwardsNotificationsAndCommandsOnly)
{
    // Declared before parent, so it is destroyed after it and the loader given to the panel lives
    // longer than parent does.
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QStringLiteral(R"(<WindowSkin><Skin Name="panel" Class="ZBPanel">
      <BackGround Type="Color"><Color Value="[back]"/></BackGround></Skin></WindowSkin>)")));
    Parent parent;
    auto* panel = new ZBPanel(&fx.loader, &parent);
    const struct {
        std::uint32_t message;
        bool forwarded;
    } cases[] = {
        {platform::WM_NOTIFY, true},
        {platform::WM_COMMAND, true},
        {platform::WM_HSCROLL, false},
        {platform::WM_VSCROLL, false},
    };
    for (const auto& c : cases) {
        parent.seen.clear();
        const platform::LRESULT_T result = platform::SendWindowMessage(panel, c.message, 0, 0);
        // Comparing with a one-element list also catches a message that arrives twice or under
        // another code; either would make a forwarded row fail.
        EXPECT_EQ(parent.seen == std::vector<std::uint32_t>{c.message}, c.forwarded) << std::hex << c.message;
        EXPECT_EQ(result, c.forwarded ? 42 : 0) << std::hex << c.message;
    }
}
