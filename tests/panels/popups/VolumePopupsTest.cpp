// The volume popups against the test sound server's default sink, read back with pactl.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>

#include "../../support/ConfigDbFile.h"
#include "PanelsTestUtil.h"
#include "PopupsTestUtil.h"
#include "Settings.h"
#include "VolumeTip.h"
#include "VolumeTipSystem.h"

namespace {

// The stored text as the file holds it.
QString Stored(const char* key) { return testsupport::ConfigDbFile().Value(key); }
// A text stored as it is, an empty or odd one too.
void Store(const char* key, const QString& v) { ASSERT_TRUE(testsupport::ConfigDbFile().SetValue(key, v)); }

// A visible window to own the popups. It is also a MessageLog, so a test can read through Values()
// which notifications the popup sent. The constructor shows it because a popup hides at its next
// hide check when its owner is hidden.
struct Owner : MessageLog {
    Owner() {
        setGeometry(100, 100, 400, 300);
        show();
    }
};

// GoogleTest builds a new fixture for each test, so each one starts with its own sound server and
// no volume left by another. A failed ASSERT in SetUp skips the test body.
struct SystemVolumePopup : ::testing::Test {
    PrivateSoundServer server;
    void SetUp() override { ASSERT_TRUE(server.Ok()); }
};

TEST_F(SystemVolumePopup, SystemVolumeFollowsEveryStepOfTheThumb) {
    ASSERT_TRUE(PactlRun({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("40%")}));
    ASSERT_EQ(DefaultSinkPercent(), 40);
    Owner owner;
    // The setting differs from the sink's 40 on purpose: the value shown then tells which of the
    // two the popup read.
    ASSERT_TRUE(GetSettings().Write(setting::SystemVolume, 33));
    CVolumeTipSystem tip(g_panelsSkin);
    ASSERT_TRUE(tip.ShowAt(300, 500, &owner));
    // Centred on x and standing on y: 300 - 42 / 2 = 279 for the left edge, 500 - 168 = 332 for
    // the top.
    EXPECT_EQ(tip.geometry(), QRect(279, 332, 42, 168));
    EXPECT_EQ(tip.Value(), 40);
    for (int v : {70, 71, 5}) {
        SlideTo(&tip, tip.Slider(), v == 5 ? ZBPN_THUMBUP : ZBPN_THUMBTRACK, v);
        EXPECT_EQ(DefaultSinkPercent(), v);
        EXPECT_EQ(tip.Value(), v);
    }
    // The live mode leaves the setting alone.
    EXPECT_EQ(Stored("SYSTEM_VOLUME"), QStringLiteral("33"));
    // Opening again reads what the sink has now.
    ASSERT_TRUE(PactlRun({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("62%")}));
    ASSERT_TRUE(tip.ShowAt(300, 500, &owner));
    EXPECT_EQ(tip.Value(), 62);
}

TEST_F(SystemVolumePopup, SettingModeStoresEveryStep) {
    Owner owner;
    // With nothing stored, opening in setting mode shows 0 and writes that 0 back, before the
    // thumb has moved.
    Store("SYSTEM_VOLUME", QString());
    CVolumeTipSystem tip(g_panelsSkin);
    tip.m_bUseSetting = true;
    ASSERT_TRUE(tip.ShowAt(300, 500, &owner));
    EXPECT_EQ(tip.Value(), 0);
    EXPECT_EQ(Stored("SYSTEM_VOLUME"), QStringLiteral("0"));
    SlideTo(&tip, tip.Slider(), ZBPN_THUMBTRACK, 55);
    EXPECT_EQ(Stored("SYSTEM_VOLUME"), QStringLiteral("55"));
    EXPECT_EQ(DefaultSinkPercent(), 55);
}

TEST_F(SystemVolumePopup, NoSoundServerKeepsTheShownValue) {
    ASSERT_TRUE(PactlRun({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("45%")}));
    Owner owner;
    CVolumeTipSystem tip(g_panelsSkin);
    ASSERT_TRUE(tip.ShowAt(300, 500, &owner));
    ASSERT_EQ(tip.Value(), 45);
    const QByteArray server = qgetenv("PULSE_SERVER");
    // Only the address changes; the private server keeps running, so the last check can still read
    // its 45 once the address is restored.
    qputenv("PULSE_SERVER", "unix:/nonexistent/km-no-server");
    ASSERT_TRUE(tip.ShowAt(300, 500, &owner));
    EXPECT_EQ(tip.Value(), 45);
    SlideTo(&tip, tip.Slider(), ZBPN_THUMBTRACK, 90);
    // The step to 90 could not reach a sink, so the popup stays at 45 and does not show a volume
    // that was not set.
    EXPECT_EQ(tip.Value(), 45);
    qputenv("PULSE_SERVER", server);
    EXPECT_EQ(DefaultSinkPercent(), 45);
}

TEST(VolumePopups, RecordingVolumeTellsItsOwnerOnlyWhenLetGo) {
    Owner owner;
    CVolumeTip tip(g_panelsSkin);
    const struct {
        int applied;
        const char* stored;
        int shown;
    } opens[] = {
        {-1, "", 65},      // start-up default
        {-1, "30", 30},
        {-1, "250", 100},  // never beyond 0..100
        {0, "30", 0},
        {77, "30", 77},
        {140, "30", 100},
    };
    // An applied volume of -1 leaves the choice to the stored text; 0 and above wins over it. The
    // result is limited and written back: applied 140 with "30" stored shows 100 and stores "100".
    for (const auto& o : opens) {
        tip.SetAppliedVolume(o.applied);
        Store("RECORD_VOLUME", QString::fromLatin1(o.stored));
        ASSERT_TRUE(tip.ShowAt(300, 500, &owner));
        EXPECT_EQ(tip.Value(), o.shown) << o.applied << " " << o.stored;
        EXPECT_EQ(Stored("RECORD_VOLUME"), QString::number(o.shown));
    }
    SlideTo(&tip, tip.Slider(), ZBPN_THUMBTRACK, 20);
    SlideTo(&tip, tip.Slider(), ZBPN_THUMBTRACK, 25);
    // Delivers anything still queued, so an empty log means nothing was sent, not that it is yet
    // to arrive.
    QCoreApplication::processEvents();
    EXPECT_TRUE(owner.Values(WM_VOLUME_CHANGE).empty());
    EXPECT_EQ(tip.Value(), 25);
    SlideTo(&tip, tip.Slider(), ZBPN_THUMBUP, 26);
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.Values(WM_VOLUME_CHANGE), std::vector<platform::LPARAM_T>{26});
}

TEST(VolumePopups, HidesWhenTheOwnerIsHidden) {
    Owner owner;
    CVolumeTip tip(g_panelsSkin);
    ASSERT_TRUE(tip.ShowAt(300, 500, &owner));
    // With the pointer reported inside the popup at both ticks, the owner's hiding is the only
    // thing that changes between them.
    CAutoHidePopup::SetCursorSource([&] { return tip.geometry().center(); });
    tip.OnTimer(AUTO_HIDE_TIMER);
    EXPECT_TRUE(tip.isVisible());
    owner.hide();
    tip.OnTimer(AUTO_HIDE_TIMER);
    EXPECT_FALSE(tip.isVisible());
    // The source is shared by the class and its lambda refers to the local tip, so it must be
    // cleared before the test returns.
    CAutoHidePopup::SetCursorSource(nullptr);
}

}  // namespace
