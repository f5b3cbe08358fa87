#pragma once
// IWorkspace: what the main window offers the subsystems that fill it: the centre pane's slots
// (left pane, centre window, right tool panel, bottom bar) and their layout, the keyboard's pan
// counters, the recorded-file list, and the commands the frame hands on to the panes.
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>

#include "ZBSkinRecords.h"

class QPoint;
class QWidget;

// The centre pane and the child ids of its slots.
enum : int {
    IDC_CENTER_PANE = 100,
    IDC_LEFT_WND = 11001,
    IDC_CENTER_WND = 11002,
    IDC_RIGHT_WND = 11003,
    IDC_BOTTOM_WND = 11004,
};

// Window messages of the main frame.
enum : std::uint32_t {
    WM_QUIT = 0x0012,
    WM_HOTKEY = 0x0312,
    WM_TOGGLE_HEAD_CAMERA = 0x81CB,
};

// Ids of the recording hot keys.
enum : int {
    HOTKEY_START_RECORD = 1,
    HOTKEY_STOP_RECORD = 2,
    HOTKEY_PAUSE_RECORD = 4,
    HOTKEY_EXIT_DESKTOP = 16,
};

// The nominal picture size of a "QINGXI_INDEX" setting: empty counts as 2; 1 is 1280 x 720,
// 2 is 1920 x 1280, anything else 720 x 480.
QSize NominalPictureSize(const QString& qingxiIndex);

// Where the children go in a pane of client rectangle `client`; all empty when the client
// rectangle less its top 6 pixels is empty.
struct CenterPaneLayout {
    RECT left;
    RECT right;
    RECT bottom;
    RECT paraTips;     // band of the centre window's parameter popups
    RECT pictureArea;  // the centre window is centred in it
    RECT center;
};
CenterPaneLayout CalcCenterPaneLayout(const RECT& client, QSize nominal);

class IWorkspace {
public:
    virtual ~IWorkspace() = default;

    // The main frame's window: the hot keys and WM_QUIT go to it.
    virtual QWidget* FrameWindow() = 0;
    // The centre pane, parent of the slots' children; null when it could not be made.
    virtual QWidget* Pane() const = 0;
    // The child in slot `id` (IDC_LEFT_WND .. IDC_BOTTOM_WND); null until its subsystem sets it.
    virtual QWidget* Slot(int id) const = 0;
    virtual void SetSlot(int id, QWidget* child) = 0;
    // Positions the children that exist; 0 when the pane is too small to hold them.
    virtual int LayoutPane() = 0;
    // Where the picture goes while there is no centre window, in the pane's coordinates.
    virtual QRect PictureRect() const = 0;
    // The keyboard's pan steps, shared with the device tip's move buttons.
    virtual int& PanStepsXRef() = 0;
    virtual int& PanStepsYRef() = 0;
    // The recorded-video list: a kept recording goes on top of it; a recording rewritten in
    // place shows its new size and length; it can show another folder.
    virtual void AddRecordedFile(const QString& path) = 0;
    virtual void RefreshRecordedFile(const QString& path) = 0;
    virtual void ShowRecordedFolder(const QString& folder) = 0;
    // Set by the panes: the device button's head-camera toggle, and Delete over the whiteboard
    // (false when the screen point is not over it).
    virtual void SetHeadCameraToggle(std::function<void()> toggle) = 0;
    virtual void SetWhiteboardDelete(std::function<bool(QPoint screenPoint)> remove) = 0;
};
