#pragma once
// CCameraPicture: the picture behind every view that shows a camera, a video, a sound file or a
// still picture. One engine player (task type 0) draws into a CPlayCtrlWnd that the picture
// places inside its host view at the bounding box of the zoomed, panned and rotated picture.
#include <QDateTime>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "Settings.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "CameraPictureControl.h"
#include "PJCircleThread.h"
#include "Settings.h"
#include "Tarquo.h"
#include "ZBSkinRecords.h"

class CMorlaParaTip;
#include "PlayCtrlWnd.h"

// Messages a picture posts to its host.
enum : std::uint32_t {
    WM_PLAY_END = 0x81C8,
    WM_VIDEO_SIZE_CHANGED = 0x81C9,
};
enum : unsigned { MK_LBUTTON_FLAG = 0x0001 };

// `p` turned about `centre` by `degrees` with the y axis pointing up, truncated to 3 decimals.
QPointF RotatePoint(QPointF p, QPointF centre, double degrees);
// Distance of `p` from the line through `a` and `b`, truncated to 3 decimals.
double DistancePointToLine(QPointF p, QPointF a, QPointF b);
// The size of the box around a w x h picture turned by `degrees`.
QSize RotatedBoundingSize(int w, int h, int degrees);
// `path` if it names no existing file; else the first free "<base><suffix><ext>" or
// "<base>(n)<ext>". Empty for a path without a folder or file name.
QString MakeUniquePath(const QString& path, const QString& suffix);
// "<folder>/Cap_yyyyMMddHHmmss.jpg" for the local time `when`.
QString SnapshotPath(const QString& folder, const QDateTime& when);

// A JPEG snapshot into `folder` (SAVE_PATH + "/Image/" when empty) named after `when`, made
// unique: of what `instance` plays when `streamOpen`, else of `source` played for the purpose
// (on a temporary player drawing into `window` when there is no instance). The error's skin key,
// empty on success; with neither a stream nor a source, "str_msg_camera_closed" (`outPath` untouched);
// "str_msg_settings_failed" with `settingsFailure` set when the save folder was to be used and
// could not be read.
QString TakeCameraSnapshot(TarquoInstance instance, bool streamOpen, TarquoWindow window, const QString& source,
                           QString folder, const QDateTime& when, QString* outPath,
                           SettingsError* settingsFailure = nullptr);

class CCameraPicture : public ICameraPictureControl {
public:
    explicit CCameraPicture(bool mainCamera);
    virtual ~CCameraPicture();

    bool Open(const QString& source, bool audioOnly, QWidget* host);
    // "Camera:" + name + ":1600x1200"; the name may hold colons, the engine splits at the last.
    bool OpenCamera(const QString& deviceName, QWidget* host = nullptr);
    void OpenAudio(const QString& path, QWidget* host);
    void ShowImage(const QString& path, QWidget* host);
    // Plays the editor's timeline from startMs through the preview compositor; sourceFlag is the
    // video sources' sound switch. False (no message) when the engine cannot run it.
    bool OpenTimelinePlayer(QWidget* host, int startMs, int sourceFlag);
    void CloseSource(bool relayout);

    void SetHost(QWidget* host);
    // Only for the current host; runs on the UI thread.
    void UpdateLayout(QWidget* host);
    bool IsPlayingIn(QWidget* host) const { return host && host == m_pHost && m_bStreamOpen; }
    // A stream or a still picture is shown.
    bool IsShowing() const { return m_bStreamOpen || !m_stillImage.isNull(); }
    bool IsStreamOpen() const { return m_bStreamOpen; }
    bool IsAudioOnly() const { return m_bAudioOnly; }
    QWidget* Host() const { return m_pHost; }
    CPlayCtrlWnd* RenderWnd() const { return m_renderWnd.data(); }
    const QString& Source() const { return m_strSource; }
    TarquoInstance Instance() const { return m_instance; }

    // ICameraPictureControl
    void Pan(int dx, int dy) override;
    float GetZoom() const override { return m_fZoom; }
    void SetZoom(float zoom) override;
    void Rotate(int deltaDegrees) override;
    void SetKeyboardZoom(bool on) override { m_bNoRedrawOnMove = on; }
    void SetKeyboardRotation(bool on) override;

    int ZoomToFit();
    void SetViewRect(const QRect& view);
    void PlacePicture();
    QPointF PointToNormalised(QPointF point) const;
    void SetBrightness(int value);
    void SetContrast(int value);
    void SetSaturation(int value);
    void SetMirror(bool mirror);
    bool Mirror() const { return m_bMirror; }

    // Pauses or resumes; seekMs >= 0 also asks the seek worker to move there.
    void PauseAndSeek(bool toggle, bool pause, int seekMs);
    // Runs on the worker: seeks to the latest requested time until no newer request comes.
    void RunPendingSeek(int request);
    // A view-mode change: the camera runs only while a view shows it; no seek survives.
    void PauseForView(bool shown);
    bool CaptureSnapshot(const QString& source, QString& outPath);
    void DrawStillImage(QPainter& p) const;

    void OnMouseMove(unsigned flags, QWidget* host, QPoint hostPoint, QPoint screenPoint);
    void OnLButtonDown(unsigned flags, QWidget* host, QPoint hostPoint, QPoint screenPoint);
    void OnLButtonUp(unsigned flags, QWidget* host, QPoint hostPoint, QPoint screenPoint);

    // The device tip that shows the main camera's zoom.
    void SetZoomTip(CMorlaParaTip* tip) { m_pTip = tip; }
    // For tests: the time snapshots are named after, and where error texts go (a message box
    // of the application by default).
    void SetClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // Told an error's skin key, or the settings' own text when they were the cause.
    void SetErrorSink(std::function<void(const QString& key)> sink) { m_errorSink = std::move(sink); }
    // Where a saved snapshot's path goes (the export-result dialog by default).
    void SetSavedSink(std::function<void(const QString& path)> sink) { m_savedSink = std::move(sink); }
    void SetSnapshotFolder(const QString& folder) { m_snapshotFolder = folder; }

    // State read by views, tips and tests.
    int Rotation() const { return m_nRotation; }
    bool OddAngle() const { return m_bOddAngle; }
    void SetOddAngle(bool odd) { m_bOddAngle = odd; }
    bool FitMode() const { return m_bFitMode; }
    void SetFitMode(bool fit) { m_bFitMode = fit; }
    QSize SourceSize() const { return {m_nSourceWidth, m_nSourceHeight}; }
    void SetSourceSize(int w, int h) { m_nSourceWidth = w, m_nSourceHeight = h; }
    QSize ScaledSize() const { return {m_nScaledWidth, m_nScaledHeight}; }
    QRectF ImageRect() const { return m_imageRect; }
    QPointF NormCentre() const { return m_normCentre; }
    void SetNormCentre(QPointF c) { m_normCentre = c; }
    QPointF ViewCentre() const { return m_viewCentre; }
    void SetViewCentre(QPointF c) { m_viewCentre = c; }
    QRect BoundingBox() const;
    int Brightness() const { return m_nBrightness; }
    int Contrast() const { return m_nContrast; }
    int Saturation() const { return m_nSaturation; }
    int PendingSeek() const { return m_nPendingSeek.load(); }
    bool Paused() const { return m_bPaused; }
    int DragState() const { return m_nDragState; }
    bool m_bMediaShown = false;
    bool m_bNoRedrawOnMove = false;

protected:
    // The engine's seek; a seam for watching which requests reach it.
    virtual int SeekEngine(int ms);

private:
    bool EnsureInstance(QWidget* host);
    void StopStream();
    void ReportError(const QString& key);
    void UpdateCursor();
    void RecomputeCorners();
    static void PlayEndProc(TarquoInstance, int result, void* user, void* extra);
    static void SizeChgProc(TarquoInstance, void* user);
    static void SeekWorkerProc(void* user, int request);

    const bool m_bMainCamera;
    bool m_bAudioOnly = false;
    QPointer<CPlayCtrlWnd> m_renderWnd;
    // Lives on the UI thread: the engine's callbacks queue their window work here, since the
    // window pointers above belong to that thread.
    QObject m_uiContext;
    QString m_strSource;
    QPointer<QWidget> m_pHost;
    CPJCircleThread m_seekWorker;
    // Written by the UI thread, read and cleared by the seek worker.
    std::atomic<int> m_nPendingSeek{-1};
    TarquoInstance m_instance = nullptr;
    TarquoFile m_file = nullptr;
    // Cleared by the engine's end callback too.
    std::atomic<bool> m_bStreamOpen{false};
    bool m_bPaused = false;
    bool m_bFitMode = true;
    bool m_bMirror = false;
    int m_nSourceWidth = 0, m_nSourceHeight = 0;
    int m_nScaledWidth = 0, m_nScaledHeight = 0;
    QImage m_stillImage;
    int m_nBrightness = 0, m_nContrast = 0, m_nSaturation = 0;
    int m_nRotation;
    QRectF m_imageRect;
    QPointF m_viewCentre;
    QRect m_viewRect{QPoint(-1, -1), QPoint(-2, -2)};
    std::array<QPointF, 4> m_corners{};  // top-left, bottom-left, top-right, bottom-right
    QPointF m_normCentre{0.5, 0.5};
    float m_fZoom = 1.0f;
    QPoint m_dragStart, m_dragLast;
    int m_nDragState = 1;
    bool m_bOddAngle = false;
    CMorlaParaTip* m_pTip = nullptr;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
    std::function<void(const QString&)> m_errorSink;
    std::function<void(const QString&)> m_savedSink;
    QString m_snapshotFolder;
};
