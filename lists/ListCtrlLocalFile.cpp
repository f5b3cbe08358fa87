/*
 * Fills a file list from a folder scan on a worker thread and keeps it in step with files added,
 * renamed, rewritten or deleted later. ScanWorker and OnFileScanned run on the scan side and post
 * records; AddScannedItem turns each into a sorted row on the UI thread and queues its thumbnail
 * for ThumbnailWorker. A request id that has gone stale makes both sides drop their work. Each row
 * owns its LOCAL_FILE_INFO, and m_rowByPath maps paths to rows; its row numbers are only hints, so
 * lookups go through FindItemByPath.
 */
#include "ListCtrlLocalFile.h"

#include <QApplication>
#include <QFileInfo>

#include "FileListShell.h"
#include "FilesInUse.h"
#include "Helpers.h"
#include "MediaCacheFolder.h"
#include "PjMenu.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "VideoAttriWnd.h"

namespace {
constexpr int kCmdOpen = 12001;
constexpr int kCmdDelete = 12002;
constexpr int kCmdLocate = 12003;
}  // namespace

CListCtrlLocalFile::CListCtrlLocalFile(QWidget* parent) : CListCtrlBase(parent)
{
    m_headerHeight = 22;
    SetGridLines(false, false, false);
}

// Stops the workers here because they call virtual methods of this class; once the base destructor
// runs, those overrides can no longer be reached.
CListCtrlLocalFile::~CListCtrlLocalFile() { StopWorkers(); }

const LOCAL_FILE_INFO* CListCtrlLocalFile::GetRecord(int row) const
{
    return static_cast<const LOCAL_FILE_INFO*>(GetItemData(row));
}

// Column 1 carries the name for scanned rows and stays empty for rows AddFileByPath put at the
// top. RenameItemPath and RefreshFile read that column to keep a row in the form it has.
void CListCtrlLocalFile::SetRowTexts(int row, const LOCAL_FILE_INFO& r, bool nameInColumn1)
{
    SetItemText(row, 0, r.name);
    SetItemText(row, 1, nameInColumn1 ? r.name : QString());
    if (r.type == LOCAL_FILE_VIDEO || r.type == LOCAL_FILE_PICTURE || r.type == LOCAL_FILE_OTHER)
        SetItemText(row, 2, FormatFileSize(r.size));
    SetItemText(row, 3, r.timeText);
}

// ---- worker side ----

void CListCtrlLocalFile::ScanWorker(int requestId)
{
    if (m_scanThread.IsStopping() || IsScanStale(requestId)) return;
    const ScanRequest request = CurrentScanRequest();
    if (!request.folder.isEmpty() && QFileInfo(request.folder).isDir())
        ScanFolder(request.folder, requestId, request.query);
    // Tested again after the scan: a request replaced meanwhile must not report its end as that of
    // the new one. A missing folder does reach PostScanDone, as a scan with no records.
    if (m_scanThread.IsStopping() || IsScanStale(requestId)) return;
    PostScanDone(requestId);
}

// Returns 0 once the request is stale or the thread is stopping, else 1, also for a record the
// filter dropped. A folder that passes the filter is posted as a row and not entered.
int CListCtrlLocalFile::OnFileScanned(const LOCAL_FILE_INFO& record, int requestId, const LOCAL_FILE_QUERY& query)
{
    if (m_scanThread.IsStopping() || IsScanStale(requestId)) return 0;
    if (IsFilteredOut(record.type, record.name, query)) {
        // A keyword search goes into subfolders, never through a link (no loops, no escape).
        if (record.type == LOCAL_FILE_FOLDER && !query.keywords.isEmpty() && !QFileInfo(record.path).isSymLink())
            ScanFolder(record.path, requestId, query);
        return 1;
    }
    PostScannedItem(record, requestId);
    return 1;
}

// Works through the queued paths until the queue is empty, the request goes stale or the thread
// stops. The shown test comes before TakePendingPath, so a hidden list keeps its paths queued
// instead of loading them.
void CListCtrlLocalFile::ThumbnailWorker(int requestId)
{
    while (!m_thumbThread.IsStopping() && !IsThumbStale(requestId)) {
        if (!IsShownForThumbnails()) {
            WaitWhileHidden(std::chrono::milliseconds(1000));
            continue;
        }
        QString path;
        if (!TakePendingPath(&path)) return;
        LIST_THUMB_INFO info = FetchThumbnail(path);
        if (info.picture || !info.icon.isNull()) PostThumbnail(std::move(info));
    }
}

void CListCtrlLocalFile::QueueThumbnail(const LOCAL_FILE_INFO& record)
{
    if (record.type == LOCAL_FILE_VIDEO || record.type == LOCAL_FILE_PICTURE) QueueThumbnailPath(record.path);
}

// ---- UI thread ----

int CListCtrlLocalFile::AddScannedItem(std::unique_ptr<LOCAL_FILE_INFO> record, int requestId)
{
    if (!record) return -1;
    if (m_scanThread.IsStopping() || IsScanStale(requestId)) return -1;
    // A file added at the top while the scan ran is listed already: refresh that row.
    int row = FindItemByPath(record->path);
    if (row >= 0) {
        LOCAL_FILE_INFO* kept = static_cast<LOCAL_FILE_INFO*>(GetItemData(row));
        *kept = *record;
        SetRowTexts(row, *kept, true);
        return row;
    }
    PJLISTCTRL_DATA_ITEM item;
    item.height = -1;
    // The row gets the pointer while the unique_ptr still owns it. Ownership passes at release(),
    // after the insertion succeeded, so a failed insertion leaves one owner and no double delete.
    item.data = record.get();
    item.freeData = FreeRecord;
    item.cells[m_cols[0].id].text = record->name;
    item.cells[m_cols[1].id].text = record->name;
    if (record->type != LOCAL_FILE_FOLDER) item.cells[m_cols[2].id].text = FormatFileSize(record->size);
    item.cells[m_cols[3].id].text = record->timeText;
    const bool locked = m_updateLock;  // an insertion turn lays out once at its end
    SetUpdateLock(true);
    row = InsertItemSorted(item);
    SetUpdateLock(locked);
    if (row < 0) return row;  // the record still belongs to the unique_ptr
    LOCAL_FILE_INFO* kept = record.release();
    m_rowByPath.insert(kept->path, row);
    RecalcLayout();
    if (m_rememberedPaths.count(kept->path)) SetItemState(row, PJLISTCTRL_STATE_SELECTED);
    QueueThumbnail(*kept);
    Repaint();
    return row;
}

int CListCtrlLocalFile::AddFileByPath(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.exists() || fi.isDir()) return -1;
    auto record = std::make_unique<LOCAL_FILE_INFO>();
    record->name = fi.fileName();
    record->path = path;
    record->type = GetLocalFileType(path, false);
    record->timeText = GetFileTimeText(path);
    record->size = GetFileSize64(path);
    // One row per file: an existing row gives way to the new one at the top.
    const int existing = FindItemByPath(path);
    // The old row goes, with its index entry, before the new one is inserted. Two rows with one
    // path would share one entry, keep the index smaller than the list and make every
    // FindItemByPath rebuild it.
    if (existing >= 0) DeleteItem(existing, false);
    m_rowByPath.remove(path);
    SetUpdateLock(true);
    const int row = InsertItem(0, record->name, 0);
    if (row >= 0) {
        SetRowTexts(row, *record, false);
        SetItemData(row, record.get(), FreeRecord);
    }
    SetUpdateLock(false);
    RecalcLayout();
    Repaint();
    if (row < 0) return row;
    const LOCAL_FILE_INFO* kept = record.release();
    m_rowByPath.insert(kept->path, row);
    ClearStateExcept(PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED, -1);
    SetItemState(row, PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED);
    EnsureVisible(row);
    QueueThumbnail(*kept);
    return row;
}

void CListCtrlLocalFile::RenameItemPath(const QString& oldPath, const QString& newPath)
{
    const int row = FindItemByPath(oldPath);
    if (row < 0) return;
    auto* record = static_cast<LOCAL_FILE_INFO*>(GetItemData(row));
    // Record, index key and thumbnail data each hold the path and have to change together; a row
    // left under its old key would not be found by its new path.
    record->path = newPath;
    m_rowByPath.remove(oldPath);
    m_rowByPath.insert(newPath, row);
    record->name = QFileInfo(newPath).fileName();
    SetItemText(row, 0, record->name);
    if (!GetItemText(row, 1).isEmpty()) SetItemText(row, 1, record->name);
    if (auto* thumb = static_cast<LIST_THUMB_INFO*>(GetCell(row, 0).data)) thumb->path = newPath;
    Repaint();
}

// Reads time and size again for a listed file that still exists; an unlisted path, a missing file
// or a directory changes nothing.
void CListCtrlLocalFile::RefreshFile(const QString& path)
{
    const int row = FindItemByPath(path);
    auto* record = row < 0 ? nullptr : static_cast<LOCAL_FILE_INFO*>(GetItemData(row));
    if (!record || !QFileInfo(path).isFile()) return;
    record->timeText = GetFileTimeText(path);
    record->size = GetFileSize64(path);
    SetRowTexts(row, *record, !GetItemText(row, 1).isEmpty());
    // The duration comes with the thumbnail, which the cache makes afresh for a changed file.
    QueueThumbnail(*record);
    RepaintRow(row);
    if (CVideoAttriWnd* pane = AttributePaneOf(this)) pane->FollowChange(path);
}

std::shared_ptr<_ZB_IMAGEEX> CListCtrlLocalFile::GetThumbnailByPath(const QString& path) const
{
    const int row = FindItemByPath(path);
    if (row < 0) return nullptr;
    const auto* thumb = static_cast<const LIST_THUMB_INFO*>(GetCell(row, 0).data);
    return thumb ? thumb->picture : nullptr;
}

LOCAL_FILE_QUERY CListCtrlLocalFile::GetQuery() const { return QueryWithSortKey(QStringLiteral("MODIFYTIME")); }

QString CListCtrlLocalFile::GetItemPath(int row) const
{
    const LOCAL_FILE_INFO* r = GetRecord(row);
    return r ? r->path : QString();
}

int CListCtrlLocalFile::FindItemByPath(const QString& path) const
{
    // Paths compare exactly: "a.mp4" and "A.mp4" are two files here. The index holds every
    // listed path; its rows are hints that inserts and sorts move, checked on each use.
    auto hit = [&](int row) {
        const LOCAL_FILE_INFO* r = GetRecord(row);
        return r && r->path == path;
    };
    // A count that differs shows that rows came or went without the index. With equal counts, a
    // path not in the index is taken as unlisted, with no search through the rows.
    if (m_rowByPath.size() != GetItemCount()) RebuildPathIndex();
    auto it = m_rowByPath.constFind(path);
    if (it == m_rowByPath.cend()) return -1;
    // Example: a.mp4 is noted at row 3 and an insertion above moves it to 4. Row 3 now holds
    // another path, so the hint fails, the index is rebuilt and the second lookup gives 4.
    if (hit(*it)) return *it;
    RebuildPathIndex();
    it = m_rowByPath.constFind(path);
    return it != m_rowByPath.cend() && hit(*it) ? *it : -1;
}

void CListCtrlLocalFile::RebuildPathIndex() const
{
    m_rowByPath.clear();
    m_rowByPath.reserve(GetItemCount());
    for (int i = 0; i < GetItemCount(); ++i)
        if (const LOCAL_FILE_INFO* r = GetRecord(i)) m_rowByPath.insert(r->path, i);
}

void CListCtrlLocalFile::GetSelectedPaths(QStringList* paths, QString* focusPath)
{
    paths->clear();
    focusPath->clear();
    for (int i = 0; i < GetItemCount(); ++i) {
        const unsigned st = GetItemState(i);
        const LOCAL_FILE_INFO* r = GetRecord(i);
        if (!r || !(st & PJLISTCTRL_STATE_SELECTED)) continue;
        paths->append(r->path);
        if (st & PJLISTCTRL_STATE_FOCUSED) *focusPath = r->path;
    }
}

void CListCtrlLocalFile::SortByColumn(int column)
{
    static const char* const names[] = {"NAME", "HCAFILETYPE", "FILESIZE", "MODIFYTIME"};
    if (column >= 0 && column < 4) m_sortName = QString::fromLatin1(names[column]);
    CPJListCtrl::SortByColumn(column);
}

int CListCtrlLocalFile::CompareItems(const PJLISTCTRL_DATA_ITEM* a, const PJLISTCTRL_DATA_ITEM* b, int column,
                                     bool ascending)
{
    const auto* ra = static_cast<const LOCAL_FILE_INFO*>(a->data);
    const auto* rb = static_cast<const LOCAL_FILE_INFO*>(b->data);
    if (!ra || !rb) return -1;
    int r = 0;
    // Column -1 names no column: inside a folder the order is by type, with equal types left to
    // CompareByQuery; with no folder set, it is the column 3 comparison in descending order.
    if (column == -1) {
        if (!m_folder.isEmpty()) {
            if (ra->type != rb->type) return ra->type - rb->type;
        } else {
            r = CPJListCtrl::CompareItems(a, b, 3, false);
        }
    } else if (column == 1) {
        // Types 1 and 3 give -2 ascending and 2 descending; equal types leave r at 0 for the query
        // comparison below.
        if (ra->type != rb->type) r = ascending ? ra->type - rb->type : rb->type - ra->type;
    } else if (column == 2) {
        if (ra->size > 0 && ra->size != rb->size) r = (ra->size > rb->size ? 1 : -1) * (ascending ? 1 : -1);
    } else {
        r = CPJListCtrl::CompareItems(a, b, column, ascending);
    }
    if (r != 0) return r;
    const LOCAL_FILE_QUERY q = GetQuery();
    return CompareByQuery(ra, rb, &q);
}

bool CListCtrlLocalFile::CanRename(int row, int column)
{
    const LOCAL_FILE_INFO* r = GetRecord(row);
    return column == 0 && r && !r->path.isEmpty();
}

QString CListCtrlLocalFile::GetToolTipText(int row, int column, QPoint pt)
{
    if (column == 0)
        if (const LOCAL_FILE_INFO* r = GetRecord(row)) return r->path;
    return CListCtrlBase::GetToolTipText(row, column, pt);
}

void CListCtrlLocalFile::GetDragFileList(QStringList* paths, int* totalChars)
{
    RebuildSelectionCache();
    for (int row : GetSelectedRows())
        if (const LOCAL_FILE_INFO* r = GetRecord(row)) {
            // Both outputs are added to, not reset, so the caller sets the start values. A path of
            // 20 characters adds 21 to the total.
            paths->append(r->path);
            *totalChars += int(r->path.size()) + 1;
        }
}

// Open and locate act on the focused row, delete on the whole selection; with nothing selected no
// menu appears.
void CListCtrlLocalFile::OnRButtonUpItem(Qt::KeyboardModifiers, int x, int y)
{
    RebuildSelectionCache();
    if (GetSelectedRows().empty()) return;
    CPjMenu menu(this);
    menu.m_clrSelect = kPjMenuSelect;
    menu.AppendItem(0, std::make_unique<CPjMenuText>(kCmdOpen, GetSkinString(QStringLiteral("str_open"))));
    menu.AppendItem(0, std::make_unique<CPjMenuText>(kCmdDelete, GetSkinString(QStringLiteral("str_delete"))));
    menu.AppendItem(0, std::make_unique<CPjMenuText>(kCmdLocate, GetSkinString(QStringLiteral("str_locate"))));
    switch (TrackMenu(menu, viewport()->mapToGlobal(QPoint(x, y)))) {
    case kCmdOpen:
        OnOpen();
        break;
    case kCmdDelete:
        OnDelete();
        break;
    case kCmdLocate:
        OnLocate();
        break;
    default:
        break;
    }
}

void CListCtrlLocalFile::OnOpen()
{
    RebuildSelectionCache();
    const LOCAL_FILE_INFO* r = GetRecord(GetFocusedRow());
    if (!r) return;
    // Qt keeps override cursors on a stack, so the set and restore calls must stay paired, with no
    // return between them.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FileListShell().OpenFile(r->path);
    QApplication::restoreOverrideCursor();
}

void CListCtrlLocalFile::OnLocate()
{
    RebuildSelectionCache();
    const LOCAL_FILE_INFO* r = GetRecord(GetFocusedRow());
    if (!r) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LocateInExplorer(r->path);
    QApplication::restoreOverrideCursor();
}

void CListCtrlLocalFile::OnDelete()
{
    // The files are named before the question: rows that a running scan inserts while it is
    // open move the indexes, never the choice.
    QStringList paths;
    QString focus;
    GetSelectedPaths(&paths, &focus);
    if (paths.isEmpty()) return;
    if (FileListShell().ShowMessage(this, GetSkinString(QStringLiteral("str_msg_whether_del")),
                                    MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    SetUpdateLock(true);
    CKeptInUse kept;
    for (const QString& path : paths) {
        // A path that Keep accepts is neither deleted nor taken off the list; if there are such
        // paths, a message follows once the list is repainted.
        if (kept.Keep(path)) continue;
        DeleteMediaFile(path);
        if (QFileInfo::exists(path)) continue;  // still there: its row stays
        // Looked up anew for each path, as a removed row moves those below it: with rows 2 and 5
        // chosen, the second file stands at row 4 by the time its turn comes.
        const int row = FindItemByPath(path);
        if (row >= 0) DeleteItem(row, false);
        m_rowByPath.remove(path);
    }
    SetUpdateLock(false);
    ResetSelectionState();
    RecalcLayout();
    Repaint();
    if (!kept.Empty()) FileListShell().ShowMessage(this, kept.Text(), MB_OK | MB_ICONEXCLAMATION);
}
