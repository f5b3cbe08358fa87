#pragma once
// CBottomWnd: the strip along the bottom of the recording workspace. Left: the system menu and
// the buttons of the video, record and voice popups; middle: the record buttons, which show
// what the recording commands last reported; right: the lesson sources and desktop mode. The
// bar only forwards its buttons: the recording commands refuse by themselves.
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include "ZBToolBar.h"
#include "platform/qt/WindowMessage.h"

class CCenterWnd;
class IProgram;
class CPjWndTip;
class CRecordParaTip;
class CVideoParaTip;
class CVirtualTip;
class CVoiceParaTip;
class ZBSkinLoader;

enum : unsigned { IDC_BOTTOM_LEFT_BAR = 10210, IDC_BOTTOM_MID_BAR = 10220, IDC_BOTTOM_RIGHT_BAR = 10230 };
// The popups' ids: the left bar's id plus the anchor of their button.
enum : int { IDC_VIDEO_TIP = 10218, IDC_RECORD_TIP = 10219, IDC_VOICE_TIP = 10220 };

// Anchors of the three bars, numbered from 7 in skin order.
enum : int {
    BOTTOM_MENU = 7, BOTTOM_VIDEO, BOTTOM_RECORD, BOTTOM_VOICE,
    BOTTOM_START = 7, BOTTOM_PAUSE, BOTTOM_RESUME, BOTTOM_STOP,
    BOTTOM_DEVICE = 7, BOTTOM_WHITEBOARD, BOTTOM_OFFICE, BOTTOM_DESKTOP,
};

// Starts a program, or opens a document with the desktop's viewer, given by its path, with an
// argument list (no shell sees either). Surrounding quotes of the path are dropped. A path
// longer than 259 characters is refused: cutting it could start another file. False when
// refused or when it cannot be started.
bool LaunchProgram(const QString& program, const QStringList& args = {});
// A file beside the main program's executable.
QString ProgramFilePath(const QString& name);

class CBottomWnd : public platform::WindowMessageTarget<QWidget> {
public:
    explicit CBottomWnd(ZBSkinLoader* loader);
    ~CBottomWnd() override;

    // Creates the bar and its toolbars; a toolbar that cannot be made ends the creation with
    // the later ones missing (the bar itself stays).
    bool Create(const QRect& rect, QWidget* parent, unsigned id);
    // The centre window the source buttons switch.
    void SetCenterWnd(CCenterWnd* centre);

    // 1 (or 4) recording, 2 stopped, 3 paused; any other value leaves the stop button only.
    void SetRecordState(int state);
    // 1 device view, 2 whiteboard, 3 Office courseware; other values change nothing.
    void SelectSourceMode(int mode);
    int SourceMode() const { return m_sourceMode; }
    // Takes the head camera out of full view, hides the courseware and hands the screen to the
    // desktop palette; the bar brings the source and the head camera's full view back when it
    // is shown again.
    void OnDesktopMode();
    // Shows the popup of left-bar anchor 8, 9 or 10 in the band above its button.
    bool ShowTipAbove(int anchor);
    CPjWndTip* TipHost() const;
    // Through the video popup when it was made, so its lists and buttons follow; the centre
    // window alone otherwise.
    void ToggleHeadCamera();
    void FillCameraLists();
    void ClearCameraLists();
    QString MainCameraName() const;
    QString HeadCameraName() const;

    ZBToolBar& LeftBar() { return m_leftBar; }
    ZBToolBar& MidBar() { return m_midBar; }
    ZBToolBar& RightBar() { return m_rightBar; }

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // The popups the host shows, made once: after the bar's first frame, or at once by the first
    // call that needs them.
    void CreateParaTips();
    void OnToolNotify(unsigned bar, int anchor);
    void ShowSystemMenu();
    void OnCommand(unsigned id);

    ZBSkinLoader* m_loader;
    QPointer<CCenterWnd> m_centre;
    ZBToolBar m_leftBar;
    ZBToolBar m_midBar;
    ZBToolBar m_rightBar;
    QPointer<CPjWndTip> m_tipHost;
    QPointer<CVideoParaTip> m_videoTip;
    QPointer<CRecordParaTip> m_recordTip;
    QPointer<CVoiceParaTip> m_voiceTip;
    int m_sourceMode = 1;
    bool m_bLeftForDesktop = false;
    bool m_tipsDue = false;  // the host is made, its popups not yet
};

// Puts a bottom bar into the main frame's workspace, wired to the centre window, the recording
// commands and their state. False when it cannot be made.
bool InstallBottomWnd(IProgram& app);

// Fills the main frame's workspace after its left pane: the right panel, the centre window and
// the bottom bar, in that order. False when one of them cannot be made; the rest are not made.
bool InstallWorkspace(IProgram& app);
