#include "SeekerWnd.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <thread>

namespace {

const QRect kScreen(0, 0, 1280, 1024);
const QSize kBar(200, 20);

}  // namespace

TEST(SeekerLayout, Table) {
    struct Case {
        QRect area;
        QRect window;
        QRect bar;
    };
    const Case cases[] = {
        // bar centred below
        {QRect(100, 100, 400, 300), QRect(98, 98, 404, 322), QRect(200, 400, 200, 20)},
        // touching the bottom: above
        {QRect(100, 700, 400, 324), QRect(98, 680, 404, 346), QRect(200, 680, 200, 20)},
        // touching top and bottom: none
        {QRect(100, 10, 400, 1010), QRect(98, 8, 404, 1014), QRect()},
        // narrow: widened to bar width + 4 about its centre
        {QRect(300, 100, 100, 100), QRect(248, 98, 204, 124), QRect(248, 202, 204, 20)},
        // near the right edge: the bar stays on the screen
        {QRect(1250, 100, 28, 100), QRect(1076, 98, 290, 124), QRect(1076, 202, 204, 20)},
        // whole screen: no marks outside, no bar
        {kScreen, kScreen, QRect()},
    };
    for (const Case& c : cases) {
        const SeekerLayout l = CalcSeekerLayout(c.area, kScreen, kBar);
        EXPECT_EQ(l.bar, c.bar) << c.area.x() << "," << c.area.y();
        EXPECT_EQ(l.window, c.window) << c.area.x() << "," << c.area.y();
        EXPECT_EQ(l.inflated, c.area != kScreen);
        if (!l.bar.isEmpty()) {
            EXPECT_TRUE(kScreen.contains(l.bar));
            EXPECT_FALSE(l.bar.intersects(c.area));
        }
    }
}

TEST(SeekerLayout, MarksLieOutsideTheArea) {
    const QRect area(100, 100, 400, 300);
    const QRegion marks = CornerMarks(area.adjusted(-2, -2, 2, 2));
    EXPECT_EQ(marks.intersected(area), QRegion());
    EXPECT_EQ(marks.boundingRect(), area.adjusted(-2, -2, 2, 2));
}

TEST(SeekerWnd, CountdownThenStartOnce) {
    CSeekerWnd w;
    int64_t now = 1000;
    int starts = 0;
    w.m_clock = [&] { return now; };
    w.m_start = [&] { ++starts; return 0; };
    bool paused = false;
    w.m_paused = [&] { return paused; };
    const QRect area(100, 100, 400, 300);
    w.Open(area, true);
    for (int tick = 1; tick <= 7; ++tick) {
        w.OnTick();
        EXPECT_EQ(starts, 0) << tick;
        // The digit is part of the shape on every other step until the engine starts.
        EXPECT_EQ(w.Shape().translated(w.geometry().topLeft()).intersects(area), tick % 2 == 1) << tick;
    }
    w.OnTick();
    EXPECT_EQ(starts, 1);
    // Nothing of ours inside the recorded area from now on.
    EXPECT_EQ(w.Shape().translated(w.geometry().topLeft()).intersected(area), QRegion());
    now += 5;
    w.OnTick();
    EXPECT_EQ(w.ElapsedSeconds(), 5);
    paused = true;
    now += 100;
    w.OnTick();
    paused = false;
    now += 2;
    w.OnTick();
    EXPECT_EQ(w.ElapsedSeconds(), 7);
    now += 25 * 3600;
    w.OnTick();
    EXPECT_TRUE(w.BarText().contains("01:00:07")) << w.BarText().toStdString();
    EXPECT_EQ(starts, 1);
}

TEST(SeekerWnd, FailedStartReportsOnce) {
    CSeekerWnd w;
    int failures = 0;
    w.m_start = [] { return 5; };
    w.m_onFailed = [&] { ++failures; };
    w.Open(QRect(100, 100, 400, 300), true);
    for (int tick = 1; tick <= 8; ++tick) w.OnTick();
    EXPECT_EQ(failures, 1);
}

TEST(SeekerWnd, BytesFromTwoThreadsAddUp) {
    CSeekerWnd w;
    auto add = [&] {
        for (int i = 0; i < 200000; ++i) w.AddRecordedBytes(30000);
    };
    std::thread a(add), b(add);
    a.join();
    b.join();
    EXPECT_EQ(w.RecordedBytes(), uint64_t(2) * 200000 * 30000);  // past 4 GiB
    EXPECT_EQ(FormatByteSize(w.RecordedBytes()), "11.2 GB");
    EXPECT_EQ(FormatByteSize(12 * 1024 * 1024 + 512 * 1024), "12.5 MB");
}

// A word for the teacher in the bar (the voice went missing) is drawn there at once, in its own
// colour; the bar grows to take it and still lies wholly outside the recorded area.
TEST(SeekerWnd, ANoteWidensTheBarOutsideTheArea) {
    CSeekerWnd w;
    int64_t now = 1000;
    w.m_clock = [&] { return now; };
    w.m_start = [] { return 0; };
    const QRect area(100, 100, 120, 90);
    w.Open(area, true);
    for (int tick = 1; tick <= 8; ++tick) w.OnTick();
    ASSERT_EQ(w.Countdown(), -2);
    const QRect before = w.BarOnScreen();
    ASSERT_FALSE(before.isEmpty());
    const QString note = QStringLiteral("No microphone sound from 0:05 to 0:07");
    w.SetNote(note);
    EXPECT_EQ(w.Note(), note);
    const QRect bar = w.BarOnScreen();
    EXPECT_GT(bar.width(), before.width() + 50);
    EXPECT_FALSE(bar.intersects(area));
    const QRegion shape = w.Shape().translated(w.geometry().topLeft());
    EXPECT_EQ(shape.intersected(area), QRegion());
    EXPECT_TRUE(shape.contains(bar));
    // The note's colour in the bar, to the right of the time.
    const QImage image = w.grab().toImage();
    const QRect client = bar.translated(-w.geometry().topLeft());
    int noted = 0;
    for (int y = client.top(); y <= client.bottom(); ++y)
        for (int x = client.left(); x <= client.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            noted += c.red() > 180 && c.green() > 50 && c.green() < 130 && c.blue() < 110;
        }
    EXPECT_GT(noted, 20) << "the note is not drawn";
    w.Close();
    EXPECT_TRUE(w.Note().isEmpty());
}
