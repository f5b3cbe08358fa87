#pragma once
// CQuendaWnd: a view showing one picture source under a drawing overlay: the centre device
// view, a whiteboard pane or the editor's preview player. It hosts its own picture for dropped
// or previewed media and, while it is its host, the application's main camera picture.
#include <QWidget>

#include <functional>

#include "CameraPicture.h"
#include "DrawToolSettings.h"
#include "DrawWnd.h"
#include "platform/qt/WindowMessage.h"
#include "platform/qt/WindowTimers.h"

class CQuendaWnd : public platform::WindowMessageTarget<QWidget>, public CDrawWndHost {
public:
    enum : unsigned { TIMER_CAMERA_LISTS = 1 };
    enum : int { IDC_DEVICE_VIEW = 1001 };

    explicit CQuendaWnd(QWidget* parent = nullptr);
    ~CQuendaWnd() override;

    bool Create(const QRect& rect, QWidget* parent, int id, bool mainView, bool noOverlay);

    // The application's main camera picture, shared by the views that may host it.
    void SetMainPicture(CCameraPicture* picture) { m_mainPicture = picture; }
    // The style shared by every view's tools.
    void SetDrawStyle(DrawStyle* style) { m_sharedStyle = style; }
    // A whiteboard pane's board layout (0 one pane .. 3 four panes): split boards frame their
    // active pane and draw only the outer sides of a picture frame.
    void SetBoardLayout(int layout) { m_nBoardLayout = layout; }
    // What the first timer tick of the centre device view runs to fill the camera lists.
    void SetCameraListFill(std::function<void()> fill) { m_cameraListFill = std::move(fill); }
    // What a drop does besides opening the file: the whiteboard's camera gives way to it.
    void SetDropNotice(std::function<void()> notice) { m_dropNotice = std::move(notice); }

    void ApplyToolSettings();
    void ShowOverlay(bool show);
    int RepositionOverlay();
    // A press on the view or its picture that no drawing tool took on the overlay.
    void OnViewPress(QPoint point);
    // A wheel turn; true when it zoomed the main camera picture.
    bool FilterMouseWheel(int delta);
    void OpenMediaFile(const QString& path);
    void OnPlayEnd();

    CCameraPicture& Picture() { return m_picture; }
    CDrawWnd* DrawWnd() { return m_bNoOverlay ? nullptr : &m_drawWnd; }
    DrawToolSettings& ToolSettings() { return m_toolSettings; }
    bool IsMainView() const { return m_bMainView; }
    // True while this view shows the camera-selection prompt.
    bool ShowsPrompt() const;

    // The camera lists are filled once per process, by the first centre device view.
    static bool CameraListsPending();
    static void ResetCameraListsPending();
    // What every view's play end runs first: the program empties the video popup's camera lists
    // and closes a shown head camera.
    static void SetPlayEndHook(std::function<void()> hook);

    // CDrawWndHost
    void OnOverlayPress() override;
    bool CloseShownPicture() override;
    void OpenDroppedFiles(const QStringList& files) override;
    void RepaintView() override { update(); }
    void DrawPictureFrame(QPainter& dc, int paneIndex, const QRect& client) override;

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void OnTimer(unsigned id);
    bool HostsMainStream() const;
    // The picture this view shows: the main camera picture while it is hosted here, else its own.
    CCameraPicture* ShownPicture();

    CCameraPicture m_picture{false};
    QWidget* m_parent = nullptr;
    CDrawWnd m_drawWnd;
    DrawToolSettings m_toolSettings;
    bool m_bMainView = false;
    bool m_bNoOverlay = false;
    int m_nBoardLayout = 0;
    CCameraPicture* m_mainPicture = nullptr;
    DrawStyle* m_sharedStyle = nullptr;
    std::function<void()> m_cameraListFill;
    std::function<void()> m_dropNotice;
    platform::WindowTimerSet m_timers;
};
