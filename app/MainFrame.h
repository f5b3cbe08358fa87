#pragma once
// CMainFrame: the program's main window, a skinned frame holding two pages of the same size:
// the recording workspace (CCenterPane) and the video-edit page. It draws its own caption,
// steers the camera picture from the keyboard, dispatches the recording hot keys and refuses
// to close while a recording's file is still being finished.
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

#include "CenterPane.h"
#include "ZBWndFrameT.h"
#include "platform/qt/WindowTimers.h"

class CKorvanMorlaApp;
class CListCtrlLocalFile;
class QFont;

// Key codes the frame's keyboard table speaks.
enum : int {
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_DELETE = 46,
    VK_KEY_L = 76,
    VK_KEY_R = 82,
    VK_ADD = 107,
    VK_SUBTRACT = 109,
    VK_OEM_PLUS = 187,
    VK_OEM_MINUS = 189,
};
// The key code of a Qt key (0 for keys the table does not name).
int VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers);

// The video-edit page's child id (the same as the left pane's, in its own parent).
constexpr int IDC_VIDEO_EDIT_WND = 11001;

class CMainFrame : public ZBWndFrameT<QMainWindow>, public IWorkspace {
public:
    enum : unsigned { TIMER_PAN_ZOOM = 3, TIMER_ROTATE = 4 };

    CMainFrame(CKorvanMorlaApp* app, const QString& skinName = QStringLiteral("main"));
    ~CMainFrame() override;

    // Creates the window (caption from the skin, the workspace, fonts, pages laid out) at `rc`;
    // false when it cannot be made.
    bool LoadFrame(const QRect& rc);
    void LayoutPages();
    void ShowVideoEditPage(bool show);

    // Keyboard table: a key down sets its flag and starts its timer; any key up stops all.
    // True when the key was taken.
    bool OnKeyDown(int vk);
    void OnKeyUp();
    void OnTimer(unsigned id);
    void OnHotKey(int id);

    CCenterPane* CenterPane() const { return m_wndCenterPane; }
    QWidget* VideoEditPage() const { return m_wndVideoEdit; }
    // The recorded-video list of the left pane: finished recordings go on top of it. Null when
    // the left pane could not be made.
    CListCtrlLocalFile* LocalFileList() const;
    QFont* Font14() const { return m_pFont14; }
    QFont* Font12() const { return m_pFont12; }
    bool IsTimerRunning(unsigned id) const { return m_timers.IsRunning(id); }
    int PanStepsX() const { return m_nPanStepsX; }
    int PanStepsY() const { return m_nPanStepsY; }

    // IWorkspace
    QWidget* FrameWindow() override { return this; }
    QWidget* Pane() const override { return m_wndCenterPane; }
    QWidget* Slot(int id) const override;
    void SetSlot(int id, QWidget* child) override;
    int LayoutPane() override;
    QRect PictureRect() const override;
    int& PanStepsXRef() override { return m_nPanStepsX; }
    int& PanStepsYRef() override { return m_nPanStepsY; }
    void AddRecordedFile(const QString& path) override;
    void RefreshRecordedFile(const QString& path) override;
    void ShowRecordedFolder(const QString& folder) override;
    void SetHeadCameraToggle(std::function<void()> toggle) override { m_toggleHeadCamera = std::move(toggle); }
    void SetWhiteboardDelete(std::function<bool(QPoint screenPoint)> remove) override {
        m_whiteboardDelete = std::move(remove);
    }

    bool DrawCaptionAnchors(QPainter& dc, const RECT* rc, bool maximized) override;
    bool DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized) override;

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

    // Shows or hides the head camera on the device button's command; set by the bottom bar.
    std::function<void()> m_toggleHeadCamera;
    // Delete over the whiteboard: its active pane deletes its selection. False when the screen point
    // is not over the whiteboard. Set by the centre window.
    std::function<bool(QPoint screenPoint)> m_whiteboardDelete;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // Sees the keys of every widget of this window before they do.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The left pane in the workspace's left slot, with the file lists' skinned boxes.
    void CreateLeftPane();
    CKorvanMorlaApp* m_app;
    QFont* m_pFont14 = nullptr;
    QFont* m_pFont12 = nullptr;
    QWidget* m_client = nullptr;  // holds both pages
    QPointer<CCenterPane> m_wndCenterPane;
    QPointer<QWidget> m_wndVideoEdit;  // created on first show
    QSize m_lastPageSize;
    bool m_bClosing = false;

    bool m_bAnyKey = false;
    bool m_bPanRight = false;
    bool m_bPanLeft = false;
    bool m_bPanUp = false;
    bool m_bPanDown = false;
    bool m_bZoomIn = false;
    bool m_bZoomOut = false;
    bool m_bRotateL = false;
    bool m_bRotateR = false;
    int m_nPanStepsX = 0;  // never reset: panning stays within 200 steps of the start
    int m_nPanStepsY = 0;
    platform::WindowTimerSet m_timers;
};
