/*
 * Shows one source at a time inside a host widget: a camera, a file, sound alone or the editor's
 * timeline through the Tarquo engine, or a still picture that it paints itself. Opening stops the
 * old stream, makes sure of the engine instance, runs the source and then lays it out. Layout in
 * fit mode runs from UpdateLayout through SetViewRect and SetZoom to PlacePicture, which places
 * the render window from the rotated corners. Engine callbacks queue their window work for the UI
 * thread, and seeks run on a worker that shares m_nPendingSeek with it.
 */
#include "CameraPicture.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "DlgExportEnd.h"
#include "Helpers.h"
#include "MorlaParaTip.h"
#include "PlayCtrlWnd.h"
#include "QuendaWnd.h"
#include "Program.h"
#include "SkinString.h"
#include "Settings.h"
#include "TimelineRender.h"
#include "platform/qt/WindowMessage.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr COLORREF kRenderBack = 0x313131;

// Cuts towards zero after three decimals, which turns noise such as the cosine of 90 degrees
// (about 6e-17) into 0. A value just under a whole number loses up to 0.001, so pixel positions
// are rounded afterwards with RoundAway.
double Trunc3(double v) { return std::trunc(v * 1000.0) / 1000.0; }
int RoundAway(double v) { return int(std::lround(v)); }

// Frees an engine buffer when it goes out of scope.
struct EngineBuf {
    uint8_t* p = nullptr;
    ~EngineBuf() { Tarquo_FreeBuf(p); }
};

}  // namespace

// Positive angles turn counter-clockwise on the screen: y is flipped on the way in and again on
// the way out, as the formula expects it to grow upwards. Turning (10, 0) by 90 degrees about (0,
// 0) gives (0, -10), straight above the centre.
QPointF RotatePoint(QPointF p, QPointF centre, double degrees) {
    const double a = degrees * kPi / 180.0;
    const double dx = p.x() - centre.x(), dy = centre.y() - p.y();
    const double rx = dx * std::cos(a) - dy * std::sin(a);
    const double ry = dx * std::sin(a) + dy * std::cos(a);
    return {Trunc3(centre.x() + rx), Trunc3(centre.y() - ry)};
}

double DistancePointToLine(QPointF p, QPointF a, QPointF b) {
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double len = std::hypot(dx, dy);
    // Two equal points make no line, so the distance to that point is returned instead of dividing
    // by zero.
    if (len == 0) return Trunc3(std::hypot(p.x() - a.x(), p.y() - a.y()));
    return Trunc3(std::fabs(dy * (p.x() - a.x()) - dx * (p.y() - a.y())) / len);
}

// Gives the upright box around a turned picture, cut to whole pixels: 1600 x 1200 becomes 1200 x
// 1600 at 90 degrees and 1979 x 1979 at 45. The absolute values make -90 and 270 give the same
// box.
QSize RotatedBoundingSize(int w, int h, int degrees) {
    const double a = degrees * kPi / 180.0;
    const double c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
    return {int(c * w + s * h), int(s * w + c * h)};
}

// Tries the path itself, then the name with the suffix, then numbers after that: clip.mp4 with
// suffix _x leads to clip_x.mp4, clip_x(1).mp4 and so on. The path must use forward slashes and
// end in a file name, otherwise the result is empty.
QString MakeUniquePath(const QString& path, const QString& suffix) {
    const QFileInfo info(path);
    if (info.fileName().isEmpty() || !path.contains(QLatin1Char('/'))) return {};
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (!QFileInfo::exists(path)) return path;
    const QString name = info.fileName();
    // Only a dot after the first character starts an extension, so a name like .cfg is kept whole
    // and numbered at its end.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    if (!suffix.isEmpty()) {
        base += suffix;
        if (!QFileInfo::exists(folder + base + ext)) return folder + base + ext;
    }
    for (int n = 1;; ++n) {
        const QString candidate = folder + QStringLiteral("%1(%2)%3").arg(base).arg(n).arg(ext);
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

// The name is only exact to the second, so two pictures in one second get the same one.
// TakeCameraSnapshot passes it through MakeUniquePath for that reason.
QString SnapshotPath(const QString& folder, const QDateTime& when) {
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir + QStringLiteral("Cap_") + when.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".jpg");
}

CCameraPicture::CCameraPicture(bool mainCamera)
    : m_bMainCamera(mainCamera), m_seekWorker(&SeekWorkerProc, this), m_nRotation(mainCamera ? -90 : 0) {}

CCameraPicture::~CCameraPicture() {
    // The worker seeks in the engine instance, so it has to end before the instance is freed. The
    // render window goes last because the engine draws into it.
    m_seekWorker.Stop();
    if (m_instance) {
        Tarquo_Stop(m_instance);
        Tarquo_FreeInstance(m_instance);
    }
    delete m_renderWnd.data();
}

void CCameraPicture::ReportError(const QString& key) {
    if (m_errorSink) m_errorSink(key);
    else if (Program()) Program()->ShowError(GetSkinString(key));
}

// The instance is made once and reused for later sources. The render window comes first because
// the engine needs its handle. m_instance is set only after both registrations succeed, so after a
// failure the next call starts afresh with the window it already has.
bool CCameraPicture::EnsureInstance(QWidget* host) {
    if (m_instance) return true;
    if (!m_renderWnd) {
        if (!host) return false;
        m_renderWnd = new CPlayCtrlWnd(host, this);
    }
    TarquoInstance inst = nullptr;
    if (Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &inst) != 0) return false;
    if (Tarquo_SetPlayWnd(inst, m_renderWnd->Handle()) != 0 ||
        Tarquo_RegisterPlayEndCallBack(inst, &PlayEndProc, this, nullptr) != 0) {
        Tarquo_FreeInstance(inst);
        return false;
    }
    m_instance = inst;
    return true;
}

// Dropping the pending seek and the open flag before the engine stops lets the seek worker leave
// its loop. The instance, host, angle and zoom stay, but the source name and still picture are
// lost, so a caller that needs them must copy them first.
void CCameraPicture::StopStream() {
    m_nPendingSeek = -1;
    m_bStreamOpen = false;
    if (m_instance) Tarquo_Stop(m_instance);
    m_strSource.clear();
    m_stillImage = QImage();
}

bool CCameraPicture::Open(const QString& source, bool audioOnly, QWidget* host) {
    StopStream();
    m_pHost = host;
    m_bAudioOnly = audioOnly;
    bool ok = EnsureInstance(host);
    if (ok) {
        // The instance is reused, so files left by the previous source must go before the new one
        // is added.
        Tarquo_RemoveAllVideoFile(m_instance);
        m_file = nullptr;
        const std::string text = WideToUtf8(source);
        ok = Tarquo_AddVideoFile(m_instance, text.c_str(), &m_file, true, false, true) == 0;
    }
    if (ok && !audioOnly) {
        // Sound has no picture size, so only video asks for one and listens for changes.
        ok = Tarquo_GetVideoFileResolution(m_instance, m_file, &m_nSourceWidth, &m_nSourceHeight) == 0 &&
             Tarquo_RegisterSizeChgCallBack(m_instance, &SizeChgProc, this) == 0;
    }
    if (ok) ok = Tarquo_Run(m_instance, m_file, true, 0, false, m_bMediaShown) == 0;
    if (!ok) {
        if (m_errorSink) m_errorSink(QStringLiteral("str_msg_play_failed"));
        else if (Program()) Program()->ShowMessage(MB_TOPMOST_ICONERROR, "%s", qPrintable(GetSkinString(QStringLiteral("str_msg_play_failed"))));
        m_bStreamOpen = false;
        // With the open flag down, this parks the render window instead of leaving the last frame
        // in view.
        UpdateLayout(host);
        return false;
    }
    m_strSource = source;
    m_nRotation = m_bMainCamera ? -90 : 0;
    m_bFitMode = true;
    m_normCentre = {0.5, 0.5};
    m_bStreamOpen = true;
    if (audioOnly) {
        UpdateLayout(host);
    } else {
        m_renderWnd->lower();
        // Turning by 0 still does work: it brings -90 to 270, sends the angle to the engine and
        // lays the picture out. It does the first only for the angle set above and the other two
        // only while m_bStreamOpen is set, so both must come before it.
        Rotate(0);
    }
    m_bPaused = false;
    return true;
}

bool CCameraPicture::OpenTimelinePlayer(QWidget* host, int startMs, int sourceFlag) {
    StopStream();
    m_bAudioOnly = false;
    m_pHost = host;
    bool ok = EnsureInstance(host);
    // What the last run left on screen is not the timeline at the playhead.
    if (m_renderWnd) m_renderWnd->BlankFrame();
    if (ok) {
        m_file = nullptr;
        ok = GetPreviewTimelineRender().LoadTimeline(m_instance, false, sourceFlag) == 0 &&
             Tarquo_RegisterSizeChgCallBack(m_instance, &SizeChgProc, this) == 0 &&
             Tarquo_Run(m_instance, nullptr, true, startMs, false, true) == 0;
    }
    if (!ok) {
        m_bStreamOpen = false;
        UpdateLayout(host);
        return false;
    }
    // The timeline has no file name: that is how the editor tells it from a previewed file.
    m_strSource.clear();
    m_bFitMode = true;
    m_normCentre = {0.5, 0.5};
    m_bStreamOpen = true;
    // The timeline starts upright even in the main camera's picture, which Open would start at
    // -90.
    m_nRotation = 0;
    if (m_renderWnd) m_renderWnd->lower();
    Rotate(0);
    m_bPaused = false;
    return true;
}

bool CCameraPicture::OpenCamera(const QString& deviceName, QWidget* host) {
    if (!host) host = m_pHost;
    // One stream per view: what the view itself plays or shows goes first.
    if (auto* view = dynamic_cast<CQuendaWnd*>(host); view && &view->Picture() != this) view->Picture().CloseSource(true);
    // This has to be a copy: Open calls StopStream, which clears m_strSource before the name is
    // used. An empty device name therefore reopens the last source.
    QString source = m_strSource;
    if (!deviceName.isEmpty()) source = QStringLiteral("Camera:") + deviceName + QStringLiteral(":1600x1200");
    if (source.isEmpty()) {
        m_pHost = host;
        return false;
    }
    // A camera that is already running is resumed and moved to the new host without being
    // restarted.
    if (m_bStreamOpen && source == m_strSource) {
        m_nPendingSeek = -1;
        Tarquo_Camera_Pause(m_instance, false);
        m_bPaused = false;
        SetHost(host);
        return true;
    }
    const bool ok = Open(source, false, host);
    // The setters reach the engine only while a stream is open, so the remembered values are sent
    // again after each start.
    SetContrast(m_nContrast);
    SetSaturation(m_nSaturation);
    SetBrightness(m_nBrightness);
    return ok;
}

void CCameraPicture::OpenAudio(const QString& path, QWidget* host) {
    m_nRotation = 0;
    // Sound is opened only for the present host, or when there is none yet, so another view cannot
    // take the picture over this way.
    if (!m_pHost || host == m_pHost) Open(path, true, host);
}

void CCameraPicture::ShowImage(const QString& path, QWidget* host) {
    CloseSource(true);
    m_nRotation = 0;
    if (m_pHost && host != m_pHost) return;
    // Must follow CloseSource, which clears the still picture. A file that cannot be read gives a
    // 0 x 0 image, and SetViewRect then stops before working out a zoom.
    m_stillImage = QImage(path);
    m_nSourceWidth = m_stillImage.width();
    m_nSourceHeight = m_stillImage.height();
    if (!host) return;
    m_pHost = host;
    if (m_renderWnd) m_renderWnd->setParent(host);
    m_bFitMode = true;
    m_normCentre = {0.5, 0.5};
    m_bOddAngle = false;
    RecomputeCorners();
    // A still picture is laid out even where a stream played before.
    SetViewRect(host->rect());
    host->update();
}

void CCameraPicture::CloseSource(bool relayout) {
    // Read before StopStream, which clears the state that IsShowing depends on.
    const bool shown = IsShowing();
    StopStream();
    m_bAudioOnly = false;
    if (relayout && shown) UpdateLayout(m_pHost);
}

void CCameraPicture::SetHost(QWidget* host) {
    if (!host) return;
    m_pHost = host;
    if (m_renderWnd && m_renderWnd->parentWidget() != host) {
        // Qt hides a widget when its parent changes, so it has to be shown again.
        m_renderWnd->setParent(host);
        m_renderWnd->lower();
        m_renderWnd->show();
    }
    // The engine callbacks send their messages to this target, so it must follow the host.
    if (m_renderWnd) m_renderWnd->SetTargetHost(host);
    UpdateLayout(host);
}

void CCameraPicture::UpdateLayout(QWidget* host) {
    // A view that has since lost the picture may still ask for layout, and that request is
    // ignored.
    if (!host || host != m_pHost) return;
    if ((!m_bStreamOpen || m_bAudioOnly) && m_renderWnd) {
        // Parked: nothing of a closed or sound-only source is on screen.
        m_renderWnd->setGeometry(-1, -1, 1, 1);
        host->update();
        if (m_stillImage.isNull()) return;
    }
    SetViewRect(host->rect());
}

// In fit mode the zoom is worked out anew for each view size, otherwise zoom and centre are kept.
// For example, a 1600 x 1200 picture at 270 degrees has a 1200 x 1600 box, and a 600 x 400 view
// gives the smaller of 0.5 and 0.25.
void CCameraPicture::SetViewRect(const QRect& view) {
    m_viewRect = view;
    m_viewCentre = {view.left() + view.width() * 0.5, view.top() + view.height() * 0.5};
    if (!m_bFitMode) {
        PlacePicture();
        return;
    }
    const QSize box = RotatedBoundingSize(m_nSourceWidth, m_nSourceHeight, m_nRotation);
    if (box.width() <= 0 || box.height() <= 0) return;
    SetZoom(std::min(float(view.width()) / box.width(), float(view.height()) / box.height()));
}

void CCameraPicture::SetZoom(float zoom) {
    if (!IsShowing()) return;
    // The limits win over the fit: a picture that would need 0.1 is shown at 0.25 and reaches
    // beyond the view.
    m_fZoom = std::clamp(zoom, 0.25f, 4.0f);
    if (m_bMainCamera && m_pTip) m_pTip->ShowZoom(m_fZoom);
    // Scaled from the source size each time, so rounding does not add up over repeated zooms.
    // These are the sizes before rotation.
    m_nScaledWidth = RoundAway(m_nSourceWidth * double(m_fZoom));
    m_nScaledHeight = RoundAway(m_nSourceHeight * double(m_fZoom));
    PlacePicture();
}

int CCameraPicture::ZoomToFit() {
    if (m_viewRect.width() <= 0 || m_viewRect.height() <= 0) return 0;
    m_bFitMode = true;
    m_normCentre = {0.5, 0.5};
    const QRect box = BoundingBox();
    if (box.width() <= 0 || box.height() <= 0) return 0;
    // The box already contains the present zoom, so the ratio is multiplied onto it: a box of 800
    // x 600 at zoom 0.5 in a 1200 x 1200 view gives 0.5 * 1.5 = 0.75.
    SetZoom(m_fZoom * std::min(float(m_viewRect.height()) / box.height(), float(m_viewRect.width()) / box.width()));
    return 1;
}

// Turns the corners about the centre of the view, not of the picture, so a panned picture keeps
// the same point in the middle. PointToNormalised relies on the order top left, bottom left, top
// right, bottom right.
void CCameraPicture::RecomputeCorners() {
    const QRectF& r = m_imageRect;
    const QPointF pts[4] = {r.topLeft(), r.bottomLeft(), r.topRight(), r.bottomRight()};
    for (int i = 0; i < 4; ++i) m_corners[i] = RotatePoint(pts[i], m_viewCentre, m_nRotation);
}

QRect CCameraPicture::BoundingBox() const {
    double l = m_corners[0].x(), r = l, t = m_corners[0].y(), b = t;
    for (const auto& c : m_corners) {
        l = std::min(l, c.x()), r = std::max(r, c.x());
        t = std::min(t, c.y()), b = std::max(b, c.y());
    }
    // A QRect made from two points includes both, hence the - 1: corners at 0 and 800 give a right
    // edge of 799 and a width of 800.
    return QRect(QPoint(RoundAway(l), RoundAway(t)), QPoint(RoundAway(r) - 1, RoundAway(b) - 1));
}

void CCameraPicture::PlacePicture() {
    // m_normCentre is the point of the picture, as a fraction of its size, that lies at the view's
    // centre. With the centre at 400, a width of 800 and a fraction of 0.25, the left edge is 400
    // - 200 = 200.
    m_imageRect = QRectF(m_viewCentre.x() - m_normCentre.x() * m_nScaledWidth,
                         m_viewCentre.y() - m_normCentre.y() * m_nScaledHeight, m_nScaledWidth, m_nScaledHeight);
    RecomputeCorners();
    if (m_bStreamOpen && !m_bAudioOnly && m_renderWnd) {
        if (m_bNoRedrawOnMove && m_pHost) m_pHost->setUpdatesEnabled(false);
        m_renderWnd->setGeometry(BoundingBox());
        if (m_bNoRedrawOnMove && m_pHost) m_pHost->setUpdatesEnabled(true);
    }
    if (m_pHost) m_pHost->repaint();
}

// Measures the distance to the turned left and top edges, so it works at any angle. The result is
// 0 to 1 inside the picture and goes beyond that outside.
QPointF CCameraPicture::PointToNormalised(QPointF point) const {
    if (m_nScaledWidth == 0 || m_nScaledHeight == 0) return {0, 0};
    auto axis = [&](QPointF a1, QPointF a2, QPointF b1, QPointF b2, double size) {
        const double near = DistancePointToLine(point, a1, a2);
        const double far = DistancePointToLine(point, b1, b2);
        double v = near / size;
        // A distance has no sign, so the far edge tells the side. With a width of 800, a point 80
        // before the left edge has near 80 and far 880 and becomes -0.1; 80 past the right edge,
        // near is 880 and the value stays 1.1. The limit of 1.001 leaves room for the cut
        // decimals.
        if ((v > 1.001 || far / size > 1.001) && near < far) v = -v;
        return v;
    };
    const auto& c = m_corners;  // tl, bl, tr, br
    return {axis(c[0], c[1], c[2], c[3], m_nScaledWidth), axis(c[0], c[2], c[1], c[3], m_nScaledHeight)};
}

void CCameraPicture::Pan(int dx, int dy) {
    if (!IsShowing()) return;
    // Finds the picture point that lies dx, dy from the view's centre and makes it the new centre,
    // so a positive dx moves the picture left. It must use the corners from before the move, which
    // PlacePicture then replaces.
    m_normCentre = PointToNormalised(m_viewCentre + QPointF(dx, dy));
    PlacePicture();
}

void CCameraPicture::Rotate(int deltaDegrees) {
    int r = m_nRotation + deltaDegrees;
    while (r < 0) r += 360;
    // The sum is raised above zero first because % keeps a negative sign in C++: -90 becomes 270,
    // and 350 + 20 becomes 10.
    m_nRotation = r % 360;
    m_bOddAngle = m_nRotation % 90 != 0;
    if (m_bStreamOpen) {
        Tarquo_SetRotateAngle(m_instance, m_nRotation, 0);
        UpdateLayout(m_pHost);
    }
    // A still picture has no engine to turn it. DrawStillImage reads the new angle at the next
    // paint.
    RecomputeCorners();
}

void CCameraPicture::SetKeyboardRotation(bool on) {
    // Only sets the flag. The next Rotate works it out again from the angle.
    if (on) m_bOddAngle = true;
}

void CCameraPicture::SetBrightness(int value) {
    // The clamped value is kept even with no stream open, so that OpenCamera can send it later.
    // Contrast and saturation work the same way.
    m_nBrightness = std::clamp(value, -100, 100);
    if (m_bStreamOpen) Tarquo_SetBrightness(m_instance, m_nBrightness);
}

void CCameraPicture::SetContrast(int value) {
    m_nContrast = std::clamp(value, -100, 100);
    if (m_bStreamOpen) Tarquo_SetContrast(m_instance, m_nContrast);
}

void CCameraPicture::SetSaturation(int value) {
    m_nSaturation = std::clamp(value, -100, 100);
    if (m_bStreamOpen) Tarquo_SetSaturation(m_instance, m_nSaturation);
}

void CCameraPicture::SetMirror(bool mirror) {
    // Unlike brightness, a mirror request without an open stream is not remembered.
    if (!m_bStreamOpen) return;
    m_bMirror = mirror;
    Tarquo_SetMirror(m_instance, mirror);
}

void CCameraPicture::PauseAndSeek(bool toggle, bool pause, int seekMs) {
    if (!m_instance) return;
    pause = toggle ? !m_bPaused : pause;
    m_nPendingSeek = -1;
    Tarquo_Camera_Pause(m_instance, pause);
    m_bPaused = pause;
    if (seekMs >= 0 && m_bStreamOpen) {
        // The count goes up first, so a round still running for an older request leaves its loop.
        // The time is stored before Start, so the worker finds it.
        ++m_seekWorker.param();
        m_nPendingSeek = seekMs;
        m_seekWorker.Start();
    }
}

void CCameraPicture::PauseForView(bool shown) {
    if (!m_instance) return;
    m_nPendingSeek = -1;
    Tarquo_Camera_Pause(m_instance, !shown);
    m_bPaused = !shown;
}

// Runs on the worker thread and ends when the stream closes, the worker stops or a newer request
// has raised the count. A negative time means there is nothing left to do, for example after
// PauseForView dropped the seek.
void CCameraPicture::RunPendingSeek(int request) {
    while (m_bStreamOpen && !m_seekWorker.IsStopping() && m_seekWorker.param().load() == request) {
        int ms = m_nPendingSeek.load();
        if (ms < 0 || !m_instance) return;
        SeekEngine(ms);
        // A request that came meanwhile keeps its time for the next round.
        if (m_nPendingSeek.compare_exchange_strong(ms, -1)) return;
    }
}

int CCameraPicture::SeekEngine(int ms) { return Tarquo_SeekTime(m_instance, ms); }

void CCameraPicture::SeekWorkerProc(void* user, int request) { static_cast<CCameraPicture*>(user)->RunPendingSeek(request); }

// The window pointers belong to the UI thread: the callbacks queue their window work there
// (the UI thread may be inside Tarquo_Stop meanwhile).
void CCameraPicture::PlayEndProc(TarquoInstance, int, void* user, void*) {
    auto* self = static_cast<CCameraPicture*>(user);
    if (!self) return;
    // At once, so that a stream opened right after this one ended is not taken for closed.
    self->m_bStreamOpen = false;
    platform::PostCall(&self->m_uiContext, [self] {
        // Read only inside the queued call: if the render window has gone by then, the QPointer
        // gives null and nothing is sent.
        CPlayCtrlWnd* wnd = self->m_renderWnd.data();
        QWidget* host = wnd ? wnd->TargetHost() : nullptr;
        if (!host) return;
        platform::PostWindowMessage(host, WM_PLAY_END);
        self->UpdateLayout(self->m_pHost);
    });
}

void CCameraPicture::SizeChgProc(TarquoInstance, void* user) {
    auto* self = static_cast<CCameraPicture*>(user);
    if (!self) return;
    platform::PostCall(&self->m_uiContext, [self] {
        CPlayCtrlWnd* wnd = self->m_renderWnd.data();
        if (wnd && wnd->TargetHost()) platform::PostWindowMessage(wnd->TargetHost(), WM_VIDEO_SIZE_CHANGED);
    });
}

// Returns an empty string on success, otherwise the key of a message. An open stream is captured
// as it runs; a closed one is started from `source` just for the picture, in the given instance or
// in a temporary one. The early returns leave *outPath untouched.
QString TakeCameraSnapshot(TarquoInstance instance, bool streamOpen, TarquoWindow window, const QString& source,
                           QString folder, const QDateTime& when, QString* outPath, SettingsError* settingsFailure) {
    if (!streamOpen && source.isEmpty()) return QStringLiteral("str_msg_camera_closed");
    if (folder.isEmpty()) {
        const SettingRead<QString> images = ReadSaveFolder(QStringLiteral("/Image/"));
        if (!images) {
            if (settingsFailure) *settingsFailure = images.Error();
            return QStringLiteral("str_msg_settings_failed");
        }
        folder = images.Value();
    }
    TarquoInstance inst = instance;
    bool tempInstance = false;
    TarquoFile tempFile = nullptr;
    // Undoes only what this call added: the temporary file, and the instance only if it was made
    // here. It captures by reference, so it sees the values as they are when it is called.
    auto cleanup = [&] {
        if (tempFile) Tarquo_RemoveVideoFile(inst, tempFile);
        if (tempInstance) Tarquo_FreeInstance(inst);
    };
    if (!streamOpen) {
        if (!inst) {
            if (Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &inst) != 0) inst = nullptr;
            tempInstance = inst != nullptr;
            if (inst && window) Tarquo_SetPlayWnd(inst, window);
        }
        const std::string text = WideToUtf8(source);
        if (!inst || Tarquo_AddVideoFile(inst, text.c_str(), &tempFile, true, false, true) != 0 ||
            Tarquo_Run(inst, tempFile, true, 0, false, true) != 0) {
            cleanup();
            return QStringLiteral("str_msg_play_failed");
        }
    }
    // Stands unless both the capture and the JPEG conversion succeed.
    QString error = QStringLiteral("str_msg_cap_fail");
    QString path;
    MediaFrameInfo info{};
    EngineBuf frame, jpeg;
    int len = 0, jpegLen = 0;
    if (Tarquo_CapPicture(inst, &info, &frame.p, &len, -1) == 0 &&
        Tarquo_CvtToPicture(&info, frame.p, len, TARQUO_PIC_JPEG, &jpeg.p, &jpegLen, -1, -1) == 0) {
        std::error_code ec;
        // The error code is not looked at here: if the folder is missing, writing the file fails
        // and gives the save message.
        std::filesystem::create_directories(WideToUtf8(folder), ec);
        path = MakeUniquePath(SnapshotPath(folder, when), QString());
        error = WriteBufferToFile(path, jpeg.p, std::uint32_t(jpegLen)) ? QString() : QStringLiteral("str_msg_savefailed");
    }
    cleanup();
    if (outPath) *outPath = error.isEmpty() ? path : QString();
    return error;
}

bool CCameraPicture::CaptureSnapshot(const QString& source, QString& outPath) {
    SettingsError settings;
    const QString error = TakeCameraSnapshot(m_instance, m_bStreamOpen, m_renderWnd ? m_renderWnd->Handle() : 0, source,
                                             m_snapshotFolder, m_clock(), &outPath, &settings);
    // A settings failure also comes back as a key in `error`, so it is tested first and returns,
    // which leaves one message for the user.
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
    if (m_savedSink)
        m_savedSink(outPath);
    else if (Program())
        CDlgExportEnd(Program()->SkinLoader(), outPath, m_pHost ? m_pHost->window() : nullptr).DoModal();
    return true;
}

void CCameraPicture::DrawStillImage(QPainter& p) const {
    if (m_stillImage.isNull()) return;
    p.save();
    QTransform t;
    // Turns the painter about the same point as RecomputeCorners, so the drawn picture matches the
    // box that the mouse is tested against.
    t.translate(m_viewCentre.x(), m_viewCentre.y());
    t.rotate(-m_nRotation);  // our angles turn with the y axis up
    t.translate(-m_viewCentre.x(), -m_viewCentre.y());
    p.setTransform(t, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(m_imageRect, m_stillImage);
    p.restore();
}

// The drag state is 0 away from the picture, 1 over it and 2 while it is being dragged.
void CCameraPicture::UpdateCursor() {
    const Qt::CursorShape shape =
        m_nDragState == 1 ? Qt::OpenHandCursor : m_nDragState == 2 ? Qt::ClosedHandCursor : Qt::ArrowCursor;
    if (m_renderWnd) m_renderWnd->setCursor(shape);
    if (m_pHost) m_pHost->setCursor(shape);
}

void CCameraPicture::OnMouseMove(unsigned flags, QWidget* host, QPoint point, QPoint) {
    if (host != m_pHost || !IsShowing()) return;
    if (m_nDragState == 2 && (flags & MK_LBUTTON_FLAG)) {
        // Last position minus new one, because Pan moves the view: dragging 10 to the right passes
        // -10 and the picture follows the cursor.
        Pan(m_dragLast.x() - point.x(), m_dragLast.y() - point.y());
        m_dragLast = point;
        return;
    }
    // The button is no longer down, so a drag whose release was not handled ends here.
    if (m_nDragState == 2) m_nDragState = 1;
    else m_nDragState = BoundingBox().contains(point) ? 1 : 0;
    UpdateCursor();
}

void CCameraPicture::OnLButtonDown(unsigned, QWidget* host, QPoint point, QPoint) {
    if (host != m_pHost || !IsShowing()) return;
    m_dragStart = m_dragLast = point;
    // A drag starts only from state 1, which a mouse move over the picture must have set before.
    if (m_nDragState == 1) {
        m_nDragState = 2;
        UpdateCursor();
    }
}

void CCameraPicture::OnLButtonUp(unsigned, QWidget* host, QPoint point, QPoint) {
    if (host != m_pHost || !IsShowing()) return;
    // A release at the starting point does not pan. State 2 then lasts until the next move without
    // the button, where OnMouseMove ends it.
    if (m_nDragState == 2 && point != m_dragStart) {
        Pan(m_dragLast.x() - point.x(), m_dragLast.y() - point.y());
        m_dragLast = point;
        m_nDragState = 1;
        UpdateCursor();
    }
}
