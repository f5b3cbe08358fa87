/*
 * Hosts camera, video, audio and still pictures in one view, with a drawing overlay above them.
 * Create fixes one of three modes that later methods branch on: without overlay, device view, or
 * board view. Two pictures can appear here, the view's own and a main picture shared with other
 * hosts, so most handlers first check that a picture's host is this view. Mouse input goes to both
 * pictures, while a press also reaches the overlay or freezes the live camera. The end of playback
 * and the first filling of the camera lists use state shared by all views.
 */
#include "QuendaWnd.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "Helpers.h"
#include "Program.h"
#include "Rahmen.h"
#include "SkinString.h"
#include "ZBImage.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"

namespace {

// Cleared by the first tick of the centre device view's timer.
bool s_bCameraListsPending = true;
std::function<void()> s_playEndHook;

constexpr COLORREF kStreamBack = 0x313131;
constexpr COLORREF kPromptColour = 0xEDA300;
// COLORREF holds red in the low byte and blue in the high one, so 0xFF0000 is pure blue, not red.
constexpr COLORREF kActivePaneFrame = 0xFF0000;

bool ShowsLiveCamera(const CCameraPicture& pic) {
    // A video file also has an open stream; the "Camera:" prefix of the source is what tells a
    // live device from it.
    return pic.IsStreamOpen() && !pic.IsAudioOnly() && pic.Instance() && pic.Source().startsWith(QLatin1String("Camera:"));
}

}  // namespace

bool CQuendaWnd::CameraListsPending() { return s_bCameraListsPending; }
void CQuendaWnd::ResetCameraListsPending() { s_bCameraListsPending = true; }
void CQuendaWnd::SetPlayEndHook(std::function<void()> hook) { s_playEndHook = std::move(hook); }

CQuendaWnd::CQuendaWnd(QWidget* parent)
    : platform::WindowMessageTarget<QWidget>(parent), m_timers([this](unsigned id) { OnTimer(id); }, this) {
    m_toolSettings.owner = this;
}

// Qt deletes child widgets with their parent, so the render window is unparented here, before the
// base destructor would take it along.
CQuendaWnd::~CQuendaWnd() {
    // The main camera picture outlives its hosts: it must not keep drawing into this view.
    if (m_mainPicture && m_mainPicture->Host() == this && m_mainPicture->RenderWnd())
        m_mainPicture->RenderWnd()->setParent(nullptr);
}

// The mode flags are stored first because ApplyToolSettings below reads them. When the overlay
// cannot be created the method returns false before the timer starts or the view is shown.
bool CQuendaWnd::Create(const QRect& rect, QWidget* parent, int id, bool mainView, bool noOverlay) {
    m_bMainView = mainView;
    m_bNoOverlay = noOverlay;
    m_parent = parent;
    setParent(parent);
    setObjectName(QStringLiteral("CQuendaWnd"));
    setProperty("id", id);
    setGeometry(rect);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    // Qt no longer clears the background with this attribute, so each branch of paintEvent has to
    // begin by filling the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!noOverlay) {
        if (!m_drawWnd.CreateOverlay(this, true, mainView, false)) return false;
        m_drawWnd.SetHost(this);
        if (Program()) m_drawWnd.SetSkinLoader(Program()->SkinLoader());
        // The overlay covers the view, so a drag over a board meets the overlay first.
        if (!mainView) m_drawWnd.setAcceptDrops(true);
        m_toolSettings.activeDrawWnd = &m_drawWnd;
    }
    setCursor(Qt::ArrowCursor);
    ApplyToolSettings();
    if (mainView) m_timers.SetTimer(TIMER_CAMERA_LISTS, 400);
    else setAcceptDrops(true);
    show();
    return true;
}

void CQuendaWnd::ApplyToolSettings() {
    if (m_bNoOverlay) return;
    // Stored before the settings are handed to the overlay. A board view hands over none of its
    // own here and only updates its mouse hook.
    m_toolSettings.style = m_sharedStyle;
    if (m_bMainView) m_drawWnd.SetToolSettings(&m_toolSettings, false);
    else m_drawWnd.UpdateMouseHook();
    m_drawWnd.update();
}

void CQuendaWnd::ShowOverlay(bool show) {
    if (m_bNoOverlay) return;
    if (show) {
        RepositionOverlay();
        m_drawWnd.show();
        m_drawWnd.raise();
        if (m_bMainView) m_drawWnd.SetToolSettings(&m_toolSettings, true);
        else m_drawWnd.UpdateMouseHook();
    } else {
        m_drawWnd.hide();
    }
}

int CQuendaWnd::RepositionOverlay() {
    if (m_bNoOverlay || rect().isEmpty()) return 0;
    m_drawWnd.setGeometry(rect());
    // A render window added to this view later would otherwise lie above the overlay and hide the
    // strokes.
    m_drawWnd.raise();
    return 1;
}

bool CQuendaWnd::HostsMainStream() const { return m_mainPicture && m_mainPicture->IsPlayingIn(const_cast<CQuendaWnd*>(this)); }

bool CQuendaWnd::ShowsPrompt() const { return m_bMainView && !HostsMainStream(); }

// False means the wheel was not used here, and wheelEvent then ignores the event so that Qt offers
// it to the parent.
bool CQuendaWnd::FilterMouseWheel(int delta) {
    if (m_bNoOverlay || !m_mainPicture || m_mainPicture->Host() != this || !m_mainPicture->IsShowing()) return false;
    // The step depends on the sign of delta, not its size, and multiplies: from 1.0, one step up
    // gives 1.01 and one back down gives 0.9999.
    m_mainPicture->SetZoom(m_mainPicture->GetZoom() * (delta > 0 ? 1.01f : 0.99f));
    return true;
}

void CQuendaWnd::OpenMediaFile(const QString& path) {
    if (IsVideoFile(path)) {
        // A video is not opened while the view's own picture is hosted elsewhere. The flag set
        // next stays until OnPlayEnd clears it.
        if (m_picture.Host() && m_picture.Host() != this) return;
        m_picture.m_bMediaShown = true;
        m_picture.Open(path, false, this);
    } else if (IsPictureFile(path)) {
        m_picture.m_bMediaShown = true;
        m_picture.ShowImage(path, this);
    } else if (IsAudioFile(path)) {
        m_picture.m_bMediaShown = true;
        m_picture.OpenAudio(path, this);
    }
}

void CQuendaWnd::DrawPictureFrame(QPainter& dc, int paneIndex, const QRect& client) {
    DrawRahmenBorder(dc, Program() ? Program()->CurrentFrame() : nullptr, paneIndex, client,
                     RahmenLayoutOfBoard(m_nBoardLayout));
}

// The main picture wins when both are showing here; null when neither is.
CCameraPicture* CQuendaWnd::ShownPicture() {
    if (m_mainPicture && m_mainPicture->Host() == this && m_mainPicture->IsShowing()) return m_mainPicture;
    return m_picture.Host() == this && m_picture.IsShowing() ? &m_picture : nullptr;
}

void CQuendaWnd::OnOverlayPress() {
    // A press freezes the live picture so strokes stay on the page they were drawn on; the next one lets it run.
    CCameraPicture* pic = ShownPicture();
    if (pic && ShowsLiveCamera(*pic)) pic->PauseAndSeek(true, false, -1);
}

// Closes a still or a live camera only. An open video or audio file is left alone and gives false,
// as does an empty view.
bool CQuendaWnd::CloseShownPicture() {
    CCameraPicture* pic = ShownPicture();
    const bool still = pic && !pic->IsStreamOpen();
    if (!pic || !(still || ShowsLiveCamera(*pic))) return false;
    pic->CloseSource(true);
    return true;
}

void CQuendaWnd::OpenDroppedFiles(const QStringList& files) {
    if (files.isEmpty()) return;
    // Only the first file of a drop is opened; the others are ignored.
    OpenMediaFile(files.first());
    if (m_dropNotice) m_dropNotice();
}

void CQuendaWnd::OnPlayEnd() {
    if (s_playEndHook) s_playEndHook();
    if (m_parent) platform::SendWindowMessage(m_parent, WM_PLAY_END);
    // Cleared last, so the hook and the parent still find the flag set while they handle the end.
    m_picture.m_bMediaShown = false;
}

void CQuendaWnd::OnTimer(unsigned id) {
    if (id != TIMER_CAMERA_LISTS) return;
    // Killed at once, which makes the repeating timer a single tick. The pending flag is shared,
    // so after one visible view has filled the lists, others skip it until the flag is reset.
    m_timers.KillTimer(TIMER_CAMERA_LISTS);
    if (s_bCameraListsPending && isVisible()) {
        s_bCameraListsPending = false;
        if (m_cameraListFill) m_cameraListFill();
    }
}

platform::LRESULT_T CQuendaWnd::OnWindowMessage(std::uint32_t message, platform::WPARAM_T, platform::LPARAM_T) {
    if (message == WM_PLAY_END) {
        OnPlayEnd();
    } else if (message == WM_VIDEO_SIZE_CHANGED) {
        for (CCameraPicture* pic : {&m_picture, m_mainPicture}) {
            if (!pic || pic->Host() != this || !pic->IsStreamOpen()) continue;
            int w = 0, h = 0;
            // The layout is redone even when the size query fails, then with the size known
            // before.
            if (Tarquo_GetVideoFileSize(pic->Instance(), &w, &h, -1) == 0) pic->SetSourceSize(w, h);
            pic->UpdateLayout(this);
        }
    }
    return 0;
}

void CQuendaWnd::paintEvent(QPaintEvent*) {
    if (!isVisible()) return;
    // Straight into the window's own back buffer: a picture of the view's size of its own cost a
    // fresh allocation and a second full copy at every paint. The pen and font an image painter
    // starts with, so the picture looks as it did.
    QPainter p(this);
    p.setPen(QPen());
    p.setFont(QFont());
    if (m_bNoOverlay) {
        p.fillRect(rect(), Qt::black);
        m_picture.DrawStillImage(p);
    } else if (!m_bMainView) {
        const RECT rc = platform::QRectToRect<RECT>(rect());
        p.fillRect(rect(), Qt::white);
        m_drawWnd.DrawBackground(p, &rc);
        m_picture.DrawStillImage(p);
        const DrawToolSettings* shared = m_drawWnd.ToolSettings();
        if (m_nBoardLayout != 0 && shared && shared->activeDrawWnd == &m_drawWnd) {
            p.setPen(QPen(platform::ColorRefToQColor(kActivePaneFrame), 2));
            p.setBrush(Qt::NoBrush);
            // The pen is 2 wide and centred on its path, so the inset of 1 keeps it inside: in a
            // 200 by 100 view the path runs from 1 to 199 across and the line covers 0 to 2 and
            // 198 to 200.
            p.drawRect(QRect(rect().topLeft() + QPoint(1, 1), rect().size() - QSize(2, 2)));
        }
    } else if (HostsMainStream()) {
        p.fillRect(rect(), platform::ColorRefToQColor(kStreamBack));
    } else {
        p.fillRect(rect(), Qt::white);
        ZBSkinLoader* loader = Program() ? Program()->SkinLoader() : nullptr;
        std::shared_ptr<_ZB_IMAGEEX> logo;
        if (loader && loader->GetImage(QStringLiteral("img_korvan"), &logo) && logo && logo->picture) {
            const QRect src = logo->source.ToQRect();
            // Centred across, with its lower edge 30 above the middle to clear the prompt: at
            // height 600 a logo 100 high starts at 170 and ends at 270.
            p.drawImage(QPoint((width() - src.width()) / 2, height() / 2 - 30 - src.height()),
                        logo->picture->Image(), src);
        }
        std::shared_ptr<QFont> skinFont;
        QFont font;
        // A copy, so the size and weight set below do not alter the font the skin shares.
        if (loader && loader->GetFont(QStringLiteral("font_default"), &skinFont) && skinFont) font = *skinFont;
        font.setPixelSize(20);
        font.setBold(true);
        p.setFont(font);
        p.setPen(platform::ColorRefToQColor(kPromptColour));
        const QString text = GetSkinString(QStringLiteral("str_msg_selmorlayi"));
        p.drawText(rect(), Qt::AlignCenter, p.fontMetrics().elidedText(text, Qt::ElideRight, width()));
    }
}

void CQuendaWnd::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (rect().isEmpty()) return;
    if (m_mainPicture) m_mainPicture->UpdateLayout(this);
    m_picture.UpdateLayout(this);
}

void CQuendaWnd::mouseMoveEvent(QMouseEvent* e) {
    if (m_bNoOverlay) return;
    const unsigned flags = (e->buttons() & Qt::LeftButton) ? MK_LBUTTON_FLAG : 0;
    const QPoint screen = e->globalPosition().toPoint();
    if (m_mainPicture) m_mainPicture->OnMouseMove(flags, this, e->pos(), screen);
    m_picture.OnMouseMove(flags, this, e->pos(), screen);
}

void CQuendaWnd::mousePressEvent(QMouseEvent* e) {
    if (m_bNoOverlay || e->button() != Qt::LeftButton) return;
    const QPoint screen = e->globalPosition().toPoint();
    // Comes before the pictures get the press, so a live camera is told to freeze first.
    OnViewPress(e->pos());
    m_picture.OnLButtonDown(MK_LBUTTON_FLAG, this, e->pos(), screen);
    if (m_mainPicture) m_mainPicture->OnLButtonDown(MK_LBUTTON_FLAG, this, e->pos(), screen);
}

// CPlayCtrlWnd calls this too, for presses on its picture, after passing them to its owner.
// Forwarding to the pictures from here would deliver such a press twice.
void CQuendaWnd::OnViewPress(QPoint point) {
    if (m_bNoOverlay) return;
    // The device view's overlay draws only with a tool; a press without one still freezes the camera.
    if (m_bMainView) OnOverlayPress();
    else m_drawWnd.OnLButtonDown(MK_LBUTTON_FLAG, point);
}

void CQuendaWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (m_bNoOverlay || e->button() != Qt::LeftButton) return;
    setFocus();
    const QPoint screen = e->globalPosition().toPoint();
    m_picture.OnLButtonUp(0, this, e->pos(), screen);
    if (m_mainPicture) m_mainPicture->OnLButtonUp(0, this, e->pos(), screen);
}

// Left empty on purpose: QWidget's own version calls mousePressEvent, and the second click would
// count as another press and undo the freeze of the first.
void CQuendaWnd::mouseDoubleClickEvent(QMouseEvent*) {}

void CQuendaWnd::wheelEvent(QWheelEvent* e) {
    if (!FilterMouseWheel(e->angleDelta().y())) e->ignore();
}

void CQuendaWnd::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CQuendaWnd::dropEvent(QDropEvent* e) {
    QStringList files;
    // Web links pass dragEnterEvent but are dropped here; with no local file left,
    // OpenDroppedFiles returns without opening or notifying.
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    OpenDroppedFiles(files);
    e->acceptProposedAction();
}
