#pragma once
// CBaiBanParaTip: the strip of whiteboard settings under the centre window in whiteboard mode:
// board 1 or 2, the layout of the current board, the active pane's background colour and ruled
// pattern, fit and source size for its picture, and the board camera.
#include <QPointer>
#include <QWidget>

#include "BKMenuBar.h"
#include "ColorButton.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowMessage.h"

class CBaiBanWnd;
class CCameraPicture;
class CDrawWnd;
class ZBSkinLoader;

// What the bar remembers per board.
struct BOARD_STATE {
    COLORREF colour = 0xFFFFFF;  // shown in the colour button when the board is chosen
    int cameraOn = 0;
    int layoutAnchor = 14;
};

class CBaiBanParaTip : public platform::WindowMessageTarget<QWidget> {
public:
    enum : unsigned { IDC_TOOLBAR = 10001, IDC_COLOR_BUTTON = 10101 };
    enum : int {
        ANCHOR_BOARD_1 = 7,
        ANCHOR_BOARD_2 = 8,
        ANCHOR_BACKGROUND = 9,
        ANCHOR_FIT = 10,
        ANCHOR_SOURCE_SIZE = 11,
        ANCHOR_CAMERA_ON = 12,
        ANCHOR_CAMERA_OFF = 13,
        ANCHOR_LAYOUT_ONE = 14,
        ANCHOR_LAYOUT_FOUR = 17,
    };

    explicit CBaiBanParaTip(ZBSkinLoader* loader);
    ~CBaiBanParaTip() override;

    // The boards this bar steers and the application's camera picture; set before Create.
    void SetBoardHost(CBaiBanWnd* host, CCameraPicture* mainPicture);
    bool Create(const QRect& rect, QWidget* parent, int id);

    void OnSelectBoard(int anchor);
    void OnLayoutButton(int anchor);
    void OnColorChosen();
    void OnBackgroundButton();
    void ShowBackgroundMenu(bool show);
    // Closes the background menu wherever the cursor is (a pattern was chosen).
    void CloseBackgroundMenu();
    void OnFitScreen();
    void OnSourceSize();
    void OnBoardCameraOn();
    void OnBoardCameraOff();
    // Anchors 12 and 13 as the camera flag says.
    void ShowCameraAnchors(bool cameraOn);

    BOARD_STATE* CurrentBoard() const { return m_current; }
    BOARD_STATE& Board(int board) { return board == 1 ? m_board1 : m_board2; }
    ZBToolBar* ToolBar() const { return m_toolBar; }
    CColorButton* ColorButton() const { return m_colorButton; }
    CBKMenuBar* BackgroundMenu() const { return m_menu; }
    CBaiBanWnd* BoardHost() const { return m_host; }
    // Where the background choices go: the overlay of the current board's active pane, which is
    // pane (0, 0) when the board names none of its shown panes.
    CDrawWnd* ActiveDrawWnd() const;

    // The board anchor chosen last in this process (-1 before the first choice).
    static int LastBoardAnchor();
    static void ResetLastBoardAnchor();

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // The pattern menu is a window of its own: it goes with the bar, or a choice made on it after
    // a change of view would reach a board that is not shown.
    void hideEvent(QHideEvent* e) override;

private:
    ZBSkinLoader* m_loader;
    QPointer<ZBToolBar> m_toolBar;
    QPointer<CColorButton> m_colorButton;
    QPointer<CBKMenuBar> m_menu;
    BOARD_STATE* m_current = nullptr;
    BOARD_STATE m_board1;
    BOARD_STATE m_board2;
    CBaiBanWnd* m_host = nullptr;
    CCameraPicture* m_mainPicture = nullptr;
};

// Puts `ctrl` at areaLeft + x, `width` wide and centred in the area's height (its own height
// kept), and cuts (x + insetLeft, top + insetTop, x + width - insetRight, top + h - insetBottom)
// out of `region`. areaRight is not used.
void PlaceTipControl(QWidget* ctrl, int x, int width, QRegion* region, int insetLeft, int insetTop, int insetRight,
                     int insetBottom, int areaLeft, int areaTop, int areaRight, int areaBottom);
