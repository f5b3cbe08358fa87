// The popups while another connection keeps the settings database busy: a choice that could not
// be stored is not shown as taken, the teacher is told once with the cause, and a volume that
// could not be read is never written back over the teacher's.
// Busy, the store cannot be read back either: a popup goes back to the choice it showed.
// A read that fails while writes go through shows a value written back after it.
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>

#include "../../support/SettingsBusyHolder.h"
#include "PanelsTestUtil.h"
#include "PopupsTestUtil.h"
#include "RecordParaTip.h"
#include "Settings.h"
#include "VideoParaTip.h"
#include "VoiceParaTip.h"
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

// Reads of the settings fail for the scope while writes still reach the file.
struct FailedReads {
    FailedReads() { GetSettings().FailReads(SettingsFault::Busy); }
    ~FailedReads() { GetSettings().FailReads(SettingsFault::None); }
};

// The button pushed in a radio group, counted from its first; -1 for none or more than one.
int Pushed(const CVirtualTip& tip, int first, int last) {
    int found = -1;
    for (int a = first; a <= last; ++a) {
        if (!(tip.ToolBar()->Anchor(a)->state & ZB_ANCHOR_STATE_PUSHED)) continue;
        if (found != -1) return -1;
        found = a - first;
    }
    return found;
}

// One choice of a popup: made while the settings are busy it is refused with one box, the
// control shows what is stored and the store keeps it; made again once free, it is stored.
template <class Tip>
struct Choice {
    const char* what;
    std::function<void()> storeBefore;
    std::function<void(Tip&)> prepare;  // after the popup is made; may be empty
    std::function<void(Tip&)> choose;
    std::function<int(Tip&)> shown;
    std::function<QString()> stored;
    int shownBefore, shownAfter;
    QString storedBefore, storedAfter;
};

template <class Tip>
void CheckRefusedThenStored(const Choice<Tip>& c, int tipId) {
    SCOPED_TRACE(c.what);
    c.storeBefore();
    Tip tip(g_panelsSkin);
    ASSERT_TRUE(tip.CreateTip(QRect(0, 0, 900, 40), nullptr, tipId));
    if (c.prepare) c.prepare(tip);
    ASSERT_EQ(c.shown(tip), c.shownBefore);
    Boxes boxes;
    {
        auto holder = Busy();
        ASSERT_TRUE(holder.Held());
        c.choose(tip);
        EXPECT_EQ(boxes.shown, std::vector<QString>{testsupport::SettingsBusyText()});
        EXPECT_EQ(c.shown(tip), c.shownBefore);
    }
    EXPECT_EQ(c.stored(), c.storedBefore);
    c.choose(tip);
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(c.shown(tip), c.shownAfter);
    EXPECT_EQ(c.stored(), c.storedAfter);
}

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
        FailedReads failed;
        ASSERT_FALSE(GetSettings().Read(setting::SystemVolume));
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

// A drag let go while the settings are busy: one box, and each slider drawn again on the volume
// stored, the microphone's as the system's.
TEST(SettingsRefusal, AVolumeDragThatCannotBeStoredPutsTheSliderBack) {
    PrivateSoundServer server;
    ASSERT_TRUE(server.Ok());
    ASSERT_TRUE(GetSettings().Write(setting::RecordVolume, 65).Stored());
    ASSERT_TRUE(GetSettings().Write(setting::SystemVolume, 30).Stored());
    CVoiceParaTip voice(g_panelsSkin);
    ASSERT_TRUE(voice.CreateTip(QRect(0, 0, 900, 40), nullptr, 10220));
    const struct {
        const char* what;
        int button;
        CVolumeSliderTip* tip;
        const Setting<int>* setting;
        int stored;
    } sliders[] = {
        {"microphone", CVoiceParaTip::kMicVolume, &voice.MicVolumeTip(), &setting::RecordVolume, 65},
        {"system", CVoiceParaTip::kSystemVolume, &voice.SystemVolumeTip(), &setting::SystemVolume, 30},
    };
    for (const auto& s : sliders) {
        SCOPED_TRACE(s.what);
        platform::SendNotify(&voice, voice.ToolBar(), s.button);
        ASSERT_TRUE(s.tip->isVisible());
        ASSERT_EQ(s.tip->Value(), s.stored);
        const QImage before = s.tip->grab().toImage();
        Boxes boxes;
        {
            auto holder = Busy();
            ASSERT_TRUE(holder.Held());
            SlideTo(s.tip, s.tip->Slider(), ZBPN_THUMBTRACK, 32);
            SlideTo(s.tip, s.tip->Slider(), ZBPN_THUMBUP, 32);
            QCoreApplication::processEvents();  // the popup's owner stores the let-go volume
            EXPECT_EQ(boxes.shown, std::vector<QString>{testsupport::SettingsBusyText()});
        }
        EXPECT_EQ(s.tip->Value(), s.stored);
        EXPECT_TRUE(s.tip->grab().toImage() == before) << "the thumb and the number as they were";
        EXPECT_EQ(GetSettings().Read(*s.setting).Value(), s.stored);
        s.tip->hide();
    }
}

TEST(SettingsRefusal, VideoPopupChoicesThatCannotBeStored) {
    using Tip = CVideoParaTip;
    const Choice<Tip> choices[] = {
        {"effect", [] { ASSERT_TRUE(GetSettings().Write(setting::EffectIndex, 1).Stored()); }, {},
         [](Tip& t) {
             t.EffectCombo()->setCurrentIndex(3);
             emit t.EffectCombo()->activated(3);
         },
         [](Tip& t) { return t.EffectCombo()->currentIndex(); },
         [] { return QString::number(GetSettings().Read(setting::EffectIndex).Value()); }, 1, 3, "1", "3"},
        {"picture size", [] { ASSERT_TRUE(GetSettings().Write(setting::PictureSize, QStringLiteral("1")).Stored()); },
         {}, [](Tip& t) { platform::SendNotify(&t, t.ToolBar(), Tip::kSizeFirst); },
         [](Tip& t) { return Pushed(t, Tip::kSizeFirst, Tip::kSizeLast); },
         [] { return GetSettings().Read(setting::PictureSize).Value(); }, 1, 0, "1", "0"},
    };
    for (const auto& c : choices) CheckRefusedThenStored(c, 10218);
}

TEST(SettingsRefusal, VoicePopupChoicesThatCannotBeStored) {
    PrivateSoundServer server;
    ASSERT_TRUE(server.Ok());
    using Tip = CVoiceParaTip;
    const Choice<Tip> choices[] = {
        {"voice effect", [] { ASSERT_TRUE(GetSettings().Write(setting::VoiceIndex, QStringLiteral("2")).Stored()); },
         {}, [](Tip& t) { platform::SendNotify(&t, t.ToolBar(), Tip::kVoiceFirst); },
         [](Tip& t) { return Pushed(t, Tip::kVoiceFirst, Tip::kVoiceLast); },
         [] { return GetSettings().Read(setting::VoiceIndex).Value(); }, 2, 0, "2", "0"},
        {"microphone",
         [] {
             ASSERT_TRUE(GetSettings().Write(setting::MicrophoneName, QString()).Stored());
             ASSERT_TRUE(GetSettings().Write(setting::MicrophoneIndex, QString()).Stored());
         },
         [](Tip& t) {
             // A second microphone; the list takes the first and stores it.
             ASSERT_TRUE(PactlRun({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                   QStringLiteral("master=own_sine"), QStringLiteral("source_name=second"),
                                   QStringLiteral("source_properties=\"device.description='Second Mic'\"")}));
             t.FillMicList();
             ASSERT_EQ(t.MicCombo()->count(), 2);
         },
         [](Tip& t) {
             t.MicCombo()->setCurrentIndex(1);
             emit t.MicCombo()->activated(1);
         },
         [](Tip& t) { return t.MicCombo()->currentIndex(); },
         [] { return GetSettings().Read(setting::MicrophoneIndex).Value(); }, 0, 1, "0", "1"},
    };
    for (const auto& c : choices) CheckRefusedThenStored(c, 10220);
}
