/*
 * Shows material files as tiles in groups, each group opened by a header row, two files to a line.
 * AddFile builds a MATERIAL_ITEM and AddMaterialItem sorts it in, queues its path and starts the
 * worker; ThumbnailWorker takes paths off the queue, loads and measures the files, and hands each
 * result to OnThumbnailReady on the list's own thread. The sizes and durations stored there decide
 * what GetDragFileList lets out. m_listMutex guards the queue and the wake flag; the rows belong
 * to the UI side and the worker never touches them.
 */
#include "ListCtrlMaterial.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <thread>
#include <utility>

#include "FileListShell.h"
#include "Helpers.h"
#include "MediaCacheFolder.h"
#include "PjMenu.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "ThumbNailCache.h"
#include "ZBImage.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"

namespace {

constexpr int kTileWidth = 110;
constexpr int kTileHeight = 100;
constexpr int kGap = 10;
constexpr int kLineHeight = 110;
constexpr int kGroupHeight = 40;
constexpr int kGroupStep = 50;
constexpr unsigned kGroupTextFormat = 0x48834;
constexpr COLORREF kSelectedFrame = 0xE49E00;
// The editor's built-in blank clip has no menu.
const QString kDefaultBlank = QStringLiteral("defaultblank.mp4");

QColor C(COLORREF c) { return platform::ColorRefToQColor(c); }

// Files arrive in this order; a counter keeps two files added in one tick apart.
quint64 NextArrival()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

}  // namespace

CListCtrlMaterial::CListCtrlMaterial(QWidget* parent) : CListCtrlMaterial(parent, kListId) {}

CListCtrlMaterial::CListCtrlMaterial(QWidget* parent, unsigned id)
    : CPJListCtrl(parent), m_id(id), m_thumbThread(&CListCtrlMaterial::ThumbnailThreadProc, this)
{
    SetHeaderHeight(22);
    SetGridLines(false, true, true);
}

CListCtrlMaterial::~CListCtrlMaterial()
{
    // The worker goes before the queue and the mutex it uses.
    m_thumbThread.Stop();
}

bool CListCtrlMaterial::Create(QWidget* parent, ZBSkinLoader* loader)
{
    SetDefaultRowHeight(60);
    if (!CPJListCtrl::Create(parent, RECT{}, m_id, true, true, PJLISTCTRL_VIEW_ICON)) return false;
    InsertColumn(0, QStringLiteral("rahmen"), 200, 140);
    SetTileMetrics(kTileWidth, kTileHeight, kGap, kGap);
    m_clrSelect = 0xD9F5FF;
    COLORREF back;
    if (loader && loader->GetColor(QStringLiteral("list_back"), &back)) m_clrBack = back;
    m_clrBorder = 0xE9A100;
    std::shared_ptr<QFont> font;
    m_groupFont = loader && loader->GetFont(QStringLiteral("font_songti14_normal"), &font) && font ? *font : m_font;
    SetMultiSelect(false);
    AddGroups();
    return true;
}

bool CListCtrlMaterial::AddGroups()
{
    if (m_groupsAdded) return true;
    m_groupsAdded = true;
    SetUpdateLock(true);
    const std::pair<int, const char*> groups[] = {
        {MATERIAL_KIND_VIDEO, "str_video"}, {MATERIAL_KIND_PICTURE, "str_pic"}, {MATERIAL_KIND_AUDIO, "str_audio"}};
    for (const auto& [kind, key] : groups) {
        auto* item = new MATERIAL_ITEM;
        item->header = 1;
        item->kind = kind;
        item->name = GetSkinString(QString::fromLatin1(key));
        AddMaterialItem(item);
    }
    SetUpdateLock(false);
    // RecalcIconLayout returns at once while the update lock is held, so the layout has to be done
    // after the unlock.
    RecalcLayout();
    ClearStateExcept(0, -1);
    SetItemState(0, PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED);
    return true;
}

// Takes ownership of the item: the row frees it through MATERIAL_ITEM::Free, and a failed
// insertion deletes it here, so callers must not use the pointer after -1. The arrival number is
// set before the insertion because CompareItems sorts by it.
int CListCtrlMaterial::AddMaterialItem(MATERIAL_ITEM* item)
{
    if (!item) return -1;
    item->created = NextArrival();
    PJLISTCTRL_DATA_ITEM row;
    row.height = -1;
    row.data = item;
    row.freeData = &MATERIAL_ITEM::Free;
    row.cells[0].text = item->name;
    const int pos = InsertItemSorted(row);
    if (pos < 0) {
        delete item;
        return -1;
    }
    if (!item->header) {
        {
            // Path and flag change under one lock, so a waiting worker sees both. The worker ends
            // when it finds the queue empty, which is why each added file calls Start again, after
            // its path is queued.
            std::lock_guard<std::mutex> lock(m_listMutex);
            m_pendingPaths.append(item->path);
            m_wakeFlag = true;
        }
        m_wake.notify_all();
        m_thumbThread.Start();
    }
    return pos;
}

// Refuses a file that is no video, picture or audio, and one whose name is already listed,
// whatever its folder: with a/clip.mp4 in the list, b/clip.mp4 gives -1. The names compare
// exactly, so Clip.mp4 is accepted.
int CListCtrlMaterial::AddFile(const QString& path)
{
    int kind;
    if (IsVideoFile(path))
        kind = MATERIAL_KIND_VIDEO;
    else if (IsPictureFile(path))
        kind = MATERIAL_KIND_PICTURE;
    else if (IsAudioFile(path))
        kind = MATERIAL_KIND_AUDIO;
    else
        return -1;
    const QString name = QFileInfo(path).fileName();
    if (FindMaterialByName(name)) return -1;
    auto* item = new MATERIAL_ITEM;
    item->kind = kind;
    item->path = path;
    item->name = name;
    return AddMaterialItem(item);
}

bool CListCtrlMaterial::FindMaterialByName(const QString& name) const
{
    for (int i = 0; i < GetItemCount(); ++i)
        if (const MATERIAL_ITEM* m = GetMaterial(i); m && m->name == name) return true;
    return false;
}

const MATERIAL_ITEM* CListCtrlMaterial::FindMaterialByPath(const QString& path) const
{
    for (int i = GetItemCount() - 1; i >= 0; --i)
        if (const MATERIAL_ITEM* m = GetMaterial(i); m && m->path.compare(path, Qt::CaseInsensitive) == 0) return m;
    return nullptr;
}

// Ignores the column and the direction, so the groups hold under any sort: by kind, then the
// header before its files, then by arrival. A video added after ten pictures still lands in the
// video group, behind the videos there. Missing data sorts first.
int CListCtrlMaterial::CompareItems(const PJLISTCTRL_DATA_ITEM* a, const PJLISTCTRL_DATA_ITEM* b, int, bool)
{
    const auto* x = static_cast<const MATERIAL_ITEM*>(a->data);
    const auto* y = static_cast<const MATERIAL_ITEM*>(b->data);
    if (!x || !y) return !x && !y ? 0 : (!x ? -1 : 1);
    if (x->kind != y->kind) return x->kind < y->kind ? -1 : 1;
    if (x->header || y->header) return x->header == y->header ? 0 : (x->header ? -1 : 1);
    return x->created < y->created ? -1 : (x->created > y->created ? 1 : 0);
}

// Group rows span a line of their own; files fill lines of two.
void CListCtrlMaterial::LayoutRows()
{
    m_inner = RECT{1, 1, ClientWidth() - 1, ClientHeight() - 1};
    m_firstOnScreen = m_lastOnScreen = -1;
    const int x0 = m_inner.left - GetScrollPos(Qt::Horizontal);
    int y = m_inner.top - GetScrollPos(Qt::Vertical);
    int c = 0;
    for (int i = 0; i < GetItemCount(); ++i) {
        PJLISTCTRL_DATA_ITEM& row = m_rows[i];
        const auto* m = static_cast<const MATERIAL_ITEM*>(row.data);
        row.onScreen = 0;
        if (!m) continue;
        if (m->header) {
            // c is 1 when the last line holds a single tile, and the header must then clear that
            // line first. Unscrolled, a first header takes y 1 to 41 and files start at 51; three
            // files fill the line at 51 and half of the one at 161, so the next header's top is
            // 161 + 110 = 271.
            const int top = y + (c == 1 ? kLineHeight : 0);
            row.rect = RECT{x0, top, x0 + m_tileWidth, top + kGroupHeight};
            y = top + kGroupStep;
            c = 0;
        } else {
            // Unscrolled, the two tiles of a line start at x 11 and 131: 1 + 10 + c * (10 + 110).
            const int left = x0 + m_vGap + c * (m_hGap + m_tileWidth);
            row.rect = RECT{left, y, left + m_tileWidth, y + m_tileHeight};
            c = (c + 1) % 2;
            if (c == 0) y += kLineHeight;
        }
        row.onScreen = IsItemOnScreen(i);
        if (row.onScreen) {
            if (m_firstOnScreen < 0) m_firstOnScreen = i;
            m_lastOnScreen = i;
        }
    }
    m_layoutDirty = false;
}

void CListCtrlMaterial::EnsureVisible(int row)
{
    if (row < 0 || row >= GetItemCount()) return;
    // A hidden list may not have its real size yet, so the request waits for showEvent. The item
    // is kept instead of the row number, which changes when later files sort in above it.
    if (!isVisible()) {
        m_revealOnShow = GetMaterial(row);
        return;
    }
    m_revealOnShow = nullptr;
    LayoutRows();
    const RECT& rc = m_rows[row].rect;
    const int pos = GetScrollPos(Qt::Vertical);
    // Scrolls by the least amount. A row at 251 to 351 in a view of 1 to 301 overruns by 50 and
    // moves by min(50, 250) = 50; the min with the top distance keeps the top of a row taller than
    // the view from being pushed out.
    if (rc.top < m_inner.top)
        SetScrollPos(Qt::Vertical, pos - (m_inner.top - rc.top));
    else if (rc.bottom > m_inner.bottom)
        SetScrollPos(Qt::Vertical, pos + std::min(rc.bottom - m_inner.bottom, rc.top - m_inner.top));
    Repaint();
}

void CListCtrlMaterial::RecalcIconLayout()
{
    if (m_updateLock) return;
    int perKind[5] = {}, groups = 0;
    for (int i = 0; i < GetItemCount(); ++i)
        if (const MATERIAL_ITEM* m = GetMaterial(i)) {
            if (m->header)
                ++groups;
            else if (m->kind >= MATERIAL_KIND_VIDEO && m->kind <= MATERIAL_KIND_AUDIO)
                ++perKind[m->kind];
        }
    int lines = 0;
    // (n + 1) / 2 rounds up to lines of two. Three videos and one picture under three headers need
    // 2 + 1 lines: 3 * 110 + 3 * 50 = 480. The kinds are counted apart because a group does not
    // share a line with the next.
    for (int k = MATERIAL_KIND_VIDEO; k <= MATERIAL_KIND_AUDIO; ++k) lines += (perKind[k] + 1) / 2;
    m_inner = RECT{1, 1, ClientWidth() - 1, ClientHeight() - 1};
    SetScrollRange(Qt::Vertical, lines * kLineHeight + groups * kGroupStep, m_inner.Height());
    m_layoutDirty = true;
}

bool CListCtrlMaterial::DrawIconBackground(QPainter* dc) { return DrawOpenTopBackground(dc); }

bool CListCtrlMaterial::DrawIconFrame(QPainter* dc, int row)
{
    const MATERIAL_ITEM* m = GetMaterial(row);
    if (!m) return false;
    if (m->header) return true;
    const unsigned state = GetItemState(row);
    COLORREF pen;
    if (state & PJLISTCTRL_STATE_SELECTED)
        pen = kSelectedFrame;
    else if (row == m_hoverRow || (state & PJLISTCTRL_STATE_FOCUSED))
        pen = m_clrFrame;
    else
        return true;
    const RECT& rc = m_rows[row].rect;
    dc->save();
    dc->setPen(C(pen));
    dc->setBrush(C(m_clrBack));
    dc->drawRect(QRect(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1));
    dc->restore();
    return true;
}

bool CListCtrlMaterial::DrawIconItem(QPainter* dc, int row)
{
    DrawIconFrame(dc, row);
    const MATERIAL_ITEM* m = GetMaterial(row);
    if (!m) return false;
    const RECT tile = m_rows[row].rect;
    if (m->header) {
        dc->setFont(m_groupFont);
        DrawTextFormat(dc, m->name, RECT{tile.left + 4, tile.top + 4, tile.right - 4, tile.bottom - 4},
                       kGroupTextFormat, 0xFFFFFF);
        return true;
    }
    // For a tile of 110 x 100 this leaves 102 x 64 for the picture and the space below for the
    // text lines.
    const RECT area{tile.left + 4, tile.top + 4, tile.right - 4, tile.bottom - 32};
    auto* info = static_cast<LIST_THUMB_INFO*>(GetCell(row, 0).data);
    if (info && !info->icon.isNull()) {
        info->icon.paint(dc, QRect(area.left, area.top, area.Width(), std::min(area.Height(), area.Width())));
    } else if (info && info->picture && info->picture->picture) {
        const RECT& src = info->picture->source;
        // The width divides below, so an empty source ends here. A 128 x 72 picture gets h = 102 *
        // 72 / 128 = 57, under the limit of 64.
        if (src.Width() <= 0) return false;
        const int h = std::min(area.Height(), area.Width() * src.Height() / src.Width());
        if (!info->picture->picture->Draw(*dc, area.left, area.top, area.Width(), h, src.left, src.top, src.Width(),
                                          src.Height()))
            return false;
    }
    dc->setFont(NormalFont());
    const int line = dc->fontMetrics().height();
    DrawTextFormat(dc, m->name, TileTextRect(tile, false, line), PJ_DT_CENTER_ELLIPSIS, 0xFFFFFF);
    if (info && !info->durationText.isEmpty())
        DrawTextFormat(dc, info->durationText, TileTextRect(tile, true, line), PJ_DT_CENTER_ELLIPSIS, 0xFFFFFF);
    return true;
}

void CListCtrlMaterial::showEvent(QShowEvent* e)
{
    CPJListCtrl::showEvent(e);
    // Rows added while hidden: the last one asked for comes into view at the list's real size.
    if (const MATERIAL_ITEM* reveal = std::exchange(m_revealOnShow, nullptr)) {
        RecalcLayout();
        for (int i = 0; i < GetItemCount(); ++i)
            if (GetMaterial(i) == reveal) EnsureVisible(i);
    }
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        // Set under the mutex together with the wake flag, so a worker waiting on the hidden list
        // leaves its wait at once and finds m_shown true.
        m_shown = true;
        m_wakeFlag = true;
    }
    m_wake.notify_all();
}

void CListCtrlMaterial::hideEvent(QHideEvent* e)
{
    m_shown = false;
    CPJListCtrl::hideEvent(e);
}

void CListCtrlMaterial::ThumbnailThreadProc(void* user, int)
{
    if (user) static_cast<CListCtrlMaterial*>(user)->ThumbnailWorker();
}

void CListCtrlMaterial::ThumbnailWorker()
{
    while (!m_thumbThread.IsStopping()) {
        if (!m_shown) {
            // A hidden list loads nothing; short slices so a stop is seen soon.
            std::unique_lock<std::mutex> lock(m_listMutex);
            // The wait ends on the flag, on a stop or after one second, and then m_shown is tested
            // anew. The flag also covers a notify that comes before the wait begins.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
            while (!m_wakeFlag && !m_thumbThread.IsStopping() && std::chrono::steady_clock::now() < end)
                m_wake.wait_for(lock, std::chrono::milliseconds(50));
            m_wakeFlag = false;
            continue;
        }
        QString path;
        {
            std::lock_guard<std::mutex> lock(m_listMutex);
            if (m_pendingPaths.isEmpty()) return;
            path = m_pendingPaths.takeFirst();
        }
        auto thumb = std::make_shared<MATERIAL_THUMB>(FetchThumbnail(path));
        // A sound file may have no type icon here; its duration alone is worth handing over.
        if (thumb->info.picture || !thumb->info.icon.isNull() || thumb->info.durationMs > 0) {
            // The shared_ptr lets the queued lambda be copied; the UI side makes a copy of its
            // own. With this as context, Qt runs the call in the list's thread and drops it if the
            // list is gone by then.
            QMetaObject::invokeMethod(
                this, [this, thumb] { OnThumbnailReady(std::make_unique<MATERIAL_THUMB>(*thumb)); },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

// Runs on the worker thread and works on its own result only, not on the rows. A video or picture
// that cannot be loaded falls through to the file's icon, and so does a sound file, which keeps
// its duration; a missing file gets an icon only.
MATERIAL_THUMB CListCtrlMaterial::FetchThumbnail(const QString& path)
{
    MATERIAL_THUMB t;
    t.info.path = path;
    if (path.isEmpty()) return t;
    if (!QFileInfo::exists(path)) {
        t.info.icon = GetThumbNailCache().FindFileIcon(path);
        return t;
    }
    if (IsVideoFile(path)) {
        int duration = 0;
        if (GetThumbNailCache().GetVideoThumb(path, 128, &t.info.picture, &duration, &t.width, &t.height)) {
            t.info.durationMs = duration;
            t.info.durationText = FormatDuration(duration / 1000);
            return t;
        }
    } else if (IsPictureFile(path)) {
        if (LoadPictureThumb(path, 128, &t.info.picture, &t.width, &t.height) && t.info.picture) return t;
    } else if (IsAudioFile(path)) {
        int duration = 0;
        if (GetThumbNailCache().GetVideoDurationText(path, &t.info.durationText, &duration))
            t.info.durationMs = duration;
    }
    t.info.picture.reset();
    bool owns = false;
    t.info.icon = GetThumbNailCache().GetFileIcon(path, &owns);
    return t;
}

// Finds its rows by path, since rows may have moved or been deleted while the file was loading; -1
// means none was left. m_measured is called last, when the rows already hold the new values.
int CListCtrlMaterial::OnThumbnailReady(std::unique_ptr<MATERIAL_THUMB> thumb)
{
    bool matched = false;
    for (int i = GetItemCount() - 1; i >= 0; --i) {
        auto* m = static_cast<MATERIAL_ITEM*>(GetItemData(i));
        if (!m || m->header || m->path.compare(thumb->info.path, Qt::CaseInsensitive) != 0) continue;
        // -1 stands for a file without a duration and fails the > 0 tests in GetDragFileList.
        m->duration = thumb->info.durationMs > 0 ? thumb->info.durationMs : -1;
        m->width = thumb->width;
        m->height = thumb->height;
        SetCellData(i, 0, new LIST_THUMB_INFO(thumb->info), LIST_THUMB_INFO::Free);
        matched = true;
    }
    if (!matched) return -1;
    Repaint();
    if (m_measured) m_measured(thumb->info.path, thumb->info.durationMs);
    return 0;
}

// Lets a file out only when its measures are in: a video needs width, height and duration, a
// picture the first two, a sound file the last. OnThumbnailReady supplies these values. Headers
// are skipped.
void CListCtrlMaterial::GetDragFileList(QStringList* paths, int* totalChars)
{
    for (int row : GetSelectedRows()) {
        const MATERIAL_ITEM* m = GetMaterial(row);
        if (!m || m->header) continue;
        bool ready = false;
        switch (m->kind) {
        case MATERIAL_KIND_VIDEO:
            ready = m->width > 0 && m->height > 0 && m->duration > 0;
            break;
        case MATERIAL_KIND_PICTURE:
            ready = m->width > 0 && m->height > 0;
            break;
        case MATERIAL_KIND_AUDIO:
            ready = m->duration > 0;
            break;
        default:
            break;
        }
        if (!ready) continue;
        paths->append(m->path);
        *totalChars += int(m->path.size()) + 1;
    }
}

int CListCtrlMaterial::OnItemDblClk(Qt::KeyboardModifiers, int x, int y)
{
    int row = -1, column = -1;
    HitTest(0, &row, &column, x, y);
    if (row < 0 || column < 0) return 0;
    const MATERIAL_ITEM* m = GetMaterial(row);
    if (m && !m->path.isEmpty() && m_preview) m_preview(m->path);
    return 0;
}

// Rebuilds the cache before reading the focused row; OnDelete relies on this when it calls
// GetFocusedRow right after.
const MATERIAL_ITEM* CListCtrlMaterial::FocusedMaterial()
{
    RebuildSelectionCache();
    return GetFocusedRow() >= 0 ? GetMaterial(GetFocusedRow()) : nullptr;
}

void CListCtrlMaterial::OnRButtonUpItem(Qt::KeyboardModifiers, int x, int y)
{
    const MATERIAL_ITEM* m = FocusedMaterial();
    // The blank clip is known by its file name alone, so any file with that name goes without a
    // menu.
    if (!m || m->header || m->name == kDefaultBlank) return;
    CPjMenu menu(this);
    menu.m_clrSelect = kPjMenuSelect;
    menu.AppendItem(0, std::make_unique<CPjMenuText>(ID_OPEN, GetSkinString(QStringLiteral("str_open"))));
    menu.AppendItem(0, std::make_unique<CPjMenuText>(ID_DELETE, GetSkinString(QStringLiteral("str_delete"))));
    menu.AppendItem(0, std::make_unique<CPjMenuText>(ID_LOCATE, GetSkinString(QStringLiteral("str_locate"))));
    switch (TrackMenu(menu, viewport()->mapToGlobal(QPoint(x, y)))) {
    case ID_OPEN:
        OnOpen();
        break;
    case ID_DELETE:
        OnDelete();
        break;
    case ID_LOCATE:
        OnLocate();
        break;
    default:
        break;
    }
}

void CListCtrlMaterial::OnOpen()
{
    const MATERIAL_ITEM* m = FocusedMaterial();
    if (!m || m->header) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FileListShell().OpenFile(m->path);
    QApplication::restoreOverrideCursor();
}

void CListCtrlMaterial::OnDelete()
{
    const MATERIAL_ITEM* m = FocusedMaterial();
    if (!m) return;
    const int row = GetFocusedRow();
    if (FileListShell().ShowMessage(this, GetSkinString(QStringLiteral("str_msg_whether_del")),
                                    MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (m->header) return;
    // Only the row goes; the file stays on disk.
    DeleteItem(row, true);
    Repaint();
}

void CListCtrlMaterial::OnLocate()
{
    const MATERIAL_ITEM* m = FocusedMaterial();
    // A header row can have the focus, as AddGroups gives it to row 0, but it has no file to show.
    if (!m || m->header) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LocateInExplorer(m->path);
    QApplication::restoreOverrideCursor();
}
