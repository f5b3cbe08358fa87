/*
 * Turns clicks, held presses and slider moves into calls on the camera picture, and shows the zoom
 * it is told. Clicks arrive through OnWindowMessage; presses and releases are caught by an event
 * filter on the tool bar and set flags that OnTimer reads on each tick. Clicked and held moves
 * count in the same pan counters, reached by pointer, so both stop at the same limits. A slider
 * request does not move the thumb itself; ShowZoom does that. The tools do nothing until
 * SetPicture has supplied a picture.
 */
#include "MorlaParaTip.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "CameraPicture.h"
#include "Program.h"
#include "ZBProgressBar.h"
#include "ZBSkinLoader.h"
#include "ZBToolBar.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

const QString kTrack = QStringLiteral("slider1_1");
const QString kThumb = QStringLiteral("thumb_1");
constexpr int kToolBarWidth = 560;
constexpr int kSliderLeft = 342, kSliderWidth = 150, kSliderHeight = 14;

}  // namespace

// Two straight lines meet at 50: zooms 0.25 to 1 fill the lower half and 1 to 4 the upper, with
// anything beyond clamped to the ends. Zoom 2.0 gives 66.67, cut to 66, which SliderPosToZoom
// turns back into 1.96, so a round trip may lose a little.
int ZoomToSliderPos(float zoom) {
    double pos = 50;
    if (zoom < 1.0f) pos = (zoom - 0.25) * 50 / 0.75;
    else if (zoom > 1.0f) pos = (zoom - 1.0) * 50 / 3 + 50;
    return std::clamp(int(pos), 0, 100);
}

// Positions outside 0..100 continue the same lines: 102 gives 4.12 and -2 gives 0.22. The min and
// max tools can pass such values.
float SliderPosToZoom(int pos) {
    if (pos < 50) return pos * 0.75f / 50 + 0.25f;
    if (pos > 50) return (pos - 50) * 3.0f / 50 + 1.0f;
    return 1.0f;
}

CMorlaParaTip::CMorlaParaTip(QWidget* parent, ZBSkinLoader* loader)
    : platform::WindowMessageTarget<QWidget>(parent),
      m_loader(loader ? loader : Program() ? Program()->SkinLoader() : nullptr),
      m_timers([this](unsigned id) { OnTimer(id); }, this) {}

bool CMorlaParaTip::Create(const QRect& rect, QWidget* parent, int id) {
    setParent(parent);
    setObjectName(QStringLiteral("CMorlaParaTip"));
    setProperty("id", id);
    setGeometry(rect);
    show();
    if (!m_loader) return true;
    m_toolBar = new ZBToolBar(this);
    if (!m_toolBar->LoadSkin(m_loader, QStringLiteral("toolbar_morlapara")) || !m_toolBar->Create(this, kToolBarId))
        return false;
    // The filter sees the bar's presses and releases, which the held tools need besides the click
    // notification.
    m_toolBar->installEventFilter(this);
    m_slider = new ZBProgressBar(m_loader, QStringLiteral("slider2"), this);
    if (!m_slider->Create(this, kSliderId, QRect(366, 8, 124, kSliderHeight))) return false;
    m_slider->SetRange(100, kTrack);
    m_slider->ShowThumb(kThumb, kTrack);
    SetSliderPos(m_sliderPos);
    // The resizes from setGeometry and show came before the bar and slider existed, so the layout
    // is run by hand. The handler ignores its argument, which is why null will do.
    resizeEvent(nullptr);
    return true;
}

// The position is kept even without a slider, since the min and max tools step from m_sliderPos.
void CMorlaParaTip::SetSliderPos(int pos) {
    m_sliderPos = pos;
    if (!m_slider) return;
    m_slider->SetPos(pos);
    m_slider->SetThumbPos(pos, kThumb, kTrack);
}

bool CMorlaParaTip::Showing() const { return m_picture && m_picture->IsShowing(); }

// Zoom 1.5 puts the slider at 58 and writes "150%"; fractions of a percent are cut off, not
// rounded.
void CMorlaParaTip::ShowZoom(float zoom) {
    SetSliderPos(ZoomToSliderPos(zoom));
    m_zoomText = QStringLiteral("%1%").arg(int(zoom * 100)).left(80);
    if (m_toolBar) m_toolBar->SetAnchorText(kZoomLabel, m_zoomText);
    update();
}

// Only the direction that would pass the limit is refused: with the vertical counter at 120, kUp
// does nothing while kDown still brings it to 119.
void CMorlaParaTip::Step(int code) {
    // Refused at the counters' bounds; counted even without a picture.
    switch (code) {
    case kUp:
        if (*m_panY >= kPanLimitY) return;
        if (Showing()) m_picture->Pan(0, kPanStep);
        ++*m_panY;
        break;
    case kDown:
        if (*m_panY <= -kPanLimitY) return;
        if (Showing()) m_picture->Pan(0, -kPanStep);
        --*m_panY;
        break;
    case kLeft:
        if (*m_panX >= kPanLimitX) return;
        if (Showing()) m_picture->Pan(kPanStep, 0);
        ++*m_panX;
        break;
    case kRight:
        if (*m_panX <= -kPanLimitX) return;
        if (Showing()) m_picture->Pan(-kPanStep, 0);
        --*m_panX;
        break;
    }
}

void CMorlaParaTip::OnToolNotify(int code) {
    if (!m_picture) return;
    switch (code) {
    // The sign depends on the mode: a left turn is -90 normally but +45 at an odd angle, matching
    // the positive steps OnTimer uses for free rotation to the left.
    case kTurnLeft: m_picture->Rotate(m_picture->OddAngle() ? 45 : -90); break;
    case kTurnRight: m_picture->Rotate(m_picture->OddAngle() ? -45 : 90); break;
    case kScreen: m_picture->ZoomToFit(); break;
    case kSourceSize:
        if (Showing()) {
            m_picture->SetFitMode(false);
            m_picture->SetNormCentre({0.5, 0.5});
            m_picture->SetZoom(1.0f);
        }
        // Position 50 is zoom 1.0.
        SetSliderPos(50);
        update();
        break;
    case kMirror: m_picture->SetMirror(!m_picture->Mirror()); break;
    case kUp:
    case kDown:
    case kLeft:
    case kRight: Step(code); break;
    // Steps start from the last shown position: at 50, kMax asks for 52, a zoom of 1.12.
    case kMin: OnSliderNotify(m_sliderPos - 2); break;
    case kMax: OnSliderNotify(m_sliderPos + 2); break;
    default: break;
    }
}

void CMorlaParaTip::OnSliderNotify(int pos) {
    // Fit mode is switched off before a zoom is chosen by hand, as the source size tool does too.
    if (!m_picture) return;
    m_picture->SetFitMode(false);
    m_picture->SetZoom(SliderPosToZoom(pos));
}

// The right button matters only on kTurn, where it rotates the other way. Free rotation ticks
// every 150 ms and moving every 20 ms, each for as long as its flag is set.
void CMorlaParaTip::OnToolPress(int code, bool rightButton) {
    if (rightButton) {
        if (code == kTurn) {
            m_bRotateRight = true;
            m_timers.SetTimer(TIMER_FREE_ROTATE, 150);
        }
        return;
    }
    switch (code) {
    case kUp: m_bMoveUp = true; break;
    case kDown: m_bMoveDown = true; break;
    case kLeft: m_bMoveLeft = true; break;
    case kRight: m_bMoveRight = true; break;
    case kTurn:
        m_bRotateLeft = true;
        m_timers.SetTimer(TIMER_FREE_ROTATE, 150);
        return;
    default: return;
    }
    m_timers.SetTimer(TIMER_MOVE, 20);
}

void CMorlaParaTip::OnToolRelease(bool rightButton) {
    // Releasing either button clears every flag. After a right release a move timer may still
    // tick, but it finds no flag set and does nothing until the left release ends it.
    m_bMoveRight = m_bMoveLeft = m_bMoveUp = m_bMoveDown = m_bRotateLeft = m_bRotateRight = false;
    if (!rightButton) m_timers.KillTimer(TIMER_MOVE);
    m_timers.KillTimer(TIMER_FREE_ROTATE);
}

void CMorlaParaTip::OnTimer(unsigned id) {
    if (!m_picture) return;
    if (id == TIMER_MOVE) {
        // The limit is tested on each tick, so a held tool stops there by itself: from 198, two
        // more steps reach 200.
        if (m_bMoveLeft && *m_panX < kPanLimitX) m_picture->Pan(kPanStep, 0), ++*m_panX;
        if (m_bMoveRight && *m_panX > -kPanLimitX) m_picture->Pan(-kPanStep, 0), --*m_panX;
        if (m_bMoveUp && *m_panY < kPanLimitY) m_picture->Pan(0, kPanStep), ++*m_panY;
        if (m_bMoveDown && *m_panY > -kPanLimitY) m_picture->Pan(0, -kPanStep), --*m_panY;
    } else if (id == TIMER_FREE_ROTATE) {
        if (m_bRotateLeft) m_picture->SetOddAngle(true), m_picture->Rotate(1);
        if (m_bRotateRight) m_picture->SetOddAngle(true), m_picture->Rotate(-1);
    }
}

platform::LRESULT_T CMorlaParaTip::OnWindowMessage(std::uint32_t message, platform::WPARAM_T,
                                                   platform::LPARAM_T lParam) {
    if (message != platform::WM_NOTIFY) return 0;
    const auto* h = &platform::NotifyRecordOf(lParam);
    const unsigned from = platform::ControlId(h->hwndFrom);
    if (from == kToolBarId) OnToolNotify(h->code);
    else if (from == kSliderId && (h->code == ZBPN_CLICK || h->code == ZBPN_THUMBTRACK))
        OnSliderNotify(platform::NotifyRecordOf<ZB_PROGRESS_NOTIFY>(lParam).value);
    return 0;
}

bool CMorlaParaTip::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_toolBar && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease)) {
        const auto* me = static_cast<QMouseEvent*>(e);
        const bool right = me->button() == Qt::RightButton;
        if (me->button() == Qt::LeftButton || right) {
            // The event was sent to the tool bar, so its position is already in the coordinates
            // HitTest is given.
            if (e->type() == QEvent::MouseButtonPress) OnToolPress(m_toolBar->HitTest(me->position().toPoint()), right);
            else OnToolRelease(right);
        }
    }
    // The press is only observed here; the base filter lets it go on to the tool bar, which still
    // handles its own clicks.
    return QWidget::eventFilter(watched, e);
}

void CMorlaParaTip::resizeEvent(QResizeEvent*) {
    const QRect r = rect();
    if (!m_toolBar || r.isEmpty()) return;
    // In a 1000 x 32 strip the bar starts at 220 and is 30 high, which puts the slider at 562, 9.
    // This replaces the slider rectangle given in Create.
    const QRect bar(r.left() + r.width() / 2 - kToolBarWidth / 2, r.top() + 1, kToolBarWidth, r.height() - 2);
    m_toolBar->setGeometry(bar);
    m_toolBar->show();
    // The slider lies over its slot in the tool bar.
    m_slider->setGeometry(bar.left() + kSliderLeft, bar.top() + (bar.height() - kSliderHeight) / 2, kSliderWidth,
                          kSliderHeight);
    // Bar and slider are siblings, so the slider must be on top to be seen and to get the mouse.
    m_slider->raise();
}

void CMorlaParaTip::paintEvent(QPaintEvent*) {
    COLORREF back = 0x222222;
    if (m_loader) m_loader->GetColor(QStringLiteral("bottom_isack"), &back);
    QPainter p(this);
    QRegion outside(rect());
    if (m_toolBar) outside -= m_toolBar->geometry();
    // The tool bar's area is left out, so the strip's background is painted only around it.
    p.setClipRegion(outside);
    p.fillRect(rect(), platform::ColorRefToQColor(back));
}
