#pragma once
// CDeskTopDlg: the desktop palette. In desktop mode it stands in for the main window: it floats at
// the top-right of the work area, slides out of sight at a screen edge, offers the drawing tools for
// a full-screen overlay, the choice of recording the whole screen or a custom region, the record
// buttons and the way back to the main window.
#include <QPointer>
#include <QRect>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "DesktopPalette.h"
#include "DrawStyle.h"
#include "DrawToolSettings.h"
#include "DrawWnd.h"
#include "SizingSeeker.h"
#include "ToolPopup.h"
#include "ZBDialogFrame.h"
#include "ZBToolBar.h"

class IProgram;

enum : std::uint32_t { WM_DESK_KEEP_TOPMOST = 0x0857 };

// Anchors of the palette's tool bar after the drawing tools (TOOL_ANCHOR_MOUSE .. TOOL_ANCHOR_HAND).
enum : int {
    DESK_FULL = 20,
    DESK_DEFINE = 21,
    DESK_RECORD_BK = 22,
    DESK_START = 23,
    DESK_PAUSE = 24,
    DESK_RESUME = 25,
    DESK_STOP = 26,
    DESK_BACK = 27,
    DESK_UP = 28,
    DESK_FULL_SIZE = 29,
    DESK_CUSTOM_SIZE = 30,
};

constexpr int kDeskToolBarId = 406;
constexpr QSize kPaletteSize(180, 479);

struct RecordButtons {
    bool start, pause, resume, stop;
    friend bool operator==(const RecordButtons&, const RecordButtons&) = default;
};
// Which record buttons a record state (1 recording, 2 stopped, 3 paused, 4 as 1) shows.
RecordButtons RecordButtonsFor(int state);
// Where the palette docks in a work area.
QRect PaletteDockRect(const QRect& workArea);
// Whether a palette at `r` lies against an edge of the screen (and can slide out there).
bool TouchesScreenEdge(const QRect& r, QSize screen);
// One 20-pixel step out of sight (10 pixels stay) or back in; nothing when there is none to take.
std::optional<QRect> SlideOutStep(const QRect& r, QSize screen);
std::optional<QRect> SlideInStep(const QRect& r, QSize screen);
// The first window rectangle (top of the stacking order first) that can start a custom region,
// clipped to the screen; else a centred 640 x 320 rectangle.
QRect ChooseInitialRegion(const std::vector<QRect>& windowsTopDown, QSize screen);

class CDeskTopDlg : public ZBDialogFrame, public IDesktopPalette, public IToolPopupOwner {
public:
    enum : unsigned { TIMER_WATCH = 1, TIMER_SLIDE_IN = 2, TIMER_SLIDE_OUT = 3 };

    explicit CDeskTopDlg(ZBSkinLoader* loader);
    ~CDeskTopDlg() override;

    QWidget* Window() override { return this; }
    bool HasWindow() const override { return m_initDone; }
    bool CreatePalette() override;
    void ShowPalette(bool show) override;

    bool OnInitDialog() override;
    // The caption: a strip of the caption colour, the icon, the caption buttons (the hot or
    // pressed one on a fill of its own) and the title, cut short with an ellipsis.
    bool DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized) override;
    void SetRecordState(int state);
    void ApplyRegionChoice(bool fullScreen);
    bool FullScreenChoice() const { return m_bFullScreen; }
    void Dock(bool slideOut);
    void OnTimer(unsigned id);
    void OnToolBarNotify(int anchor);
    // The region selector's size as the custom-size label.
    void OnSeekerRegionChanged();
    void OnKeepTopmost();

    // Drawing tools: a family button re-applies its last tool and opens its popup; the popups'
    // choices land here.
    void OnToolFamilyButton(int anchor);
    void ShowToolPopup(int anchor);
    void CommitToolChoice(bool stampHide, int mainAnchor, const RECT& normal, const RECT& hot, int value);
    void SetPenColor(COLORREF colour);
    void SetPenWidth(int width);
    QWidget* OpenPopup() const { return m_popupHost.OpenPopup(); }
    int RememberedTool(int anchor) const;
    // The number of sides of a new polygon, offered 3; the polygon dialog by default.
    std::function<int(int current)> m_askPolygonSides;

    QWidget* PopupOwnerWindow() override { return this; }
    void OnToolPopupChoice(int popupKind, int anchor, bool pushed) override;
    void OnToolPopupColor(COLORREF colour) override;
    void OnToolPopupAlpha(int alpha) override;
    void OnToolPopupFontFace(const QString& face) override;
    void OnToolPopupFontSize(const QString& sizeText) override;

    CSizingSeeker& Seeker() { return m_seeker; }
    ZBToolBar& ToolBar() { return m_toolBar; }
    CDrawWnd& Overlay() { return m_overlay; }
    DrawToolSettings& Settings() { return m_settings; }
    DrawStyle& Style() { return m_style; }
    bool Shown() const;
    bool IsTimerRunning(unsigned id) const { return m_slideTimers.IsRunning(id); }
    // Keep-on-top messages received.
    int KeepTopmostCount() const { return m_keepTopmostCount; }

    // Where the palette learns of its surroundings; tests replace them.
    std::function<QRect()> m_workArea;
    std::function<QPoint()> m_cursorPos;
    std::function<std::vector<QRect>()> m_windowsTopDown;
    // The head-camera window, kept on top while the palette shows (null when there is none); the
    // centre window's in the running program.
    std::function<QWidget*()> m_headCamera;
    // How long the keep-on-top thread waits between turns while the palette shows and while not.
    void SetKeepTopmostIntervals(std::chrono::milliseconds shown, std::chrono::milliseconds hidden);

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    void closeEvent(QCloseEvent* e) override;
    // Esc: the way back, as the back arrow.
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void SetShown(bool shown);
    void KeepTopmostLoop();
    void OnClose();
    void Leave();
    // What Esc pressed on target does here: nothing (the target answers it), throwing away the
    // text of the open text box, closing the open tool popup, or leaving desktop mode.
    enum class EscapeAction { None, DiscardText, ClosePopup, Leave };
    EscapeAction EscapeActionFor(const QWidget* target) const;
    void AttachSettings(bool redraw);
    void SetTool(int kind, int anchor);
    void KeepPaletteOnTop();
    QRect FindInitialRegion() const;
    QWidget* MakePopup(int kind);
    void StyleChanged();

    mutable std::mutex m_lock;  // guards what the keep-on-top thread reads
    std::condition_variable m_wake;
    bool m_bShown = false;
    bool m_bStop = false;
    std::chrono::milliseconds m_keepTopmostShown{2000}, m_keepTopmostHidden{3000};
    unsigned m_intervalsChanged = 0;
    std::thread m_keepTopmost;

    ZBToolBar m_toolBar;
    bool m_bFullScreen = true;
    CSizingSeeker m_seeker;
    CDrawWnd m_overlay;
    DrawToolSettings m_settings;
    DrawStyle m_style;
    struct ShowCall {
        std::chrono::steady_clock::time_point at;
        bool show;
    };
    std::optional<ShowCall> m_lastShowCall;
    int m_keepTopmostCount = 0;
    platform::WindowTimerSet m_slideTimers;
    CToolPopupHost m_popupHost;
    QPointer<QWidget> m_popups[TOOL_POPUP_ALPHA + 1];
    int m_familyValue[4] = {};  // last choice of the line, text, shape and aids popups
    bool m_inShowPopup = false;
};

// Wires the palette into the running program: the application makes it on the first switch to
// desktop mode, and the recording commands take its region and tell it the record state.
void InstallDesktopMode(IProgram& app);
