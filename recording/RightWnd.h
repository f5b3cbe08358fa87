#pragma once
// CRightWnd: the column at the right of the workspace. At the top the drawing tool box for the
// overlay of whatever source the centre window shows (sub-tools in popups beside its buttons),
// below it the material tabs: snapshots and imported pictures, imported videos, picture frames.
// Tool choices go through the centre window to every source; style choices go into its shared
// style and are applied to the sources again.
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <map>

#include "ListCtrlLocalFile.h"
#include "ListCtrlRahmen.h"
#include "Settings.h"
#include "ToolPopup.h"
#include "WBColorBar.h"
#include "WBMenuBar.h"
#include "WBMenuBar2.h"
#include "ZBToolBar.h"
#include "ZBSkinRecords.h"
#include "platform/qt/WindowMessage.h"

class CCenterWnd;
class ZBSkinLoader;
class IProgram;
struct DrawStyle;

// Where the panel's children go in a client area of w x h; all empty for an empty area.
struct RightWndLayout {
    QRect toolBox, tabs, frameList, pictureBar, videoBar, pictureList, videoList;
    int iconSide = 0;  // tile side of the frame list, 0 when there is no room
};
RightWndLayout CalcRightWndLayout(int w, int h);

// Copies the picture `source` into `folder` under its own name. When that name exists there,
// `askOverwrite(name)` decides (false keeps the file and imports nothing). The copy goes to a
// temporary file that replaces the target only when complete, and the file that already is the
// one in the folder is kept as it is. The imported path; empty with *failed false for a refusal,
// with *failed true for a failed copy.
QString ImportPictureFile(const QString& source, const QString& folder,
                          const std::function<bool(const QString& name)>& askOverwrite, bool* failed);

class CRightWnd : public platform::WindowMessageTarget<QWidget>, public IToolPopupOwner {
public:
    enum : unsigned {
        IDC_TOOLBOX = 406,
        IDC_TABS = 408,
        IDC_PICTURE_BAR = 10001,
        IDC_VIDEO_BAR = 10002,
        IDC_PICTURE_LIST = 10003,
        IDC_VIDEO_LIST = 10004,
        IDC_FRAME_LIST = 10005,
    };
    enum : int { TAB_PICTURES = 7, TAB_VIDEOS = 8, TAB_FRAMES = 9 };
    enum : int { BAR_CAPTURE = 7, BAR_ADD = 8, VIDEO_BAR_ADD = 7 };

    CRightWnd(ZBSkinLoader* loader, CCenterWnd* centre);
    ~CRightWnd() override;

    // The workspace makes this panel before the centre window and links the two once it exists;
    // until then the tools have nothing to act on.
    void SetCentre(CCenterWnd* centre) { m_centre = centre; }

    // The panel and its bars and lists; false when one of them cannot be made. `saveFolder`
    // holds "Image" and "VideoImport"; empty takes the setting SAVE_PATH.
    bool Create(const QRect& rect, QWidget* parent, unsigned id, const QString& saveFolder = QString());

    // Closes the open popup (rememberClose: a choice closed it) and, unless anchor is -1, gives
    // the anchor the icon of the choice, remembers the tool of a family and pushes the anchor.
    void SelectTool(bool rememberClose, int anchor, const RECT* normal, const RECT* hot, int toolKind);
    void ClosePopup();
    void ShowToolPopup(int anchor);
    void SetPenWidth(int width);
    void SetPenColor(COLORREF colour);
    void SetAlpha(int alpha);
    // anchor: 12 bold, 13 italic, 14 underline of the text popup.
    void SetFontStyle(int anchor, bool on);

    // The tool box's, the tabs' and the bars' clicks.
    void OnToolBox(int anchor);
    void OnTab(int tab);
    void Capture();
    void ImportPictures();
    void ImportVideos();

    ZBToolBar* ToolBox() const { return m_toolBox; }
    ZBToolBar* Tabs() const { return m_tabs; }
    CListCtrlLocalFile* PictureList() const { return m_pictureList; }
    CListCtrlLocalFile* VideoList() const { return m_videoList; }
    CListCtrlRahmen* FrameList() const { return m_frameList; }
    QWidget* OpenPopup() const { return m_popups.OpenPopup(); }
    int OpenPopupAnchor() const { return m_popups.OpenAnchor(); }
    int RememberedTool(int anchor) const;
    CToolPopupHost& PopupHost() { return m_popups; }
    QWidget* Popup(int kind) const;
    // The lists' folders, read once; empty while the save folder could not be read. Imported
    // pictures go to the setting's folder of the moment.
    QString ImageFolder() const { return m_saveFolder.isEmpty() ? QString() : m_saveFolder + QStringLiteral("/Image/"); }
    QString VideoFolder() const {
        return m_saveFolder.isEmpty() ? QString() : m_saveFolder + QStringLiteral("/VideoImport");
    }
    // Reads the save folder when it is not known yet and points the lists at it; its reason
    // when it still cannot be read.
    SettingsError EnsureSaveFolder();

    // What the panel asks of the user; tests answer in place of the dialogs. chooseFiles gets
    // true for videos; message boxes get the text and the box type and answer with the button;
    // askSides runs the polygon dialog offering a number and answers the number it holds when it
    // closes, confirmed or not; askCaptureSource answers 1 main camera, 0 head camera, -1 cancel.
    std::function<QStringList(bool videos)> chooseFiles;
    std::function<int(const QString& text, unsigned type)> messageBox;
    std::function<int(int offered)> askSides;
    std::function<int()> askCaptureSource;
    std::function<bool(const QString& source, QString& saved)> captureMain;
    // The main camera chosen in the video popup; empty when none.
    std::function<QString()> mainCameraName;
    std::function<bool(const QString& source, QString& saved)> captureHead;
    // The head camera chosen in the video popup; empty when none.
    std::function<QString()> headCameraName;

    // IToolPopupOwner
    QWidget* PopupOwnerWindow() override { return this; }
    void OnToolPopupChoice(int popupKind, int anchor, bool pushed) override;
    void OnToolPopupColor(COLORREF colour) override { SetPenColor(colour); }
    void OnToolPopupAlpha(int alpha) override { SetAlpha(alpha); }
    void OnToolPopupFontFace(const QString& face) override;
    void OnToolPopupFontSize(const QString& sizeText) override;

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // The pointer leaving a list takes its hover picture away.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* EnsurePopup(int kind);
    DrawStyle& Style();
    void RefreshStyle();
    void DefaultHooks();

    ZBSkinLoader* m_loader;
    QPointer<CCenterWnd> m_centre;
    QPointer<ZBToolBar> m_toolBox;
    QPointer<ZBToolBar> m_tabs;
    QPointer<ZBToolBar> m_pictureBar;
    QPointer<ZBToolBar> m_videoBar;
    QPointer<CListCtrlLocalFile> m_pictureList;
    QPointer<CListCtrlLocalFile> m_videoList;
    QPointer<CListCtrlRahmen> m_frameList;
    CToolPopupHost m_popups;
    QPointer<QWidget> m_popupWindows[TOOL_POPUP_ALPHA + 1];
    std::map<int, int> m_rememberedTool;
    bool m_inShowPopup = false;
    QString m_saveFolder;  // empty until it could be read
    bool m_folderGiven = false;  // made with a folder of its own, not the setting's
};

// Puts a right panel into the main frame's workspace, linked to the centre window when that exists
// (else installing the centre window links it). False without a workspace or when the panel cannot
// be made.
bool InstallRightWnd(IProgram& app);
