#pragma once
// CHeadWnd: the second camera (the teacher's face) as a picture-in-picture window over the
// centre window, so that every screen recording holds it: a small floating rectangle the user
// drags and resizes, or the whole centre window. It has its own player, opens the camera on a
// worker and reports with WM_HEAD_CAMERA_OPENED; it turns the picture by quarter turns, passes
// the picture values on and saves snapshots.
#include <QDateTime>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "Tarquo.h"
#include "platform/qt/WindowMessage.h"
#include "platform/qt/WindowTimers.h"

class CPlayCtrlWnd;

constexpr std::uint32_t WM_HEAD_CAMERA_OPENED = 0x81CA;

// Window-mode size of a w x h picture turned by `rotation`: the longer side 200 (200 x 200 when
// the size is unknown) plus a 2-pixel frame, or the size of a dragged rectangle when there is one.
QSize HeadWindowSize(int width, int height, int rotation, const QRect& floating);
// Where the floating window goes: the owner's corner plus `offset`, a left or top edge that is
// not positive put at 0, and shifted back inside the screen's right and bottom edges.
QRect HeadWindowRect(QPoint ownerTopLeft, QPoint offset, QSize size, QSize screen);
// The drag zone of a press at `p` inside a w x h window: 0 right, 1 left, 2 top, 3 bottom,
// 4 top-left, 5 bottom-left, 6 top-right, 7 bottom-right (20-pixel bands), -1 move.
int HeadDragZone(QSize window, QPoint p);
// The window rectangle after a drag of (dx, dy) in `zone` from `start`: edges keep 100 pixels
// apart and stay on the screen; a move keeps the whole window on it.
QRect HeadDragRect(const QRect& start, int zone, int dx, int dy, QSize screen);

// The source a head camera is opened with: "Camera:" + name + ":640x480".
QString HeadCameraSource(const QString& deviceName);

class CHeadWnd : public platform::WindowMessageTarget<QWidget> {
public:
    enum : int { IDC_PICTURE = 2002 };
    enum : unsigned { TIMER_STARTING = 1 };
    enum OpenState : int { CLOSED = 0, OPENING = 1, OPEN = 2 };

    CHeadWnd();
    ~CHeadWnd() override;

    // A frameless tool window owned by `owner` (the centre window), hidden and empty.
    bool Create(QWidget* owner);
    // Starts the opening worker for "Camera:" + name + ":640x480". During an opening only the
    // seconds count restarts, and a different name is opened once the running open is done.
    bool OpenCamera(const QString& deviceName);
    bool CloseCamera();
    void Reposition(bool fullView);
    // Desktop mode takes the window out of full view without moving it and marks it; leaving
    // desktop mode puts a marked window back into full view.
    void LeaveFullViewForDesktop();
    void ReturnToFullView();
    void Rotate90();
    void SetBrightness(int value);
    void SetContrast(int value);
    void SetSaturation(int value);
    void ApplyPictureSettings();
    // A snapshot of `source`: from the stream when it plays that source (or `source` is empty),
    // else through a player opened for the shot; shows the result dialog on success.
    bool Capture(const QString& source, QString& savedPath);
    // The stream is paused (and its last picture kept) or resumed; for the view modes.
    void PauseStream(bool pause);

    int State() const { return m_openState; }
    bool IsStreamOpen() const { return m_bStreamOpen; }
    bool FullView() const { return m_bFullView; }
    bool BackToFullView() const { return m_bBackToFullView; }
    int Rotation() const { return m_nRotation; }
    int Brightness() const { return m_nBrightness; }
    int Contrast() const { return m_nContrast; }
    int Saturation() const { return m_nSaturation; }
    QString SourceText() const { return m_strSource; }
    // What the window writes in its middle: the starting seconds, or the failure.
    QString ShownText() const;
    QPoint Offset() const { return m_offset; }
    int DragZone() const { return m_nZone; }
    CPlayCtrlWnd* Picture() const { return m_picture; }
    void SetSourceSize(int w, int h) { m_nWidth = w, m_nHeight = h; }

    // For tests: the screen size, the clock snapshots are named after, where error keys go
    // (a message box by default), the snapshot folder and whether the result dialog shows.
    void SetScreenSize(QSize size) { m_screen = size; }
    void SetClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // Told an error's skin key, or the settings' own text when they were the cause.
    void SetErrorSink(std::function<void(const QString& key)> sink) { m_errorSink = std::move(sink); }
    void SetSnapshotFolder(const QString& folder) { m_snapshotFolder = folder; }
    void SetShowResultDialog(bool show) { m_bShowResult = show; }

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OpenWorker(TarquoWindow target, TarquoInstance instance, const std::string& source);
    // Joins the opening worker and takes over what it made.
    void JoinWorker();
    void OnOpened(bool ok);
    void LayoutPicture();
    void UpdateCursor(QPoint local, bool dragging);
    void ReportError(const QString& key);
    bool Opening() const { return m_openState == OPENING; }
    static void PlayEndProc(TarquoInstance, int result, void* user, void* extra);

    QPointer<CPlayCtrlWnd> m_picture;
    std::atomic<bool> m_bStreamOpen{false};
    // Made by the first opening worker, then kept for every later open and snapshot.
    TarquoInstance m_instance = nullptr;
    TarquoFile m_file = nullptr;
    // What the opening worker made: written by it, read by the UI thread only after joining it.
    struct OpenResult {
        TarquoInstance instance = nullptr;
        TarquoFile file = nullptr;
        int width = 0, height = 0;
    } m_opened;
    QString m_strSource;
    QString m_pendingName;  // asked for while an open was running
    std::atomic<int> m_nWidth{0}, m_nHeight{0};
    bool m_bDestroying = false;
    QPoint m_pressPoint;
    QRect m_pressRect;
    int m_nZone = -1;
    bool m_bDragging = false;
    int m_nRotation = 0;
    std::atomic<int> m_nBrightness{0}, m_nContrast{0}, m_nSaturation{0};
    bool m_bFullView = false;
    bool m_bBackToFullView = false;
    QPoint m_offset{2, 2};
    QPointer<QWidget> m_owner;
    bool m_bCloseAfterOpen = false;
    QDateTime m_openStart;
    QString m_statusText;
    QRect m_floating;
    QSize m_screen;
    int m_openState = CLOSED;
    std::thread m_worker;
    platform::WindowTimerSet m_timers;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
    std::function<void(const QString&)> m_errorSink;
    QString m_snapshotFolder;
    bool m_bShowResult = true;
};
