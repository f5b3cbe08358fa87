// Paint cost of the annotation overlay: a full-HD layer with 500 strokes of 200 points, painted
// whole, and the time from a pointer move to the end of the paint that shows it, with the
// engine's simulated camera playing in the view beneath, whose picture rate is counted with and
// without the strokes; then the same strokes and moves over the desktop, where without a
// compositor the window's shape follows the ink. The machine's load is printed at the start and
// the end.
//   overlay_paint [--no-camera]
// Runs on the display in DISPLAY (offscreen without one).
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DrawObj.h"
#include "DrawStyle.h"
#include "DrawWnd.h"
#include "Tarquo.h"
#include "platform/VideoTarget.h"
#include "platform/qt/X11InputWindow.h"

#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
    double median, p95, max;
};
Stats Summarise(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

// The lesson view: the engine presents camera pictures into it from its draw thread.
class CameraView : public QWidget {
public:
    CameraView()
    {
        platform::VideoTarget t;
        t.user = this;
        t.clientSize = [](void* u, int* w, int* h) {
            auto* self = static_cast<CameraView*>(u);
            *w = self->m_w.load();
            *h = self->m_h.load();
            return true;
        };
        t.present = [](void* u, const std::uint8_t* bits, int w, int h, int stride) {
            auto* self = static_cast<CameraView*>(u);
            {
                std::lock_guard lock(self->m_mutex);
                self->m_frame = QImage(bits, w, h, stride, QImage::Format_RGB32).copy();
            }
            ++self->frames;
            QMetaObject::invokeMethod(self, [self] { self->update(); }, Qt::QueuedConnection);
        };
        t.alive = [](void*) { return true; };
        handle = platform::RegisterVideoTarget(t);
    }
    ~CameraView() override { platform::UnregisterVideoTarget(handle); }
    void resizeEvent(QResizeEvent*) override { m_w = width(), m_h = height(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        std::lock_guard lock(m_mutex);
        if (m_frame.isNull()) p.fillRect(rect(), Qt::darkGray);
        else p.drawImage(rect(), m_frame);
    }
    TarquoWindow handle = 0;
    std::atomic<int> frames{0};

private:
    std::mutex m_mutex;
    QImage m_frame;
    std::atomic<int> m_w{1920}, m_h{1080};
};

// Counts the overlay's paints and notes when the last one ended.
class TimedOverlay : public CDrawWnd {
public:
    using CDrawWnd::CDrawWnd;
    int paints = 0;
    Clock::time_point lastPaintEnd;
    double paintMsTotal = 0;
    double lastPaintMs = 0;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        const auto t0 = Clock::now();
        CDrawWnd::paintEvent(e);
        lastPaintEnd = Clock::now();
        lastPaintMs = Ms(lastPaintEnd - t0);
        paintMsTotal += lastPaintMs;
        ++paints;
    }
};

void AddStrokes(CDrawWnd& wnd, int strokes, int points)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> startX(40, 1500), startY(40, 1040), step(-6, 6);
    for (int s = 0; s < strokes; ++s) {
        auto obj = std::make_unique<CDrawObj>(DRAW_FREEHAND, PEN_MODE_NORMAL, RECT{}, &wnd);
        DrawStyle style;
        obj->TakeStyle(style);
        // Handwriting: loops drifting to the right, a few pixels between pointer samples.
        QPointF p(startX(rng), startY(rng));
        double a = 0;
        for (int i = 0; i < points; ++i) {
            a += 0.25 + step(rng) * 0.02;
            p += QPointF(3 + 2 * std::cos(a), 3 * std::sin(a));
            obj->AddPoint(QPoint(std::clamp(int(p.x()), 0, 1919), std::clamp(int(p.y()), 0, 1079)));
        }
        wnd.AddObject(std::move(obj));
    }
    wnd.ClearSelection();
}

// Moves the pointer `count` times at about the rate a mouse reports at, a stroke drawn with the
// button down; each time from the move to its paint, or, with `flushed`, to the end of `flushed`
// once the paint is done and nothing is `pending`.
std::vector<double> StrokeMoves(TimedOverlay& o, QPoint& p, int count, const std::function<bool()>& pending,
                                const std::function<void()>& flushed)
{
    std::vector<double> out;
    for (int i = 0; i < count; ++i) {
        p += QPoint(3, (i / 40) % 2 ? 2 : -2);
        const int paintsBefore = o.paints;
        const auto t0 = Clock::now();
        QMouseEvent move(QEvent::MouseMove, p, o.mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&o, &move);
        while (o.paints == paintsBefore || o.lastPaintEnd < t0 || (pending && pending()))
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        auto end = o.lastPaintEnd;
        if (flushed) {
            flushed();
            end = Clock::now();
        }
        out.push_back(Ms(end - t0));
        const auto next = t0 + std::chrono::milliseconds(8);
        while (Clock::now() < next) QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return out;
}

void PrintLoad(const char* when)
{
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    std::printf("load %s: %s %s %s (%u cores)\n", when, a.c_str(), b.c_str(), c.c_str(), std::thread::hardware_concurrency());
}

void Pump(int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool camera = !(argc > 1 && std::string(argv[1]) == "--no-camera");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("TARQUO_SIMULATED_CAMERAS", "Bench=testsrc2=size=1280x720:rate=30", 1);
    QApplication app(argc, argv);

    CameraView view;
    view.setWindowFlags(Qt::FramelessWindowHint);
    view.setGeometry(0, 0, 1920, 1080);
    TimedOverlay overlay;
    overlay.CreateOverlay(&view, false, false, false);
    DrawStyle style;
    DrawToolSettings settings;
    settings.style = &style;
    settings.toolKind = DRAW_FREEHAND;
    overlay.SetToolSettings(&settings, false);
    view.show();
    Pump(200);
    PrintLoad("at start");

    TarquoInstance inst = 0;
    if (camera) {
        Tarquo_InitLib();
        TarquoFile file = 0;
        if (Tarquo_GetNewInstance(0, &inst) || Tarquo_SetPlayWnd(inst, view.handle) ||
            Tarquo_AddVideoFile(inst, "Camera:Bench:1280x720", &file, false, false, false) ||
            Tarquo_Run(inst, file, true, 0, false, true)) {
            std::fprintf(stderr, "the simulated camera did not start\n");
            return 1;
        }
        Pump(1000);
        const int before = view.frames.load();
        Pump(2000);
        std::printf("camera pictures presented without strokes: %.1f per second\n", (view.frames.load() - before) / 2.0);
    }

    AddStrokes(overlay, 500, 200);
    std::printf("platform %s, overlay %dx%d, %zu strokes of 200 points\n", qPrintable(QGuiApplication::platformName()),
                overlay.width(), overlay.height(), overlay.Objects().size());

    // 1. Every annotation painted from scratch, as after a resize or a change under the others.
    QImage layer(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> full;
    for (int i = 0; i < 15; ++i) {
        const auto t0 = Clock::now();
        overlay.RenderObjects(layer);
        full.push_back(Ms(Clock::now() - t0));
    }
    const Stats f = Summarise(full);
    std::printf("full paint of all strokes: median %.1f ms, p95 %.1f ms, max %.1f ms\n", f.median, f.p95, f.max);

    // 2. A repaint of the whole window from the painted layer (what every camera frame costs).
    Pump(100);
    std::vector<double> blit, own;
    for (int i = 0; i < 30; ++i) {
        const auto t0 = Clock::now();
        overlay.repaint();
        blit.push_back(Ms(Clock::now() - t0));
        own.push_back(overlay.lastPaintMs);
    }
    const Stats b = Summarise(blit), bo = Summarise(own);
    std::printf("whole-window repaint from the layer: median %.2f ms, p95 %.2f ms (the layer's own paint: median %.2f ms, "
                "p95 %.2f ms)\n",
                b.median, b.p95, bo.median, bo.p95);

    // 3. Pointer move to painted, while the camera plays beneath.
    const int framesBefore = view.frames.load();
    const auto runStart = Clock::now();
    QPoint p(300, 500);
    const int paintsBeforePress = overlay.paints;
    const auto pressAt = Clock::now();
    QMouseEvent press(QEvent::MouseButtonPress, p, overlay.mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(&overlay, &press);
    const double handled = Ms(Clock::now() - pressAt);
    while (overlay.paints == paintsBeforePress || overlay.lastPaintEnd < pressAt)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    std::printf("press (new stroke) to painted: %.2f ms (handler %.2f ms)\n", Ms(overlay.lastPaintEnd - pressAt), handled);
    Pump(20);
    const std::vector<double> latency = StrokeMoves(overlay, p, 400, nullptr, nullptr);
    QMouseEvent release(QEvent::MouseButtonRelease, p, overlay.mapToGlobal(p), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(&overlay, &release);
    const double seconds = Ms(Clock::now() - runStart) / 1000;
    const Stats l = Summarise(latency);
    std::printf("pointer move to painted%s: median %.2f ms, p95 %.2f ms, max %.2f ms (%zu moves)\n",
                camera ? " with the camera playing" : "", l.median, l.p95, l.max, latency.size());
    if (camera)
        std::printf("camera pictures presented meanwhile: %.1f per second\n", (view.frames.load() - framesBefore) / seconds);
    std::printf("overlay paints: %d, mean %.2f ms each\n", overlay.paints, overlay.paintMsTotal / std::max(1, overlay.paints));

    // 4. One stroke among the 500 goes (a fading stroke's end, a click's dot): removed to painted.
    std::vector<double> removal;
    for (int i = 0; i < 10; ++i) {
        const int paintsBefore = overlay.paints;
        const auto t0 = Clock::now();
        overlay.RemoveObject(overlay.Objects()[overlay.Objects().size() / 2].get());
        while (overlay.paints == paintsBefore || overlay.lastPaintEnd < t0)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        removal.push_back(Ms(overlay.lastPaintEnd - t0));
        Pump(30);
    }
    const Stats r = Summarise(removal);
    std::printf("a stroke removed to painted: median %.2f ms, max %.2f ms\n", r.median, r.max);

    // 5. The same strokes and moves over the desktop: painted, its shape changed and both done by
    // the X server.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        TimedOverlay desk;
        desk.CreateOverlay(nullptr, false, false, true, QRect(0, 0, 1920, 1080));
        desk.SetToolSettings(&settings, false);
        desk.show();
        AddStrokes(desk, 500, 200);
        Pump(300);
        while (desk.ShapePending()) QApplication::processEvents(QEventLoop::AllEvents, 1);
        xcb_connection_t* c = platform::X11Connection();
        const auto onScreen = [c] { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); };
        onScreen();
        std::printf("desktop overlay %dx%d, %zu strokes, compositor %s\n", desk.width(), desk.height(),
                    desk.Objects().size(), platform::X11CompositorActive() ? "yes" : "no");
        QPoint q(300, 500);
        QMouseEvent dpress(QEvent::MouseButtonPress, q, desk.mapToGlobal(q), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(&desk, &dpress);
        Pump(20);
        const std::vector<double> dl = StrokeMoves(desk, q, 400, [&desk] { return desk.ShapePending(); }, onScreen);
        QMouseEvent drelease(QEvent::MouseButtonRelease, q, desk.mapToGlobal(q), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(&desk, &drelease);
        const auto endAt = Clock::now();
        while (desk.ShapePending()) QApplication::processEvents(QEventLoop::AllEvents, 1);
        onScreen();
        std::printf("desktop stroke end to exact shape: %.2f ms\n", Ms(Clock::now() - endAt));
        const Stats d = Summarise(dl);
        std::printf("desktop pointer move to painted: median %.2f ms, p95 %.2f ms, max %.2f ms (%zu moves)\n", d.median,
                    d.p95, d.max, dl.size());
    }
    PrintLoad("at the end");

    if (inst) {
        Tarquo_Stop(inst);
        Tarquo_FreeInstance(inst);
        Tarquo_FiniLib();
    }
    return 0;
}
