/*
 * Builds and runs a column of three children: title bar, file list and attribute pane. Create
 * makes them in turn, sets the list's query and then gives it the save folder, with a timer that
 * tries again while the folder cannot be read. A selection change in the list arrives as a window
 * message, and the focused row's path goes on to the attribute pane. The title bar's notification
 * leads to the openLibrary callback with the list's folder.
 */
#include "LeftWnd.h"

#include <QPainter>

#include "FileListShell.h"
#include "ListCtrlLocalFile.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "Settings.h"
#include "VideoAttriWnd.h"
#include "ZBSkinLoader.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowNotify.h"

namespace {
constexpr unsigned IDC_LEFT_TITLE = 10001;
constexpr unsigned IDC_LEFT_LIST = 10002;
constexpr int kLibraryAnchor = 8;
}  // namespace

void SubtractRectFromRgn(const RECT& rect, QRegion* region) { *region = region->subtracted(QRegion(rect.ToQRect())); }

LeftWndLayout CalcLeftWndLayout(int w, int h)
{
    // For 300 x 600 the title takes rows 0 to 29, the list starts at 32 and is 322 high, the
    // attributes start at 360, and tiles are 265 wide. An empty client area returns empty
    // rectangles, which resizeEvent takes as nothing to do.
    LeftWndLayout l;
    if (w <= 0 || h <= 0) return l;
    l.title = QRect(0, 0, w, 30);
    // A pane too short for the list leaves it empty rather than negative.
    l.list = QRect(0, 32, w, std::max(0, h - 278));
    l.attributes = QRect(0, h - 240, w, 240);
    if (w >= 36) l.tileWidth = w - 35;
    return l;
}

CLeftWnd::CLeftWnd(ZBSkinLoader* skinLoader, QWidget* parent) : WindowMessageTarget(parent), m_skinLoader(skinLoader)
{
    // Qt no longer clears the background with this attribute, so paintEvent has to fill each pixel
    // the children leave free.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CLeftWnd::~CLeftWnd() = default;

bool CLeftWnd::Create(const QRect& rect, QWidget* parent, unsigned id)
{
    setParent(parent);
    setGeometry(rect);
    platform::SetControlId(this, id);
    show();
    auto* title = new ZBToolBar(this);
    if (!title->LoadSkin(m_skinLoader, QStringLiteral("lzbaner")) || !title->Create(this, IDC_LEFT_TITLE)) {
        delete title;
        return true;  // the pane stands, without children
    }
    m_title = title;
    m_attri = new CVideoAttriWnd(this);
    if (!m_attri->Create(this, QRect())) return false;
    m_list = new CListCtrlLocalFile(this);
    if (!m_list->Create(this, IDC_LEFT_LIST, m_skinLoader)) return false;
    m_list->SetViewMode(PJLISTCTRL_VIEW_ICON);
    m_attri->SetFileList(m_list);
    LOCAL_FILE_QUERY query;
    query.typeFilter = LOCAL_FILE_VIDEO;
    query.AddSortKey(QStringLiteral("CREATETIME"), 0);
    // The query must be in place before ListSaveFolder: SetFolder starts a scan with the query of
    // that moment, and SetQuery alone starts none.
    m_list->SetQuery(query);
    // The geometry was set before the children existed, so they are laid out by hand here; the
    // handler does not use its event, so null will do.
    resizeEvent(nullptr);
    // A save folder that cannot be read lists nothing (its default would be "/Video") and is
    // read again until it can be.
    m_folderRetry.setInterval(kFolderRetryMs);
    connect(&m_folderRetry, &QTimer::timeout, this, [this] { ListSaveFolder(); });
    ListSaveFolder();
    return true;
}

SettingsError CLeftWnd::ListSaveFolder()
{
    if (!m_list) return {};
    const SettingRead<QString> videos = ReadSaveFolder(QStringLiteral("/Video"));
    if (!videos) {
        // A timer already running is left alone, since starting it again would put off the next
        // try.
        if (!m_folderRetry.isActive()) m_folderRetry.start();
        return videos.Error();
    }
    m_folderRetry.stop();
    if (m_list->GetFolder() != videos.Value()) m_list->SetFolder(videos.Value());
    return {};
}

void CLeftWnd::resizeEvent(QResizeEvent*)
{
    const LeftWndLayout l = CalcLeftWndLayout(width(), height());
    if (l.title.isEmpty()) return;
    if (m_title) m_title->setGeometry(l.title);
    if (m_list) {
        m_list->setGeometry(l.list);
        if (l.tileWidth > 0) m_list->SetTileMetrics(l.tileWidth, 128, 10, 10);
    }
    if (m_attri) m_attri->setGeometry(l.attributes);
}

void CLeftWnd::DrawBackground(QPainter* dc) { dc->fillRect(rect(), Qt::black); }

void CLeftWnd::paintEvent(QPaintEvent*)
{
    // Only the gaps between the children.
    QRegion region(rect());
    for (QWidget* child : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_list), static_cast<QWidget*>(m_attri)})
        if (child && child->isVisible()) SubtractRectFromRgn(RECT::FromXYWH(child->x(), child->y(), child->width(), child->height()), &region);
    QPainter dc(this);
    dc.setClipRegion(region);
    DrawBackground(&dc);
}

platform::LRESULT_T CLeftWnd::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T lParam)
{
    if (message == WM_LIST_SELCHANGE) {
        OnListSelChange();
    } else if (message == platform::WM_NOTIFY && wParam == IDC_LEFT_TITLE) {
        const auto* hdr = &platform::NotifyRecordOf(lParam);
        if (hdr && hdr->code == kLibraryAnchor) OnOpenLibrary();
    }
    return 0;
}

void CLeftWnd::OnListSelChange()
{
    if (!m_list || !m_attri) return;
    // The cache is rebuilt first, so the row asked for next reflects the current selection.
    m_list->RebuildSelectionCache();
    m_attri->LoadFile(m_list->GetItemPath(m_list->GetFocusedRow()));
}

void CLeftWnd::OnOpenLibrary()
{
    if (isHeadCameraOpening && isHeadCameraOpening()) {
        FileListShell().ShowMessage(this, GetSkinString(QStringLiteral("str_headplaying")), MB_ICONHAND);
        return;
    }
    if (!m_list) return;
    if (m_list->GetFolder().isEmpty()) {
        // Reads the folder at once instead of waiting for the retry timer, so the user gets either
        // the library or the reason.
        if (const SettingsError e = ListSaveFolder(); e.Failed()) {
            FileListShell().ShowMessage(this, e.Text(), MB_ICONHAND);
            return;
        }
    }
    if (openLibrary) openLibrary(m_list->GetFolder());
}
