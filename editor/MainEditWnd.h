#pragma once
// CMainEditWnd: the video library page: nine commands across the top, the search bar at their
// right and the list of recorded videos below. The commands check how many videos are
// selected (only those the search shows count) and open the edit dialogs, the upload chooser
// or the advanced editor, show the folder, or delete the selected files.
#include <QWidget>

#include <functional>
#include <vector>

#include "SearchWnd.h"
#include "VideoListCtrl.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowMessage.h"

// What the library's commands open; each is given by the subsystem that owns the dialog.
struct LibraryCommands {
    std::function<void(QWidget* page, const QString& path)> watermark;
    std::function<void(QWidget* page, const QString& path)> titleTail;
    std::function<void(QWidget* page, const std::vector<QString>& paths)> merge;
    std::function<void(QWidget* page, const QString& path)> convert;  // empty path: none selected
    std::function<void(QWidget* page)> upload;
    std::function<void(const std::vector<QString>& paths)> advancedEdit;
    std::function<void()> back;
};

class CMainEditWnd : public platform::WindowMessageTarget<QWidget> {
public:
    static constexpr unsigned IDC_TOOLBAR = 1101;
    static constexpr unsigned IDC_SEARCH = 1001;
    static constexpr unsigned IDC_LIST = 1002;
    enum : int {
        CMD_BACK = 7,
        CMD_WATERMARK,
        CMD_TITLE_TAIL,
        CMD_MERGE,
        CMD_CONVERT,
        CMD_UPLOAD,
        CMD_ADVANCED_EDIT,
        CMD_LOCATE_FOLDER,
        CMD_DELETE,
    };

    explicit CMainEditWnd(ZBSkinLoader* loader);
    bool Create(const QRect& rc, QWidget* parent, unsigned id);
    void SetCommands(LibraryCommands commands) { m_commands = std::move(commands); }

    void OnCommand(int code);
    CVideoListCtrl* List() { return &m_list; }
    CSearchWnd* Search() { return &m_search; }
    ZBToolBar4Tip* ToolBar() { return &m_bar; }

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    // A skinned message box owned by the page; the pressed button's id.
    virtual int ShowMessage(unsigned type, const QString& text);
    virtual void OpenFolder(const QString& folder);
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnDelete(const std::vector<QString>& paths);

    ZBSkinLoader* m_loader;
    ZBToolBar4Tip m_bar;
    CSearchWnd m_search;
    CVideoListCtrl m_list;
    LibraryCommands m_commands;
};
