#pragma once
// CVideoParaTip: the video popup of the bottom bar. It chooses the main camera (a camera of the
// recording device, shown in the device view) and the head camera (any other camera), the
// picture size of the centre picture and of recordings, the head camera's effect preset and
// view, and opens a colour popup for either picture.
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

#include "ColorAdjustTip.h"
#include "VirtualTip.h"

class CCenterWnd;
class CHeadWnd;
class QComboBox;

// The key a camera's recording-device rule reads: a video device node carries its USB ids as
// "usb#vid_xxxx&pid_yyyy#" in front of the path; other paths are their own key.
QString CameraDeviceKey(const QString& path);
// Cameras (name, device key) split into the recording device's cameras (key with "pid_c498",
// any letter case), each put in front, and all others in order. Without a device camera the
// others are main cameras too, so a plain webcam can still fill the device view.
void SplitCameras(const std::vector<std::pair<QString, QString>>& cameras, QStringList* mainNames,
                  QStringList* headNames);

class CVideoParaTip : public CVirtualTip {
public:
    enum : int {
        kMainCombo = 10101,
        kHeadCombo = 10102,
        kEffectCombo = 10103,
        kMainLight = 8,
        kSizeFirst = 9, kSizeLast = 11,
        kHeadLight = 13,
        kHeadOn = 14, kHeadOff = 15,
        kFullView = 16, kWindowView = 17,
        kRotate = 18,
    };

    explicit CVideoParaTip(ZBSkinLoader* loader);
    ~CVideoParaTip() override;

    // The centre window whose main camera picture, device view and head camera the popup
    // steers; the main frame's by default.
    void SetCentre(CCenterWnd* centre);

    bool CanHide() const override;
    void OnHeadCameraOn();
    void OnHeadCameraOff();
    void ClearCameraLists();
    void RefreshCameraLists();
    // Lists emptied by a play end are filled again from the devices, the cameras chosen before
    // chosen again while they are there; nothing is opened. Run when the popup or the main page
    // (the centre window) shows again.
    void RefillEmptiedCameraLists();
    bool CameraListsEmptied() const { return m_bListsEmptied; }
    QString GetMainCameraName() const;
    QString GetHeadCameraName() const;
    void ShowColorTip(int toolbarId, int anchor);
    // The three lists' choices.
    void OnMainCameraChange();
    void OnEffectChange();

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

    bool HeadCameraOn() const { return m_bHeadCameraOn; }
    int DisplayMode() const { return m_displayMode; }
    QComboBox* MainCombo() const { return m_mainCameraCombo; }
    QComboBox* HeadCombo() const { return m_headCameraCombo; }
    QComboBox* EffectCombo() const { return m_effectCombo; }
    CColorAdjustTip& MainColorTip() { return m_mainColorTip; }
    CColorAdjustTip& HeadColorTip() { return m_headColorTip; }

protected:
    bool OnCreateTip() override;
    void OnAnchor(int anchor) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool EnumCameras();
    // Both lists anew from the devices, "none" first, nothing chosen yet; true with a main camera.
    bool FillCameraLists();
    CCenterWnd* Centre() const;
    // The head camera's window; none before it was first shown.
    CHeadWnd* Head() const;
    // The head camera's picture settings from an effect preset's row.
    void SetHeadPicture(int preset);
    void SetPictureSize(int v);

    bool m_bHeadCameraOn = false;
    QComboBox* m_mainCameraCombo = nullptr;
    QComboBox* m_headCameraCombo = nullptr;
    QComboBox* m_effectCombo = nullptr;
    // The effect last read or stored: what the list goes back to when a choice is refused.
    int m_effectInUse = 0;
    CColorAdjustTip m_mainColorTip;
    CColorAdjustTip m_headColorTip;
    QStringList m_mainCameraNames;
    QStringList m_headCameraNames;
    int m_displayMode = 0;
    CCenterWnd* m_centre = nullptr;
    // Emptied by a play end: the names chosen then, for the refill.
    bool m_bListsEmptied = false;
    QString m_mainChosen;
    QString m_headChosen;
};
