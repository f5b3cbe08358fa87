/*
 * Lays out a toolbar, a search box and a file list, and turns toolbar clicks into work on the
 * selected files. Clicks arrive as WM_NOTIFY in OnWindowMessage and go to OnCommand, which checks
 * how many files are selected and then either shows a message or calls the matching handler in
 * m_commands; a handler that is not set is skipped. Deleting is done here, and it also keeps the
 * main page's list and attribute pane in step. Search text comes as its own message and goes to
 * the list.
 */
#include "MainEditWnd.h"

#include <QFileInfo>
#include <QPainter>

#include "EditorMessages.h"
#include "FileListShell.h"
#include "FilesInUse.h"
#include "ListCtrlLocalFile.h"
#include "MediaCacheFolder.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "VideoAttriWnd.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {
constexpr int kMaxMerge = 5;
}

CMainEditWnd::CMainEditWnd(ZBSkinLoader* loader) : m_loader(loader), m_search(loader), m_list(loader)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (m_loader)
        m_bar.LoadSkin(m_loader, QStringLiteral("toolbar_video_edit_top"));
}

bool CMainEditWnd::Create(const QRect& rc, QWidget* parent, unsigned id)
{
    setParent(parent);
    setWindowTitle(QStringLiteral("CMainEditWnd"));
    platform::SetControlId(this, id);
    // The children are created without a place of their own; resizeEvent positions them once the
    // window has its geometry.
    m_bar.Create(this, IDC_TOOLBAR);
    m_search.Create(QRect(), this, IDC_SEARCH);
    m_list.Create(QRect(), this, IDC_LIST);
    setGeometry(rc);
    show();
    return true;
}

void CMainEditWnd::resizeEvent(QResizeEvent*)
{
    const int w = width();
    // The search box takes the right 190 pixels and the bar the rest: at width 800 the bar is 610
    // wide and the box starts at 610. The max calls stop a small window from giving a negative
    // size.
    m_bar.setGeometry(0, 6, std::max(0, w - 190), 42);
    m_search.setGeometry(w - 190, 6, 190, 42);
    m_list.setGeometry(0, 55, w, std::max(0, height() - 55));
}

void CMainEditWnd::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    COLORREF back = 0x282828;
    if (m_loader)
        m_loader->GetColor(QStringLiteral("main_back"), &back);
    dc.fillRect(rect(), platform::ColorRefToQColor(back));
}

int CMainEditWnd::ShowMessage(unsigned type, const QString& text)
{
    return SkinMessageBox(window(), text, GetSkinString(QStringLiteral("str_title")), type, m_loader);
}

void CMainEditWnd::OpenFolder(const QString& folder) { LocateInExplorer(folder); }

void CMainEditWnd::OnCommand(int code)
{
    // The lambda returns void, so "return message(...)" shows the text and leaves the command in
    // one statement.
    const auto message = [this](const char* key) { ShowMessage(MB_OK, GetSkinString(QString::fromLatin1(key))); };
    std::vector<QString> paths;
    m_list.GetSelectedPaths(paths);
    const int count = int(paths.size());
    switch (code) {
    case CMD_BACK:
        // Leaving with an empty search box also drops the search text the list may still hold; a
        // box with text in it keeps its filter.
        if (m_search.Edit() && m_search.Edit()->text().isEmpty())
            m_list.SetSearchText(QString());
        if (m_commands.back)
            m_commands.back();
        break;
    case CMD_WATERMARK:
    case CMD_TITLE_TAIL: {
        if (count != 1)
            return message("str_msg_one_vid");
        const auto& open = code == CMD_WATERMARK ? m_commands.watermark : m_commands.titleTail;
        if (open)
            open(this, paths[0]);
        break;
    }
    case CMD_MERGE:
        // Two to kMaxMerge files are passed on, so one file or six get a message instead.
        if (count < 2)
            return message("str_msg_chk_two_video");
        if (count > kMaxMerge)
            return message("str_msg_six_vid");
        if (m_commands.merge)
            m_commands.merge(this, paths);
        break;
    case CMD_CONVERT:
        // No selection is allowed here and hands the handler an empty path; two or more files are
        // refused.
        if (count > 1)
            return message("str_msg_one_vid_or_0");
        if (m_commands.convert)
            m_commands.convert(this, count == 1 ? paths[0] : QString());
        break;
    case CMD_UPLOAD:
        if (m_commands.upload)
            m_commands.upload(this);
        break;
    case CMD_ADVANCED_EDIT:
        if (m_commands.advancedEdit)
            m_commands.advancedEdit(paths);
        break;
    case CMD_LOCATE_FOLDER: OpenFolder(m_list.GetFolder()); break;
    case CMD_DELETE:
        if (count == 0)
            return message("str_msg_one_file_or_more");
        OnDelete(paths);
        break;
    default: break;
    }
}

void CMainEditWnd::OnDelete(const std::vector<QString>& paths)
{
    if (ShowMessage(MB_YESNO | MB_ICONQUESTION, GetSkinString(QStringLiteral("str_msg_whether_del"))) != IDYES)
        return;
    CListCtrlLocalFile* left = m_list.LeftList();
    CKeptInUse kept;
    for (const QString& path : paths) {
        // A path that Keep claims is not deleted; it is gathered for the single message at the
        // end.
        if (kept.Keep(path))
            continue;
        DeleteMediaFile(path);
        // Whether the file still exists decides the outcome, so a failed deletion leaves the main
        // page's entry and pane alone.
        if (!left || QFileInfo::exists(path))
            continue;
        // The main page's list and its pane lose the file with the library.
        if (const int row = left->FindItemByPath(path); row >= 0)
            left->DeleteItem(row, false);
        if (CVideoAttriWnd* pane = AttributePaneOf(left))
            pane->FollowRemoval(path);
    }
    // A file that could not be deleted is listed again.
    m_list.LoadFolder(m_list.GetFolder());
    // Shown after the reload, so the list behind the message already matches the folder.
    if (!kept.Empty())
        ShowMessage(MB_OK | MB_ICONEXCLAMATION, kept.Text());
}

platform::LRESULT_T CMainEditWnd::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                  platform::LPARAM_T lParam)
{
    if (message == platform::WM_NOTIFY && wParam == IDC_TOOLBAR && lParam) {
        OnCommand(platform::NotifyRecordOf(lParam).code);
        return 0;
    }
    if (message == WM_LIBRARY_SEARCH) {
        const auto* text = platform::ParamObject<QString>(lParam);
        // A null lParam stands for no text and clears the search.
        m_list.SetSearchText(text ? *text : QString());
        return 0;
    }
    return 0;
}
