// A list of a bottom-bar popup drops below the popup's strip; an entry there is chosen with a
// real click, and the popup stays up.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "../../../support/ConfigDbFile.h"
#include "../../../support/XScreen.h"
#include "../../../support/XSettle.h"
#include "PopupScreen.h"
#include "../../PanelsTestUtil.h"
#include "PjWndTip.h"
#include "RecordParaTip.h"
#include "Settings.h"
#include "VideoParaTip.h"
#include "platform/Camera.h"

namespace {

// The stored text as the file holds it.
QString Stored(const char* key) { return testsupport::ConfigDbFile().Value(key); }

using popupscreen::Click;
using popupscreen::SettleUntil;

TEST(PopupListScreen, AnEntryBelowTheStripIsTakenAndThePopupStays) {
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    if (!platform::ListCameras().empty()) GTEST_SKIP() << "real cameras would join the lists";
    setenv("TARQUO_SIMULATED_CAMERAS", "Lesson Cam=testsrc2=size=160x120:rate=25;Side Cam=testsrc=size=160x120:rate=25", 1);
    ASSERT_TRUE(GetSettings().Write(setting::RecordFormat, QStringLiteral(".mp4")));
    ASSERT_TRUE(GetSettings().Write(setting::EffectIndex, 0));

    popupscreen::BottomBand band;
    ASSERT_TRUE(band.ok);
    QWidget& bar = band.bar;
    CPjWndTip& host = band.host;
    CRecordParaTip record(g_panelsSkin);
    ASSERT_TRUE(band.Add(record, 470, 10219));
    CVideoParaTip video(g_panelsSkin);
    ASSERT_TRUE(band.Add(video, 890, 10218));
    video.RefreshCameraLists();
    ASSERT_EQ(video.MainCombo()->count(), 3);

    const struct {
        const char* what;
        int tipId;
        QComboBox* list;
        std::function<bool()> taken;
    } cases[] = {
        {"record format", 10219, record.FormatCombo(), [] { return Stored("RECORD_FMT") == QLatin1String(".flv"); }},
        {"main camera", 10218, video.MainCombo(), [&video] { return video.GetMainCameraName() == QLatin1String("Side Cam"); }},
        {"head camera", 10218, video.HeadCombo(), [&video] { return video.GetHeadCameraName() == QLatin1String("Side Cam"); }},
        {"effect", 10218, video.EffectCombo(), [] { return Stored("TEXIAO_INDEX") == QLatin1String("3"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(host.ShowTipAbove(c.tipId, QRect(500, 570, 40, 40), bar.geometry()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        const QRect strip = host.frameGeometry();
        QComboBox* list = c.list;
        // The list drops with the current entry over the field: the first one current, the last
        // lies below the strip.
        list->setCurrentIndex(0);
        // On the arrow: a click in an edit field only puts the caret there. The popup's window
        // settles first; on a loaded machine a click that came before its place reached the
        // server fell elsewhere, and is given once more.
        QAbstractItemView* view = list->view();
        const auto dropped = [view] { return view->isVisible(); };
        const QPoint arrow = list->mapToGlobal(QPoint(list->width() - 6, list->height() / 2));
        for (int i = 0; i < 3; ++i) testsupport::XSettle::Round(x);
        Click(x, arrow);
        if (!SettleUntil(x, dropped, 3000)) Click(x, arrow);
        ASSERT_TRUE(SettleUntil(x, dropped));
        const int last = list->count() - 1;
        const QPoint entry = view->viewport()->mapToGlobal(view->visualRect(list->model()->index(last, 0)).center());
        ASSERT_GT(entry.y(), strip.bottom()) << "the entry lies below the strip";
        x.MovePointer(entry.x(), entry.y());
        // Several ticks of the host's hide check with the pointer on the entry.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3 * AUTO_HIDE_INTERVAL_MS) {
            testsupport::XSettle::Round(x);
            QTest::qWait(20);
        }
        EXPECT_TRUE(view->isVisible()) << "the list stays dropped";
        x.Button(1, true);
        x.Button(1, false);
        ASSERT_TRUE(SettleUntil(x, [view] { return !view->isVisible(); }));
        EXPECT_EQ(list->currentIndex(), last);
        EXPECT_TRUE(c.taken());
        EXPECT_TRUE(host.isVisible());
        EXPECT_TRUE(host.FindTip(c.tipId)->isVisible());
        // Away from the popup, it goes.
        x.MovePointer(10, 10);
        bar.activateWindow();
        bar.setFocus();
        EXPECT_TRUE(SettleUntil(x, [&host] { return !host.isVisible(); }, 5000));
    }
    unsetenv("TARQUO_SIMULATED_CAMERAS");
}

}  // namespace
