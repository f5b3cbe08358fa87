// The popups while another connection keeps the settings database busy: a choice that could not
// be stored is not shown as taken, the teacher is told once with the cause, and a volume that
// could not be read is never written back over the teacher's.
#include <QComboBox>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "../../support/SettingsBusyHolder.h"
#include "PanelsTestUtil.h"
#include "PopupsTestUtil.h"
#include "RecordParaTip.h"
#include "Settings.h"
#include "VolumeTip.h"
#include "VolumeTipSystem.h"
#include "ZBToolBar.h"

namespace {

struct VolumeOwner : MessageLog {
    VolumeOwner() {
        setGeometry(100, 100, 400, 300);
        show();
    }
};

testsupport::SettingsBusyHolder Busy() { return testsupport::SettingsBusyHolder(GetConfigDbPath().toStdString()); }

}  // namespace

TEST(SettingsRefusal, RecordPopupShowsWhatIsStoredWhenAChoiceIsRefused) {
    ASSERT_TRUE(GetSettings().Write(setting::RecordFormat, QStringLiteral(".avi")).Stored());
    ASSERT_TRUE(GetSettings().Write(setting::RecordMouse, true).Stored());
    CRecordParaTip tip(g_panelsSkin);
    ASSERT_TRUE(tip.CreateTip(QRect(0, 0, 470, 40), nullptr, 10219));
    ASSERT_EQ(tip.FormatCombo()->currentText(), QStringLiteral(".avi"));
    Boxes boxes;
    {
        auto holder = Busy();
        ASSERT_TRUE(holder.Held());
        tip.FormatCombo()->setCurrentIndex(tip.FormatCombo()->findText(QStringLiteral(".flv")));
        tip.OnFormatChange();
        // The mouse switch: on, clicked off.
        platform::SendNotify(&tip, tip.ToolBar(), CRecordParaTip::kMouseOn);
        EXPECT_EQ(boxes.shown, (std::vector<QString>{testsupport::SettingsBusyText(), testsupport::SettingsBusyText()}));
    }
    // Nothing read back is shown as stored.
    EXPECT_EQ(tip.FormatCombo()->currentText(), QStringLiteral(".avi"));
    EXPECT_TRUE(tip.AnchorVisible(CRecordParaTip::kMouseOn));
    EXPECT_EQ(GetSettings().Read(setting::RecordFormat).Value(), QStringLiteral(".avi"));
    EXPECT_TRUE(GetSettings().Read(setting::RecordMouse).Value());
}

// The teacher's 70 and 40 stay when the popups open on a database they cannot read; the system
// slider shows what the system plays at, not 0.
TEST(SettingsRefusal, VolumesThatCouldNotBeReadAreNotWrittenBack) {
    ASSERT_TRUE(GetSettings().Write(setting::SystemVolume, 70).Stored());
    ASSERT_TRUE(GetSettings().Write(setting::RecordVolume, 40).Stored());
    VolumeOwner owner;
    CVolumeTipSystem system(g_panelsSkin);
    system.m_bUseSetting = true;
    CVolumeTip mic(g_panelsSkin);
    {
        auto holder = Busy();
        ASSERT_TRUE(holder.Held());
        ASSERT_TRUE(system.ShowAt(300, 500, &owner));
        ASSERT_TRUE(mic.ShowAt(300, 500, &owner));
    }
    EXPECT_EQ(GetSettings().Read(setting::SystemVolume).Value(), 70);
    EXPECT_EQ(GetSettings().Read(setting::RecordVolume).Value(), 40);
    // Readable again: each shows the stored volume.
    ASSERT_TRUE(system.ShowAt(300, 500, &owner));
    ASSERT_TRUE(mic.ShowAt(300, 500, &owner));
    EXPECT_EQ(system.Value(), 70);
    EXPECT_EQ(mic.Value(), 40);
}

// A drag whose steps cannot be stored: one box, and the slider back on the stored volume.
TEST(SettingsRefusal, ASystemVolumeDragThatCannotBeStoredIsToldOnce) {
    PrivateSoundServer server;
    ASSERT_TRUE(server.Ok());
    ASSERT_TRUE(GetSettings().Write(setting::SystemVolume, 30).Stored());
    VolumeOwner owner;
    CVolumeTipSystem tip(g_panelsSkin);
    tip.m_bUseSetting = true;
    ASSERT_TRUE(tip.ShowAt(300, 500, &owner));
    Boxes boxes;
    {
        auto holder = Busy();
        ASSERT_TRUE(holder.Held());
        for (int v : {40, 45, 50}) SlideTo(&tip, tip.Slider(), ZBPN_THUMBTRACK, v);
        EXPECT_EQ(boxes.shown, std::vector<QString>{testsupport::SettingsBusyText()});
        EXPECT_EQ(tip.Value(), 30);
    }
    EXPECT_EQ(GetSettings().Read(setting::SystemVolume).Value(), 30);
}
