/*
 * Shows a saved path and turns two buttons into the result of exec(). OnInitDialog creates the
 * buttons, DrawFrame paints the caption and the path over the base frame, and OnWindowMessage
 * passes button commands through HandleOkCancel. The path is set once at construction, so the
 * painted text and the opened folder use the same value.
 */
#include "DlgExportEnd.h"

#include <QFileInfo>
#include <QPainter>

#include "DialogKeyFilter.h"
#include "EditorLook.h"
#include "FileListShell.h"
#include "SkinString.h"
#include "ZBSkinLoader.h"
#include "platform/qt/WindowNotify.h"

namespace {

// The client area in pixels (230 x 97 dialog units).
constexpr int kClientWidth = 345;
constexpr int kClientHeight = 158;

}  // namespace

bool OpenFolderAndSelectFile(const QString& path)
{
    // The checks run left to right, so LocateInExplorer gets only a path that names a file at this
    // moment. An empty path, a folder or a file deleted since the save gives false.
    return !path.isEmpty() && QFileInfo(path).isFile() && LocateInExplorer(path);
}

CDlgExportEnd::CDlgExportEnd(ZBSkinLoader* loader, const QString& savedPath, QWidget* parent)
    : ZBDialogFrame(loader, QStringLiteral("child_domodal"), parent), m_path(savedPath)
{
    setModal(true);
    resize(kClientWidth, kClientHeight);
    // It closes only through its buttons: its first button has the focus when it opens.
    new CDialogKeyFilter(this, true);
}

bool CDlgExportEnd::OnInitDialog()
{
    CreateDialogButtons(this, loader, kClientWidth, kClientHeight, &m_open, &m_cancel, "str_msg_opendir");
    ZBDialogFrame::OnInitDialog();
    setWindowTitle(GetSkinString(QStringLiteral("str_title")));
    return true;
}

bool CDlgExportEnd::DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized)
{
    if (!ZBDialogFrame::DrawFrame(dc, rc, title, active, maximized))
        return false;
    dc.save();
    std::shared_ptr<QFont> font;
    if (loader && loader->GetFont(QStringLiteral("font_songti12_normal"), &font) && font)
        dc.setFont(*font);
    dc.setPen(Qt::white);
    const QRect caption(rc->left + 10, rc->top + 30, rc->right - rc->left - 20, 20);
    dc.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, GetSkinString(QStringLiteral("str_save_to")));
    const QRect pathRect(rc->left + 10, rc->top + 60, rc->right - rc->left - 20, 50);
    // A long path loses its middle, so its start and the file name stay readable. In a frame 345
    // pixels wide the text has 345 - 20 = 325 pixels.
    dc.drawText(pathRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                dc.fontMetrics().elidedText(m_path, Qt::ElideMiddle, pathRect.width()));
    dc.restore();
    return true;
}

platform::LRESULT_T CDlgExportEnd::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                   platform::LPARAM_T lParam)
{
    // A folder that cannot be shown is not reported: the file is written all the same.
    if (HandleOkCancel(message, wParam, [this] {
            OpenFolderAndSelectFile(m_path);
            done(1);
        }))
        return 0;
    return ZBDialogFrame::OnWindowMessage(message, wParam, lParam);
}
