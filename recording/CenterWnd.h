#pragma once
// CCenterWnd: the picture area of the main window and the rectangle a recording captures
// outside desktop mode. It shows one lesson source at a time, keeps the source tips beside
// itself, moves the main camera picture to the view that shows it and forwards the tool
// choices to the visible source's overlay.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "BaiBanParaTip.h"
#include "BaiBanWnd.h"
#include "DrawStyle.h"
#include "HeadWnd.h"
#include "KeJianParaTip.h"
#include "MorlaParaTip.h"
#include "OfficeContainer.h"
#include "QuendaWnd.h"

class CCameraPicture;
class IProgram;

class CCenterWnd : public QWidget {
public:
    enum : int {
        IDC_DEVICE_VIEW = 1001,
        IDC_WHITEBOARD = 1002,
        IDC_OFFICE = 1003,
        IDC_DEVICE_TIP = 1004,
        IDC_WHITEBOARD_TIP = 1005,
        IDC_OFFICE_TIP = 1006,
    };

    // Holds the application's main camera picture.
    CCenterWnd();
    ~CCenterWnd() override;

    // Creates the tip (a sibling under `parent`), this window and its sources; starts in mode 1.
    bool Create(const QRect& rect, QWidget* parent, int id);

    // The source buttons' switch: 1 device view, 2 whiteboard, 3 Office.
    void SetMode(int mode);
    // What the application's view-mode change does to the sources: the overlays follow the
    // mode, the main camera moves to the view that shows it and runs only while shown.
    void OnViewMode(int mode, bool keepCamera);
    void UpdateOverlays(int mode);
    void MoveParaTips(const QRect& rect);
    void RepaintView();

    void SetPenMode(int penMode);
    void SetToolKind(int toolKind);
    void ClearVisibleView();
    void ApplyDrawStyle();
    void ToggleTeachingAid(int aidKind);

    // The head camera's window over this one, made on the first show.
    void ShowHeadCamera(bool show);
    CHeadWnd* HeadWnd() const { return m_headWnd; }
    // The head camera's window, made hidden when it was never shown; null when it cannot be made.
    CHeadWnd* EnsureHeadWnd();
    bool HeadCameraShown() const { return m_bHeadShown; }
    // Told of every view mode first (the bottom bar closes its popups away from the views).
    std::function<void(int mode)> viewModeListener;

    CCameraPicture* MainPicture() const { return m_mainPicture.get(); }
    CQuendaWnd* DeviceView() const { return m_deviceView; }
    CMorlaParaTip* DeviceTip() const { return m_deviceTip; }
    CBaiBanWnd* Whiteboard() const { return m_whiteboard; }
    CBaiBanParaTip* WhiteboardTip() const { return m_whiteboardTip; }
    COfficeContainer* OfficeContainer() const { return m_office; }
    CKeJianParaTip* OfficeTip() const { return m_officeTip; }
    DrawStyle& Style() { return m_style; }
    // Opens the first camera in the device view, or moves the main picture there when none.
    void FillCameraLists();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Stopped and gone before the views it draws into.
    std::unique_ptr<CCameraPicture> m_mainPicture;
    DrawStyle m_style;
    QPointer<CQuendaWnd> m_deviceView;
    QPointer<CMorlaParaTip> m_deviceTip;
    QPointer<CBaiBanWnd> m_whiteboard;
    QPointer<CBaiBanParaTip> m_whiteboardTip;
    QPointer<COfficeContainer> m_office;
    QPointer<CKeJianParaTip> m_officeTip;
    QPointer<CHeadWnd> m_headWnd;
    bool m_bHeadShown = false;
};

// Puts a centre window into the main frame's workspace and hands the application its main
// camera picture and view-mode changes. False when the window cannot be made.
bool InstallCenterWnd(IProgram& app);
// The centre window installed in app's main frame; null before it is installed.
CCenterWnd* InstalledCenterWnd(const IProgram* app);
