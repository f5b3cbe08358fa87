/*
 * Plays a camera in a floating window that can be dragged, resized, rotated or spread over its
 * owner, and takes snapshots. OpenCamera leaves the opening to a worker thread, which fills
 * m_opened and posts WM_HEAD_CAMERA_OPENED; OnOpened then joins it and shows, replaces or closes
 * the stream. Meanwhile the worker owns the player, so new requests wait in m_pendingName and
 * m_bCloseAfterOpen. The placement rules are free functions without state, fed by Reposition and
 * the mouse handlers. Create comes first, since it makes the picture the player draws into.
 */
#include "HeadWnd.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "CameraPicture.h"
#include "DlgExportEnd.h"
#include "Helpers.h"
#include "PlayCtrlWnd.h"
#include "Program.h"
#include "SkinString.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"

namespace {

// COLORREF keeps red in its low byte, so 0xE9A100 is red 0, green 161, blue 233.
constexpr COLORREF kFrameColour = 0xE9A100;
constexpr COLORREF kBackColour = 0x313131;
constexpr COLORREF kTextColour = 0xF3A100;
constexpr int kZoneBand = 20;
constexpr int kMinSide = 100;

bool QuarterTurned(int rotation) { return rotation == 90 || rotation == 270; }

}  // namespace

// OnOpened and Capture compare whole source strings to tell cameras apart, so a source built in
// another format would count as another camera.
QString HeadCameraSource(const QString& deviceName) {
    return QStringLiteral("Camera:") + deviceName + QStringLiteral(":640x480");
}

// A rectangle the user has dragged wins over the camera's shape. Otherwise the picture is fitted
// into 200 x 200 and 2 is added to each side: 640 x 480 scales by 0.3125 to 200 x 150 and gives
// 202 x 152, or 152 x 202 after a quarter turn. An unknown side counts as 200.
QSize HeadWindowSize(int width, int height, int rotation, const QRect& floating) {
    if (!floating.isEmpty()) return floating.size();
    double w = width > 0 ? width : 200, h = height > 0 ? height : 200;
    if (QuarterTurned(rotation)) std::swap(w, h);
    const double scale = std::min(200.0 / w, 200.0 / h);
    return {int(w * scale) + 2, int(h * scale) + 2};
}

QRect HeadWindowRect(QPoint ownerTopLeft, QPoint offset, QSize size, QSize screen) {
    int x = ownerTopLeft.x() + offset.x(), y = ownerTopLeft.y() + offset.y();
    if (x <= 0) x = 0;
    if (y <= 0) y = 0;
    // The right and bottom limits come last and win: a window wider than the screen gets a
    // negative x. With a width of 202 on a 1920 screen, x = 1800 becomes 1718. An invalid screen
    // size skips these limits.
    if (screen.isValid()) {
        if (x + size.width() > screen.width()) x = screen.width() - size.width();
        if (y + size.height() > screen.height()) y = screen.height() - size.height();
    }
    return {QPoint(x, y), size};
}

// Returns 0 to 3 for the right, left, top and bottom edge, 4 to 7 for the corners, and -1 for the
// inside, which moves the window. In a 202 x 152 window the point (195, 10) lies in the right and
// top bands, hence zone 6.
int HeadDragZone(QSize window, QPoint p) {
    const int w = window.width(), h = window.height(), b = kZoneBand;
    const bool left = p.x() < b, right = p.x() >= w - b, top = p.y() < b, bottom = p.y() >= h - b;
    const bool middleY = !top && !bottom, middleX = !left && !right;
    if (right && middleY) return 0;
    if (left && middleY) return 1;
    if (top && middleX) return 2;
    if (bottom && middleX) return 3;
    if (top && left) return 4;
    if (bottom && left) return 5;
    if (top && right) return 6;
    if (bottom && right) return 7;
    return -1;
}

// dx and dy count from the press, and start is the rectangle at the press, so rounding or limits
// met on the way don't add up. The opposite edge stays put: with l = 100, r = 302 and dx = -150
// the right edge stops at 200, which keeps the 100 pixel minimum. The screen limit is applied last
// and wins over that minimum.
QRect HeadDragRect(const QRect& start, int zone, int dx, int dy, QSize screen) {
    // Edges as the window system keeps them: right and bottom just outside.
    int l = start.left(), t = start.top(), r = start.left() + start.width(), b = start.top() + start.height();
    const int sw = screen.width(), sh = screen.height();
    auto moveRight = [&] { r = std::min(std::max(r + dx, l + kMinSide), sw); };
    auto moveLeft = [&] { l = std::max(std::min(l + dx, r - kMinSide), 0); };
    auto moveTop = [&] { t = std::max(std::min(t + dy, b - kMinSide), 0); };
    auto moveBottom = [&] { b = std::min(std::max(b + dy, t + kMinSide), sh); };
    switch (zone) {
    case 0: moveRight(); break;
    case 1: moveLeft(); break;
    case 2: moveTop(); break;
    case 3: moveBottom(); break;
    case 4: moveTop(), moveLeft(); break;
    case 5: moveBottom(), moveLeft(); break;
    case 6: moveTop(), moveRight(); break;
    case 7: moveBottom(), moveRight(); break;
    // A move keeps the size. A window larger than the screen ends at 0, not at a negative
    // position.
    default: {
        const int w = r - l, h = b - t;
        l = std::max(l + dx, 0);
        t = std::max(t + dy, 0);
        if (l + w > sw) l = std::max(sw - w, 0);
        if (t + h > sh) t = std::max(sh - h, 0);
        r = l + w;
        b = t + h;
    }
    }
    return {l, t, r - l, b - t};
}

// The timer only repaints; ShownText works out the seconds afresh from m_openStart.
CHeadWnd::CHeadWnd() : m_timers([this](unsigned id) { if (id == TIMER_STARTING) update(); }, this) {}

CHeadWnd::~CHeadWnd() {
    // Set first, so that CloseCamera leaves out layout and repainting. The join follows because
    // the worker writes to this object and may have made the instance that is freed below.
    m_bDestroying = true;
    JoinWorker();
    CloseCamera();
    // CloseCamera returns early while an open is still marked as running, so the player is stopped
    // and freed here whatever it did. The picture goes last, because the player draws into it.
    if (m_instance) {
        Tarquo_Stop(m_instance);
        Tarquo_FreeInstance(m_instance);
    }
    delete m_picture.data();
}

bool CHeadWnd::Create(QWidget* owner) {
    m_owner = owner;
    setParent(owner, Qt::Tool | Qt::FramelessWindowHint);
    setObjectName(QStringLiteral("CHeadWnd"));
    // Qt doesn't clear the background with this attribute, so paintEvent has to fill the whole
    // window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events come only with a button held, and the cursor would not change
    // over the edges.
    setMouseTracking(true);
    m_picture = new CPlayCtrlWnd(this, nullptr);
    m_picture->setObjectName(QStringLiteral("HeadPicture"));
    m_picture->setProperty("id", int(IDC_PICTURE));
    // The window, not the picture, takes the drags.
    m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bStreamOpen = false;
    LayoutPicture();
    // An empty rectangle lets HeadWindowSize follow the camera until the user drags the window.
    m_floating = QRect();
    if (const QScreen* s = QGuiApplication::primaryScreen()) m_screen = s->geometry().size();
    setCursor(Qt::OpenHandCursor);
    // A window of its own: it follows the main window when that moves.
    if (owner) owner->window()->installEventFilter(this);
    return true;
}

// m_offset stays the same, so the window keeps its distance from the owner. The event is passed on
// in any case.
bool CHeadWnd::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Move && isVisible() && m_owner && watched == m_owner->window()) Reposition(m_bFullView);
    return QWidget::eventFilter(watched, e);
}

// The join makes the worker's writes to m_opened visible here, so the result needs no lock. A
// second call finds nothing joinable and leaves the members alone.
void CHeadWnd::JoinWorker() {
    if (!m_worker.joinable()) return;
    m_worker.join();
    m_instance = m_opened.instance;
    m_file = m_opened.file;
    m_nWidth = m_opened.width;
    m_nHeight = m_opened.height;
}

// True means that the request was accepted; success or failure is known only in OnOpened. Asking
// again during an open replaces the waiting name, cancels a waiting close and restarts the seconds
// shown.
bool CHeadWnd::OpenCamera(const QString& deviceName) {
    m_openStart = QDateTime::currentDateTime();
    if (Opening()) {
        // The running open finishes first; the latest name is opened after it.
        m_pendingName = deviceName;
        m_bCloseAfterOpen = false;
        return true;
    }
    // Assigning to a std::thread that is still joinable ends the program, so the previous one is
    // joined before m_worker is set again.
    JoinWorker();
    m_openState = OPENING;
    m_bCloseAfterOpen = false;
    m_pendingName.clear();
    m_statusText.clear();
    m_timers.SetTimer(TIMER_STARTING, 1000);
    // The old stream stops before the worker reuses the same instance. The flag is cleared first,
    // so that LayoutPicture takes the picture away and the status text shows.
    if (m_bStreamOpen) {
        m_bStreamOpen = false;
        Tarquo_Stop(m_instance);
        LayoutPicture();
    }
    m_nRotation = 0;
    m_strSource = HeadCameraSource(deviceName);
    // The worker gets what it needs of the window now; it only posts back.
    const TarquoWindow target = m_picture ? m_picture->Handle() : 0;
    m_worker = std::thread(
        [this, target, inst = m_instance, source = WideToUtf8(m_strSource)] { OpenWorker(target, inst, source); });
    update();
    return true;
}

// Runs on the worker thread and leaves its result in m_opened alone. The player is made on the
// first open and reused later; one whose setup fails is freed and reported as null, so the next
// open makes a new one.
void CHeadWnd::OpenWorker(TarquoWindow target, TarquoInstance instance, const std::string& source) {
    OpenResult r;
    bool ok = true;
    if (!instance) {
        ok = Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &instance) == 0;
        if (ok && (Tarquo_SetPlayWnd(instance, target) != 0 ||
                   Tarquo_RegisterPlayEndCallBack(instance, &PlayEndProc, this, nullptr) != 0)) {
            Tarquo_FreeInstance(instance);
            ok = false;
        }
        if (!ok) instance = nullptr;
    }
    r.instance = instance;
    if (ok) {
        Tarquo_RemoveAllVideoFile(instance);
        // The chain stops at the first failure. A file added before a later step failed is still
        // reported in r, so CloseCamera can remove it.
        ok = Tarquo_AddVideoFile(instance, source.c_str(), &r.file, true, false, true) == 0 &&
             Tarquo_GetVideoFileResolution(instance, r.file, &r.width, &r.height) == 0 &&
             Tarquo_Run(instance, r.file, true, 0, false, true) == 0;
    }
    // The result must be stored before the message is posted, since OnOpened reads it on receipt.
    m_opened = r;
    platform::PostWindowMessage(this, WM_HEAD_CAMERA_OPENED, ok ? 1 : 0, 0);
}

void CHeadWnd::OnOpened(bool ok) {
    JoinWorker();
    // The values as they are now: the user may have changed them during the opening.
    if (ok) ApplyPictureSettings();
    m_timers.KillTimer(TIMER_STARTING);
    // Leaves the opening state before the waiting name is looked at; otherwise OpenCamera below
    // would only queue that name again.
    m_openState = CLOSED;
    if (!m_pendingName.isEmpty()) {
        const QString name = m_pendingName;
        m_pendingName.clear();
        // A waiting name equal to the camera just opened needs no second open and goes on with
        // this result.
        if (HeadCameraSource(name) != m_strSource) {
            if (ok) m_bStreamOpen = true;  // so that the next open stops it
            OpenCamera(name);
            return;
        }
    }
    if (!ok) {
        m_statusText = GetSkinString(QStringLiteral("str_msg_play_failed"));
        m_openState = CLOSED;
        update();
        return;
    }
    m_openState = OPEN;
    if (isVisible() && !m_bCloseAfterOpen) {
        // Reposition uses the resolution JoinWorker has just taken over, so the picture is laid
        // out afterwards, in the final window.
        Reposition(m_bFullView);
        m_bStreamOpen = true;
        LayoutPicture();
    } else {
        // Set although the stream is unwanted, because CloseCamera stops the player only when this
        // flag is set.
        m_bStreamOpen = true;
        CloseCamera();
    }
    m_bCloseAfterOpen = false;
}

// Stops the stream and removes its file but keeps m_instance, which the next open reuses. Repeated
// calls do no harm, as the flag and m_file are cleared on the way.
bool CHeadWnd::CloseCamera() {
    if (Opening()) {
        // The worker owns the player until it reports; the open ends in a close.
        m_bCloseAfterOpen = true;
        m_pendingName.clear();
        return true;
    }
    if (m_bStreamOpen) {
        m_bStreamOpen = false;
        if (!m_bDestroying) LayoutPicture();
        Tarquo_Stop(m_instance);
    }
    if (m_instance && m_file) {
        Tarquo_RemoveVideoFile(m_instance, m_file);
        m_file = nullptr;
    }
    m_openState = CLOSED;
    if (!m_bDestroying) update();
    return true;
}

void CHeadWnd::PauseStream(bool pause) {
    if (!m_bStreamOpen || !m_instance) return;
    Tarquo_Pause(m_instance, pause);
    if (pause) Tarquo_Refresh(m_instance);
}

// Full view covers the owner's client area exactly; otherwise the window sits at m_offset from the
// owner's top left corner, held on the screen. Without an owner only the mode is stored.
void CHeadWnd::Reposition(bool fullView) {
    m_bFullView = fullView;
    if (!m_owner) return;
    const QPoint ownerTopLeft = m_owner->mapToGlobal(QPoint(0, 0));
    if (fullView) {
        setGeometry(QRect(ownerTopLeft, m_owner->size()));
    } else {
        const QSize size = HeadWindowSize(m_nWidth, m_nHeight, m_nRotation, m_floating);
        setGeometry(HeadWindowRect(ownerTopLeft, m_offset, size, m_screen));
    }
    // Above every other window of the program (not above other programs), so it is seen and recorded.
    if (isVisible()) raise();
    update();
}

// Changes the flags only, not the geometry. The second flag makes ReturnToFullView restore full
// view just when it was left here.
void CHeadWnd::LeaveFullViewForDesktop() {
    if (!m_bFullView) return;
    m_bFullView = false;
    m_bBackToFullView = true;
}

void CHeadWnd::ReturnToFullView() {
    if (!m_bBackToFullView) return;
    m_bBackToFullView = false;
    Reposition(true);
}

// Steps through 0, 90, 180 and 270 and back to 0. In full view the window keeps its size, so only
// the picture is fitted anew; a floating window swaps its sides unless the user has dragged it,
// because m_floating then fixes the size.
void CHeadWnd::Rotate90() {
    if (!m_bStreamOpen) return;
    m_nRotation = (m_nRotation + 90) % 360;
    if (m_bFullView) LayoutPicture();
    else Reposition(false);
    Tarquo_SetRotateAngle(m_instance, m_nRotation, 0);
}

// The value is clamped, so 150 becomes 100, and kept even without a stream; OnOpened hands it to
// the player through ApplyPictureSettings. Contrast and saturation work the same way.
void CHeadWnd::SetBrightness(int value) {
    m_nBrightness = std::clamp(value, -100, 100);
    if (m_bStreamOpen) Tarquo_SetBrightness(m_instance, m_nBrightness);
}

void CHeadWnd::SetContrast(int value) {
    m_nContrast = std::clamp(value, -100, 100);
    if (m_bStreamOpen) Tarquo_SetContrast(m_instance, m_nContrast);
}

void CHeadWnd::SetSaturation(int value) {
    m_nSaturation = std::clamp(value, -100, 100);
    if (m_bStreamOpen) Tarquo_SetSaturation(m_instance, m_nSaturation);
}

void CHeadWnd::ApplyPictureSettings() {
    if (!m_instance) return;
    Tarquo_SetVideoEffect(m_instance, 0);
    Tarquo_SetBrightness(m_instance, m_nBrightness);
    Tarquo_SetSaturation(m_instance, m_nSaturation);
    Tarquo_SetContrast(m_instance, m_nContrast);
}

void CHeadWnd::ReportError(const QString& key) {
    // The sink receives the bare key, while the program's error box receives the skin text for it.
    if (m_errorSink) m_errorSink(key);
    else if (Program()) Program()->ShowError(GetSkinString(key));
}

// Returns true once the picture is saved, and false after the failure has been reported. An empty
// source means the camera now playing. If camera A plays and B is asked for, the second branch is
// taken and A plays on.
bool CHeadWnd::Capture(const QString& source, QString& savedPath) {
    QString error;
    SettingsError settings;
    if (!Opening() && (!m_bStreamOpen || source.isEmpty() || source == m_strSource)) {
        // The stream shows the camera asked for, or nothing plays: the window's own player.
        error = TakeCameraSnapshot(m_instance, m_bStreamOpen, m_picture ? m_picture->Handle() : 0, source,
                                   m_snapshotFolder, m_clock(), &savedPath, &settings);
    } else {
        // The worker owns the player while it opens, and a stream of another camera stays as it
        // is: a temporary player takes the shot, drawing into a target of its own.
        CPlayCtrlWnd target(this, nullptr);
        target.hide();
        error = TakeCameraSnapshot(nullptr, false, target.Handle(), source, m_snapshotFolder, m_clock(), &savedPath,
                                   &settings);
    }
    // Checked before the general error, so a failure that sets both is reported once.
    if (settings.Failed()) {
        // The settings box names the cause.
        if (m_errorSink) m_errorSink(settings.Text());
        else if (Program()) Program()->ShowError(settings.Text());
        return false;
    }
    if (!error.isEmpty()) {
        ReportError(error);
        return false;
    }
    if (m_bShowResult) {
        // A hidden head window (never shown, or switched off) would put the dialog at its
        // forgotten place: the main window takes it then.
        QWidget* parent = isVisible() || !m_owner ? window() : m_owner->window();
        CDlgExportEnd dlg(Program() ? Program()->SkinLoader() : nullptr, savedPath, parent);
        dlg.DoModal();
    }
    return true;
}

QString CHeadWnd::ShownText() const {
    if (Opening()) {
        const qint64 seconds = m_openStart.secsTo(QDateTime::currentDateTime());
        // The skin string serves as a printf format and must take exactly one int, the seconds
        // since the last request.
        return QString::asprintf(qPrintable(GetSkinString(QStringLiteral("str_msg_starting"))), int(seconds));
    }
    return m_statusText;
}

void CHeadWnd::LayoutPicture() {
    if (!m_picture || rect().isEmpty()) return;
    if (!m_bStreamOpen) {
        // Without a stream the picture shrinks to nothing, so it doesn't cover the text drawn by
        // paintEvent.
        m_picture->setGeometry(-1, -1, 0, 0);
        return;
    }
    if (!m_bFullView) {
        // Two pixels stay free on each side: the frame line and one of background. A 202 x 152
        // window leaves 198 x 148.
        m_picture->setGeometry(rect().adjusted(2, 2, -2, -2));
        return;
    }
    int w = m_nWidth, h = m_nHeight;
    if (QuarterTurned(m_nRotation)) std::swap(w, h);
    if (w <= 0 || h <= 0) {
        m_picture->setGeometry(rect());
        return;
    }
    // Keeps the proportions and centres the picture: 640 x 480 in a 1280 x 720 window becomes 960
    // x 720 at x = 160.
    const QSize fitted = QSize(w, h).scaled(size(), Qt::KeepAspectRatio);
    m_picture->setGeometry(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted));
}

// Called by the player with the window registered in OpenWorker. It only posts, so the state
// changes in OnWindowMessage, on the window's own thread.
void CHeadWnd::PlayEndProc(TarquoInstance, int, void* user, void*) {
    auto* self = static_cast<CHeadWnd*>(user);
    if (self) platform::PostWindowMessage(self, WM_PLAY_END);
}

platform::LRESULT_T CHeadWnd::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T) {
    switch (message) {
    case WM_HEAD_CAMERA_OPENED: OnOpened(wParam != 0); return 1;
    case WM_PLAY_END:
        if (Opening()) return 1;  // the end of the stream the running open replaces
        // The instance and m_file are kept; a later CloseCamera removes the file without stopping
        // the player again.
        m_openState = CLOSED;
        m_bStreamOpen = false;
        if (!m_bDestroying) LayoutPicture();
        return 1;
    default: return 0;
    }
}

void CHeadWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    QRect inner = r;
    if (m_bFullView) {
        p.fillRect(r, platform::ColorRefToQColor(kBackColour));
    } else {
        p.fillRect(r, platform::ColorRefToQColor(kFrameColour));
        inner = r.adjusted(1, 1, -1, -1);
        p.fillRect(inner, platform::ColorRefToQColor(kBackColour));
    }
    const QString text = ShownText();
    if (text.isEmpty()) return;
    QFont font;
    std::shared_ptr<QFont> skinFont;
    if (Program() && Program()->SkinLoader() && Program()->SkinLoader()->GetFont(QStringLiteral("font_default"), &skinFont) && skinFont)
        font = *skinFont;
    // Set after the skin font is copied, so size and weight hold whichever font is used, and the
    // shared font stays unchanged.
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    p.setFont(font);
    p.setPen(platform::ColorRefToQColor(kTextColour));
    // One centred line; what does not fit ends in an ellipsis.
    p.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, p.fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
}

void CHeadWnd::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (m_picture) LayoutPicture();
    else update();
}

void CHeadWnd::UpdateCursor(QPoint local, bool dragging) {
    // The open hand at rest, the closed hand while the window moves.
    Qt::CursorShape shape = Qt::OpenHandCursor;
    // During a drag the zone from the press counts, even when the pointer leaves the edge because
    // a limit stopped it. In full view -2 matches no zone and leaves the open hand.
    const int zone = dragging ? m_nZone : (m_bFullView ? -2 : HeadDragZone(size(), local));
    if (Opening()) shape = Qt::BusyCursor;
    else if (zone == 0 || zone == 1) shape = Qt::SizeHorCursor;
    else if (zone == 2 || zone == 3) shape = Qt::SizeVerCursor;
    else if (zone == 4 || zone == 7) shape = Qt::SizeFDiagCursor;
    else if (zone == 5 || zone == 6) shape = Qt::SizeBDiagCursor;
    else if (zone == -1 && dragging) shape = Qt::ClosedHandCursor;
    if (cursor().shape() != shape) setCursor(shape);
}

void CHeadWnd::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || Opening() || m_bFullView) return;
    grabMouse();
    m_bDragging = true;
    // Screen coordinates are used because the window moves under the pointer, which would shift
    // local ones.
    m_pressPoint = e->globalPosition().toPoint();
    m_pressRect = geometry();
    m_nZone = HeadDragZone(size(), e->position().toPoint());
}

void CHeadWnd::mouseMoveEvent(QMouseEvent* e) {
    const bool held = m_bDragging && (e->buttons() & Qt::LeftButton);
    UpdateCursor(e->position().toPoint(), held);
    if (!held || Opening() || m_bFullView) return;
    const QPoint d = e->globalPosition().toPoint() - m_pressPoint;
    const QRect r = HeadDragRect(m_pressRect, m_nZone, d.x(), d.y(), m_screen);
    // Stored relative to the owner, so Reposition finds the place again: an owner at (100, 50) and
    // a window at (500, 300) give (400, 250).
    if (m_owner) m_offset = r.topLeft() - m_owner->mapToGlobal(QPoint(0, 0));
    setGeometry(r);
    // Even a plain move fixes the size from here on, so another camera or a rotation no longer
    // reshapes the window.
    m_floating = r;
}

void CHeadWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Only a press that began a drag grabbed the mouse. The grab is released even if an open has
    // started since.
    if (m_bDragging) releaseMouse();
    m_bDragging = false;
    m_nZone = -1;
    UpdateCursor(e->position().toPoint(), false);
}

// QWidget would pass a double click to mousePressEvent and start a drag; the empty body prevents
// that.
void CHeadWnd::mouseDoubleClickEvent(QMouseEvent*) {}
void CHeadWnd::wheelEvent(QWheelEvent*) {}
void CHeadWnd::keyPressEvent(QKeyEvent*) {}
