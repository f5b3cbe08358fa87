// Shows the built-in skin on a frame with a tool bar, a progress bar with a thumb and spots,
// a slider, scroll bars and a message box, for checking the look by eye or by screenshot.
#include <QApplication>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "SkinMessageBox.h"
#include "ZBPanel.h"
#include "ZBProgressBar.h"
#include "ZBScrollBar.h"
#include "ZBSkinLoader.h"
#include "ZBToolBar.h"
#include "ZBWndFrameT.h"
#include "platform/qt/WindowNotify.h"
#include "skinres/SkinFontAliases.h"

namespace {

// A stand-in for a recorded lesson: a board with a few strokes.
class Canvas : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(22, 22, 22));
        // The inset leaves a dark border of 24 pixels at the sides and 20 at top and bottom.
        const QRect board = rect().adjusted(24, 20, -24, -20);
        p.fillRect(board, QColor(245, 245, 240));
        p.setPen(QPen(QColor(0, 161, 233), 4, Qt::SolidLine, Qt::RoundCap));
        QPainterPath wave;
        wave.moveTo(board.left() + 40, board.center().y());
        // Each step adds one arc 60 pixels wide, its control point halfway along and alternately
        // 60 above or below. For i = 1 it ends at x offset 100 with the control point at 70; the
        // crest reaches half the control height, 30 pixels.
        for (int i = 1; i <= 8; ++i)
            wave.quadTo(board.left() + 40 + i * 60 - 30, board.center().y() + ((i % 2) ? -60 : 60),
                        board.left() + 40 + i * 60, board.center().y());
        p.drawPath(wave);
        p.setPen(QPen(QColor(229, 72, 77), 3));
        p.drawEllipse(QPoint(board.right() - 140, board.top() + 110), 60, 60);
        p.setPen(QColor(40, 40, 40));
        QFont f = font();
        f.setPixelSize(28);
        f.setBold(true);
        p.setFont(f);
        p.drawText(board.adjusted(40, 24, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("y = sin(x)"));
    }
};

// Acts as the parent that receives notices and scroll messages from the bars and writes the new
// positions back to them, so that the demo reacts to the mouse.
class DemoFrame : public ZBWndFrameT<QWidget> {
public:
    explicit DemoFrame(ZBSkinLoader* skinLoader) : ZBWndFrameT<QWidget>(skinLoader, QStringLiteral("main")) {}

    // Plain pointers filled in by main. hbar and vbar are used without a null check, so they must
    // be set before a scroll message can arrive.
    ZBToolBar* toolBar = nullptr;
    ZBProgressBar* progress = nullptr;
    ZBScrollBar* hbar = nullptr;
    ZBScrollBar* vbar = nullptr;

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override
    {
        if (message == platform::WM_NOTIFY) {
            // Only the common header is read at first; the larger progress record is taken from
            // the same lParam once the sender is known to be the progress bar.
            const auto* h = &platform::NotifyRecordOf(lParam);
            if (h->hwndFrom == progress) {
                const auto* n = &platform::NotifyRecordOf<ZB_PROGRESS_NOTIFY>(lParam);
                if (n->code == ZBPN_CLICK || n->code == ZBPN_THUMBTRACK || n->code == ZBPN_THUMBUP) {
                    // Fill and thumb get the same value, so they stay together during a click or a
                    // drag.
                    progress->SetPos(n->value);
                    progress->SetThumbPos(n->value);
                }
            }
            // Ends here for every notice, including those of the tool bar; the base class does not
            // see them.
            return 0;
        }
        if (message == platform::WM_HSCROLL || message == platform::WM_VSCROLL) {
            auto* bar = message == platform::WM_HSCROLL ? hbar : vbar;
            const int code = platform::LowWord(wParam);
            // Starts from the current position, so a scroll code not listed below leaves the bar
            // where it is.
            int pos = bar->si.nPos;
            if (code == SB_LINEUP)
                pos -= 10;
            else if (code == SB_LINEDOWN)
                pos += 10;
            else if (code == SB_PAGEUP)
                pos -= int(bar->si.nPage);
            else if (code == SB_PAGEDOWN)
                pos += int(bar->si.nPage);
            else if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION)
                pos = platform::HighWord(wParam);
            // The last position is the one where a full page still fits: 1000 - 250 = 750 for the
            // vertical bar. Paging down from 300 gives 550, then 800 cut to 750. std::clamp needs
            // the page to be no larger than the range.
            bar->SetScrollPos(std::clamp(pos, bar->si.nMin, bar->si.nMax - int(bar->si.nPage)));
            return 0;
        }
        return ZBWndFrameT<QWidget>::OnWindowMessage(message, wParam, lParam);
    }
};

void SetRange(ZBScrollBar* bar, int min, int max, int page, int pos)
{
    SCROLLINFO si;
    // The mask names the fields filled in below, so range, page and position are handed over in
    // one call.
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = min;
    si.nMax = max;
    si.nPage = unsigned(page);
    si.nPos = pos;
    bar->SetScrollInfo(&si);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InstallSkinFontAliases();
    const QStringList args = app.arguments();
    const bool chinese = args.contains(QStringLiteral("--zh"));
    const int shot = args.indexOf(QStringLiteral("--screenshot"));

    // Declared before the frame, which keeps a pointer to it; locals are destroyed in reverse
    // order, so the loader outlives the frame.
    ZBSkinLoader loader;
    if (!loader.Load(ZBSkinLoader::BuiltInResources(),
                     chinese ? ZBSkinLoader::kChineseSkin : ZBSkinLoader::kEnglishSkin)) {
        // No loader is passed for this box, because loading the skin is what has just failed.
        SkinMessageBox(nullptr, QStringLiteral("Error！"), QString(), MB_OK | MB_ICONHAND, nullptr);
        return 1;
    }

    DemoFrame frame(&loader);
    frame.thickFrame = true;
    frame.Create(loader.GetString(QStringLiteral("str_title_picedit"), QStringLiteral("KorvanMorla")),
                 QRect(60, 40, 980, 660));
    auto* column = new QVBoxLayout(&frame);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    auto* panel = new ZBPanel(&loader, &frame);
    // Canvas at the top left, vertical bar to its right, horizontal bar below; the corner where
    // the bars would meet stays empty.
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(new Canvas(panel), 0, 0);
    frame.vbar = new ZBScrollBar(&loader, QStringLiteral("edit_layer_scrollbarv"), panel);
    frame.vbar->setFixedWidth(frame.vbar->thickness);
    platform::SetControlId(frame.vbar, 301);
    grid->addWidget(frame.vbar, 0, 1);
    frame.hbar = new ZBScrollBar(&loader, QStringLiteral("edit_layer_scrollbarh"), panel);
    frame.hbar->setFixedHeight(frame.hbar->thickness);
    platform::SetControlId(frame.hbar, 302);
    grid->addWidget(frame.hbar, 1, 0);
    SetRange(frame.vbar, 0, 1000, 250, 300);
    SetRange(frame.hbar, 0, 1000, 400, 150);
    // The stretch of 1 gives the panel all spare height, while the two bars added later keep their
    // fixed 18 and 40 pixels.
    column->addWidget(panel, 1);

    // Made without a parent; adding it to the column below places it under the frame, which then
    // deletes it.
    frame.progress = new ZBProgressBar(&loader, QStringLiteral("edit_progressbar"));
    frame.progress->Create(&frame, 201, QRect(0, 0, 100, 18));
    frame.progress->setFixedHeight(18);
    frame.progress->SetRange(1000);
    frame.progress->SetPos(380);
    frame.progress->ShowThumb();
    frame.progress->SetThumbPos(380);
    // Track may give null, so the two sample spots are set only when there is one. Both values lie
    // within the range of 1000 set above.
    if (_ZB_PROGRESS* t = frame.progress->Track()) {
        t->spots[0] = _ZB_SPOT{150, ZB_SPOT_VISIBLE | ZB_SPOT_ENABLED, RECT{}};
        t->spots[1] = _ZB_SPOT{720, ZB_SPOT_VISIBLE | ZB_SPOT_ENABLED | ZB_SPOT_ACTIVE, RECT{}};
    }
    column->addWidget(frame.progress);

    frame.toolBar = new ZBToolBar4Tip();
    frame.toolBar->LoadSkin(&loader, QStringLiteral("edit_play_toolbar"));
    frame.toolBar->Create(&frame, 101, QRect(0, 0, 100, 40));
    frame.toolBar->setFixedHeight(40);
    // Matches the bar: 00:06:20 is 380 seconds and 00:16:40 is 1000. The text is fixed and does
    // not follow later clicks.
    frame.toolBar->SetAnchorText(12, QStringLiteral("00:06:20 / 00:16:40"));
    column->addWidget(frame.toolBar);

    frame.show();

    // Waits until the event loop runs and the frame is up. Capturing locals by reference is fine
    // because main stays inside exec while the timer can fire.
    QTimer::singleShot(400, &frame, [&] {
        SkinMessageBox(&frame, loader.GetString(QStringLiteral("str_exit_confirm"), QStringLiteral("Exit?")),
                       loader.GetString(QStringLiteral("str_title"), QString()), MB_OKCANCEL | MB_ICONQUESTION,
                       &loader);
    });
    // A --screenshot given last, with no path after it, is ignored.
    if (shot >= 0 && shot + 1 < args.size()) {
        const QString path = args.at(shot + 1);
        // Fires after the 400 ms timer, so the message box is in the picture as well; window 0
        // stands for the whole screen. The path is copied because it goes out of scope before the
        // timer fires.
        QTimer::singleShot(1500, &app, [path] {
            QApplication::primaryScreen()->grabWindow(0).save(path);
            QApplication::exit(0);
        });
    }
    return app.exec();
}
