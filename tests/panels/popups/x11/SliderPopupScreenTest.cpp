// The small popups opened from a parameter popup or the editor (the volume sliders, the colour
// adjustment) take the focus when they open: with the pointer resting outside them they stay
// until the teacher clicks elsewhere, and then go at the next checks.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "../../../support/XScreen.h"
#include "../../../support/XSettle.h"
#include "PopupScreen.h"
#include "../../PanelsTestUtil.h"
#include "../PopupsTestUtil.h"
#include "ColorAdjustTip.h"
#include "PjWndTip.h"
#include "VideoParaTip.h"
#include "VoiceParaTip.h"
#include "VolumeTipSystem.h"
#include "ZBToolBar.h"

namespace {

using popupscreen::Click;
using popupscreen::SettleUntil;

// The centre of a parameter popup's anchor on the screen.
QPoint AnchorCentre(const CVirtualTip& tip, int anchor) {
    RECT r{};
    tip.ToolBar()->GetAnchorRect(anchor, &r);
    return tip.ToolBar()->mapToGlobal(QPoint(r.left + r.Width() / 2, r.top + r.Height() / 2));
}

TEST(SliderPopupScreen, StaysWithThePointerRestingOutsideUntilAClickElsewhere) {
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    PrivateSoundServer sound;  // the voice popup's meter and volumes
    ASSERT_TRUE(sound.Ok());

    popupscreen::BottomBand band;
    ASSERT_TRUE(band.ok);
    QWidget& bar = band.bar;
    CPjWndTip& host = band.host;
    CVoiceParaTip voice(g_panelsSkin);
    ASSERT_TRUE(band.Add(voice, 900, 10220));
    CVideoParaTip video(g_panelsSkin);
    ASSERT_TRUE(band.Add(video, 890, 10218));
    // The editor's master volume, opened as its layer panel's button does.
    CVolumeTipSystem master(g_panelsSkin);
    const QPoint elsewhere(1000, 600);

    const auto fromHost = [&](int tipId, CVirtualTip& tip, int anchor) {
        return [&, tipId, anchor] {
            if (!host.ShowTipAbove(tipId, QRect(480, 570, 40, 40), bar.geometry())) return false;
            if (!QTest::qWaitForWindowExposed(&host)) return false;
            for (int i = 0; i < 3; ++i) testsupport::XSettle::Round(x);
            // The pointer stays on the button it clicked.
            Click(x, AnchorCentre(tip, anchor));
            return true;
        };
    };
    const struct {
        const char* what;
        std::function<bool()> open;
        QWidget* popup;
    } cases[] = {
        {"microphone volume", fromHost(10220, voice, CVoiceParaTip::kMicVolume), &voice.MicVolumeTip()},
        {"system volume", fromHost(10220, voice, CVoiceParaTip::kSystemVolume), &voice.SystemVolumeTip()},
        {"colour adjustment", fromHost(10218, video, CVideoParaTip::kMainLight), &video.MainColorTip()},
        {"editor's master volume",
         [&] {
             Click(x, QPoint(300, 600));
             testsupport::XSettle::Round(x);
             return master.ShowAt(300, 559, &bar);
         },
         &master},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.open());
        ASSERT_TRUE(SettleUntil(x, [&] { return c.popup->isVisible(); }, 5000));
        ASSERT_FALSE(c.popup->frameGeometry().contains(QCursor::pos())) << "the pointer rests outside";
        // Five ticks of the hide check and more.
        QElapsedTimer rest;
        rest.start();
        while (rest.elapsed() < 1000) {
            testsupport::XSettle::Round(x);
            QTest::qWait(20);
        }
        EXPECT_TRUE(c.popup->isVisible()) << "still shown a second later";

        Click(x, elsewhere);
        // Counted from when the click has reached the program and the bar has the focus.
        ASSERT_TRUE(SettleUntil(x, [&] { return QApplication::activeWindow() == &bar; }, 5000));
        EXPECT_TRUE(SettleUntil(x, [&] { return !c.popup->isVisible(); }, 400)) << "gone after a click elsewhere";
        ASSERT_TRUE(SettleUntil(x, [&] { return !c.popup->isVisible() && !host.isVisible(); }, 5000));
    }
}

}  // namespace
