#pragma once
// CLeftWnd: the left column of the recording workspace: a title bar with the library button,
// the recorded videos of the save folder as tiles, and the attribute pane of the focused one.
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "Settings.h"
#include "ZBSkinRecords.h"
#include "platform/qt/WindowMessage.h"

class CListCtrlLocalFile;
class CVideoAttriWnd;
class ZBSkinLoader;
class ZBToolBar;

// region minus rect.
void SubtractRectFromRgn(const RECT& rect, QRegion* region);

// Where the children go in a client area of w x h.
struct LeftWndLayout {
    QRect title;
    QRect list;
    QRect attributes;
    int tileWidth = -1;  // -1: keep the list's tile width
};
LeftWndLayout CalcLeftWndLayout(int w, int h);

class CLeftWnd : public platform::WindowMessageTarget<QWidget> {
public:
    explicit CLeftWnd(ZBSkinLoader* skinLoader, QWidget* parent = nullptr);
    ~CLeftWnd() override;

    virtual bool Create(const QRect& rect, QWidget* parent, unsigned id);
    CListCtrlLocalFile* List() const { return m_list; }
    CVideoAttriWnd* AttriWnd() const { return m_attri; }
    ZBToolBar* TitleBar() const { return m_title; }

    // What the library button asks of the main frame: whether the head camera is opening, and
    // showing the library page on a folder. Set by the frame.
    std::function<bool()> isHeadCameraOpening;
    std::function<void(const QString& folder)> openLibrary;

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    virtual void DrawBackground(QPainter* dc);
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

    // How often a save folder that could not be read is read again.
    static constexpr int kFolderRetryMs = 3000;

private:
    // Lists the save folder's videos; its reason when it cannot be read (read again later).
    SettingsError ListSaveFolder();
    void OnListSelChange();
    void OnOpenLibrary();

    ZBSkinLoader* m_skinLoader;
    ZBToolBar* m_title = nullptr;
    CListCtrlLocalFile* m_list = nullptr;
    CVideoAttriWnd* m_attri = nullptr;
    QTimer m_folderRetry;
};
