/*
 * Lists a folder in the background and shows its files as rows with pictures. Reload raises two
 * request counters and starts the scan thread; records come back in timed batches as queued calls,
 * and the UI thread inserts them in short timer turns. Picture paths wait in a shared queue for
 * the thumbnail workers, whose results are matched to rows by path. Scan work whose id differs
 * from the counter is stale and dropped. m_pendingMutex guards the path queue, the scan request
 * and the wake flag, while the row queue belongs to the UI thread.
 */
#include "ListCtrlBase.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QUrl>

#include <sys/stat.h>
#include <fcntl.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "FileListShell.h"
#include "Helpers.h"
#include "ListCtrlFileTip.h"
#include "MediaCacheFolder.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "ThumbNailCache.h"
#include "ZBImage.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

constexpr std::uint32_t WM_LIST_DROPFILES = 10166;
constexpr std::uint32_t WM_LIST_PASTE = 10167;
constexpr int NM_RCLICK = -5;

QString TimeText(const timespec& ts)
{
    tm local{};
    const time_t secs = ts.tv_sec;
    localtime_r(&secs, &local);
    // Zero-padded fields from year down to millisecond make the text sort in time order, which
    // CompareByQuery relies on. Nanoseconds are cut, not rounded: 987654321 gives .987.
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(ts.tv_nsec / 1000000));
}

}  // namespace

QString TrimNumber(QString n)
{
    // Only digits after a point are trimmed: "1.50" becomes "1.5" and "2.00" becomes "2", while
    // "100" keeps its zeros.
    if (n.contains(QLatin1Char('.'))) {
        while (n.endsWith(QLatin1Char('0'))) n.chop(1);
        if (n.endsWith(QLatin1Char('.'))) n.chop(1);
    }
    return n;
}

// Takes the first free slot, so earlier calls have the higher rank. When no slot is free the key
// is dropped silently, and a column already present is not looked for.
void LOCAL_FILE_QUERY::AddSortKey(const QString& column, int ascending)
{
    for (LOCAL_FILE_SORTKEY& key : keys)
        if (key.column.isEmpty()) {
            key.column = column;
            key.ascending = ascending;
            return;
        }
}

bool MatchKeywords(const QString& text, const QString& keywords, bool ignoreCase, bool matchAll)
{
    // An empty text fails even when there are no keywords, though without keywords any other text
    // passes.
    if (text.isEmpty()) return false;
    const QStringList words = keywords.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return true;
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (const QString& w : words) {
        const bool found = text.contains(w, cs);
        if (found && !matchAll) return true;
        if (!found && matchAll) return false;
    }
    // Reaching this point means that each word was found (matchAll) or that none was. For "Beach
    // clip" and the keywords "clip snow", matching any word gives true and matching all gives
    // false.
    return matchAll;
}

// The unit is chosen before rounding: 1536 gives "1.5 KB", and 1048575 still counts as KB and
// gives "1024 KB".
QString FormatFileSize(qint64 bytes)
{
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576) return TrimNumber(QString::asprintf("%.2f", bytes / 1024.0)) + QStringLiteral(" KB");
    if (bytes < 1073741824)
        return TrimNumber(QString::asprintf("%.2f", bytes / 1048576.0)) + QStringLiteral(" MB");
    return TrimNumber(QString::asprintf("%.2f", bytes / 1073741824.0)) + QStringLiteral(" GB");
}

QString GetFileCreateTimeText(const QString& path)
{
    struct statx stx {};
    const QByteArray name = QFile::encodeName(path);
    if (::statx(AT_FDCWD, name.constData(), 0, STATX_BTIME | STATX_MTIME, &stx) != 0) return {};
    // Not every file system records a birth time; the returned mask tells whether it did, and the
    // modification time stands in otherwise. A failed call has already returned an empty text.
    const statx_timestamp& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
    return TimeText(timespec{time_t(t.tv_sec), long(t.tv_nsec)});
}

int GetLocalFileType(const QString& path, bool isFolder)
{
    // Folders are settled first, so a folder whose name looks like a video or picture file is
    // still a folder.
    if (isFolder) return LOCAL_FILE_FOLDER;
    if (IsVideoFile(path)) return LOCAL_FILE_VIDEO;
    if (IsPictureFile(path)) return LOCAL_FILE_PICTURE;
    return LOCAL_FILE_OTHER;
}

CListCtrlBase::CListCtrlBase(QWidget* parent)
    : CPJListCtrl(parent),
      m_scanThread([](void* self, int id) { static_cast<CListCtrlBase*>(self)->ScanWorker(id); }, this),
      m_thumbThread([](void* self, int id) { static_cast<CListCtrlBase*>(self)->ThumbnailWorker(id); }, this)
{
    m_rowTurn.setSingleShot(true);
    m_rowTurn.setTimerType(Qt::PreciseTimer);
    // A single shot of 1 ms returns to the event loop between turns, so input and painting get
    // their chance while InsertQueuedRows restarts the timer for the rest.
    m_rowTurn.setInterval(1);
    connect(&m_rowTurn, &QTimer::timeout, this, [this] { InsertQueuedRows(); });
    // Decoding the first pictures is what takes the time; one core stays for the UI.
    const int cores = int(std::thread::hardware_concurrency());
    // Eight cores give 4 workers, two cores give 1, and an unknown count of 0 also ends up as 1.
    const int workers = std::clamp(cores - 1, 1, 4);
    // Counting starts at 1 because m_thumbThread is itself the first worker: 4 workers mean 3
    // helpers.
    for (int i = 1; i < workers; ++i)
        m_thumbHelpers.push_back(std::make_unique<CPJCircleThread>(
            [](void* self, int) {
                auto* list = static_cast<CListCtrlBase*>(self);
                // Helpers take the request id from m_thumbThread and not from their own parameter,
                // since Reload raises that counter alone and IsThumbStale compares with it.
                list->ThumbnailWorker(list->m_thumbThread.param().load());
            },
            this));
}

CListCtrlBase::~CListCtrlBase()
{
    // The threads hold a bare pointer to this object, so they have to end before its members are
    // destroyed.
    StopWorkers();
    if (m_waitCursor) QApplication::restoreOverrideCursor();
}

void CListCtrlBase::StopWorkers()
{
    if (m_fileTip) m_fileTip->HidePreview();
    m_scanThread.Stop();
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        // Set under the mutex so that a worker cannot test the flag, miss the change and then go
        // to sleep on it.
        m_wakeFlag = true;
    }
    m_wake.notify_all();
    m_thumbThread.Stop();
    for (auto& helper : m_thumbHelpers) helper->Stop();
}

bool CListCtrlBase::Create(QWidget* parent, unsigned id, const ZBSkinLoader* skin)
{
    // A skin without the tile images makes no list at all, checked before anything is built,
    // so nothing half-made stands in the owner.
    std::shared_ptr<_ZB_IMAGEEX> image;
    for (const char* name : {"img_list_video", "img_list_pic"}) {
        if (!skin || !skin->GetImage(QString::fromLatin1(name), &image)) {
            qWarning("file list %u not created: the skin has no image \"%s\"", id, name);
            return false;
        }
    }
    m_defaultRowHeight = 60;
    if (!CPJListCtrl::Create(parent, RECT{}, id, true, true, PJLISTCTRL_VIEW_REPORT)) return false;
    // The indices 0 to 3 are also the indices into kSortNames, so a column moved here must move
    // there too.
    InsertColumn(0, QStringLiteral("0"), 200, 140, PJ_DT_CAPTION);
    InsertColumn(1, QStringLiteral("1"), 80, 60, PJ_DT_CAPTION);
    InsertColumn(2, QStringLiteral("2"), 100, 40, PJ_DT_CAPTION);
    InsertColumn(3, QStringLiteral("3"), 170, 40, PJ_DT_CAPTION);
    m_clrSelect = 0xD9F5FF;
    skin->GetColor(QStringLiteral("list_back"), &m_clrBack);
    m_fileTip = std::make_unique<CListCtrlFileTip>(this);
    return true;
}

// Only stores the query: rows already shown stay as they are until the next Reload.
void CListCtrlBase::SetQuery(const LOCAL_FILE_QUERY& query) { m_query = query; }

void CListCtrlBase::SetFolder(const QString& folder)
{
    // Setting the same folder again does nothing; Refresh reads it anew.
    if (folder == m_folder) return;
    m_folder = folder;
    Reload({}, QString());
}

QString CListCtrlBase::GetFolder() const { return m_folder; }

CListCtrlBase::ScanRequest CListCtrlBase::CurrentScanRequest()
{
    // The scan thread gets a copy made under the lock, because Reload may replace the request
    // while a scan runs.
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    return m_scanRequest;
}

void CListCtrlBase::Reload(const QStringList& selectPaths, const QString& focusPath)
{
    // Raising the counters comes first: scan batches and end-of-scan calls still on their way
    // carry the old id and are dropped when they arrive, so they cannot add rows to the emptied
    // list.
    ++m_scanThread.param();
    ++m_thumbThread.param();
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_pendingPaths.clear();
        m_scanRequest = ScanRequest{m_folder, GetQuery()};
    }
    if (m_fileTip) m_fileTip->HidePreview();
    m_rowQueue.clear();
    m_rowTurn.stop();
    DeleteAllItems();
    Repaint();
    m_rememberedPaths = std::set<QString>(selectPaths.begin(), selectPaths.end());
    m_focusPath = focusPath;
    if (!focusPath.isEmpty()) m_rememberedPaths.insert(focusPath);
    // Override cursors stack, so m_waitCursor lets only one be pushed even if Reload runs again
    // before a scan has ended; OnScanDone or the destructor takes it off.
    if (!m_waitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursor = true;
    }
    // The thumbnail workers start with the first picture queued: a folder without any starts none.
    m_scanThread.Start();
}

void CListCtrlBase::Refresh()
{
    QStringList paths;
    QString focus;
    // The selection must be read before Reload, which deletes the rows it comes from.
    GetSelectedPaths(&paths, &focus);
    Reload(paths, focus);
}

bool CListCtrlBase::IsScanStale(int requestId) { return m_scanThread.param().load() != requestId; }
bool CListCtrlBase::IsThumbStale(int requestId) { return m_thumbThread.param().load() != requestId; }

void CListCtrlBase::ScanFolder(const QString& folder, int requestId, const LOCAL_FILE_QUERY& query)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(fs::path(QFile::encodeName(folder).toStdString()), ec);
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // An unreadable or missing folder sets ec and the loop never starts; an error on the way ends
    // the listing with what was found so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Tested per entry, so a new Reload or a stop ends a scan of a large folder early. The
        // batch left over is cleared later by PostScannedItem or overtaken by the next id.
        if (m_scanThread.IsStopping() || IsScanStale(requestId)) return;
        const QString name = QFile::decodeName(it->path().filename().c_str());
        if (name.startsWith(QLatin1Char('.'))) continue;  // hidden; "." and ".." too
        std::error_code statEc;
        const bool isFolder = it->is_directory(statEc);
        LOCAL_FILE_INFO record;
        record.name = name;
        record.path = prefix + name;
        record.type = GetLocalFileType(record.path, isFolder);
        record.size = isFolder ? 0 : qint64(it->file_size(statEc));
        // A failed size query yields -1 after the conversion, for example for a link whose target
        // is gone; 0 keeps such a record displayable.
        if (statEc) record.size = 0;
        record.timeText = GetFileCreateTimeText(record.path);
        OnFileScanned(record, requestId, query);
    }
}

void CListCtrlBase::PostScannedItem(const LOCAL_FILE_INFO& record, int requestId)
{
    // One post per batch keeps the UI thread free for input while a large folder is listed.
    // What a run that was cut short left behind belongs to an older request.
    if (requestId != m_scanBatchId) m_scanBatch.clear();
    // The batch and its id have no lock, so this method, FlushScannedItems and PostScanDone must
    // run on the thread that does the scan.
    m_scanBatchId = requestId;
    const auto now = std::chrono::steady_clock::now();
    if (m_scanBatch.empty()) m_scanBatchStart = now;
    m_scanBatch.push_back(record);
    // The age is tested only when a record arrives, so the last, unfinished batch stays here until
    // PostScanDone flushes it.
    if (now - m_scanBatchStart >= kScanBatch) FlushScannedItems();
}

void CListCtrlBase::FlushScannedItems()
{
    if (m_scanBatch.empty()) return;
    const int requestId = m_scanBatchId;
    // The records travel inside the queued call: they are freed with the call if the list is gone.
    auto batch = std::make_shared<std::vector<LOCAL_FILE_INFO>>(std::move(m_scanBatch));
    m_scanBatch.clear();
    QMetaObject::invokeMethod(
        this, [this, batch, requestId] { QueueScannedBatch(*batch, requestId); }, Qt::QueuedConnection);
}

void CListCtrlBase::QueueScannedBatch(std::vector<LOCAL_FILE_INFO>& batch, int requestId)
{
    if (m_scanThread.IsStopping() || IsScanStale(requestId)) return;
    // The queue holds rows of one request only, which lets InsertQueuedRows judge the whole queue
    // by a single id.
    if (requestId != m_rowQueueId) m_rowQueue.clear();
    m_rowQueueId = requestId;
    for (LOCAL_FILE_INFO& record : batch) m_rowQueue.push_back(std::move(record));
    if (!m_rowTurn.isActive()) m_rowTurn.start();
}

void CListCtrlBase::InsertQueuedRows()
{
    if (m_scanThread.IsStopping() || IsScanStale(m_rowQueueId)) m_rowQueue.clear();
    if (m_rowQueue.empty()) return;
    // At most kScanBatch of inserting per turn.
    const auto until = std::chrono::steady_clock::now() + kScanBatch;
    // The layout follows once per turn: nothing paints or hit-tests in between.
    m_inRowTurn = true;
    SetUpdateLock(true);
    // The time is tested after each row, so a turn inserts at least one even if that row alone
    // uses up the limit, and the queue always gets shorter.
    do {
        auto record = std::make_unique<LOCAL_FILE_INFO>(std::move(m_rowQueue.front()));
        m_rowQueue.pop_front();
        AddScannedItem(std::move(record), m_rowQueueId);
    } while (!m_rowQueue.empty() && std::chrono::steady_clock::now() < until);
    SetUpdateLock(false);
    m_inRowTurn = false;
    RecalcLayout();
    Repaint();
    // Paths queued during the turn only set this flag; the workers are woken once for all of them.
    if (m_thumbsQueued) WakeThumbnailWorkers();
    if (!m_rowQueue.empty())
        m_rowTurn.start();
    else if (m_scanDoneId == m_rowQueueId)
        OnScanDone(m_scanDoneId);
}

void CListCtrlBase::PostScanDone(int requestId)
{
    // The last batch is posted before the end: queued calls from one thread to one object arrive
    // in order, so OnScanDone finds all rows at least queued. The id test keeps leftovers of an
    // earlier request from being sent.
    if (requestId == m_scanBatchId) FlushScannedItems();
    QMetaObject::invokeMethod(this, [this, requestId] { OnScanDone(requestId); }, Qt::QueuedConnection);
}

void CListCtrlBase::PostThumbnail(LIST_THUMB_INFO info)
{
    auto copy = std::make_shared<LIST_THUMB_INFO>(std::move(info));
    // The call carries no request id. A picture that arrives after a Reload is still used if its
    // path is listed, and is freed otherwise.
    QMetaObject::invokeMethod(
        this, [this, copy] { OnThumbnailReady(std::make_unique<LIST_THUMB_INFO>(*copy)); }, Qt::QueuedConnection);
}

void CListCtrlBase::OnScanDone(int requestId)
{
    if (m_scanThread.IsStopping() || IsScanStale(requestId)) return;
    // Rows still waiting for their turn come first; this scan's last batch is queued by now, and
    // the turn that empties the queue ends the scan.
    if (requestId == m_rowQueueId && !m_rowQueue.empty()) {
        m_scanDoneId = requestId;
        return;
    }
    // Cleared before the selection is set, so a later turn does not end the same scan twice.
    m_scanDoneId = 0;
    if (m_waitCursor) {
        QApplication::restoreOverrideCursor();
        m_waitCursor = false;
    }
    // Every record of this scan was queued before this call, so the rows are all in by now.
    if (!m_focusPath.isEmpty()) {
        const int row = FindItemByPath(m_focusPath);
        // If the remembered focus file is gone, no other row is selected in its place; the first
        // row is taken only when no focus path was given.
        if (row >= 0) {
            SetItemState(row, PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED);
            EnsureCellVisible(row, -1);
        }
    } else if (GetItemCount() > 0) {
        SetItemState(0, PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED);
        EnsureCellVisible(0, -1);
    }
    Repaint();
}

// Tries a picture first, from the video cache or the picture file, and falls back on an icon. A
// path that no longer exists gets its icon through FindFileIcon, and an empty path returns a
// record without either.
LIST_THUMB_INFO CListCtrlBase::FetchThumbnail(const QString& path)
{
    LIST_THUMB_INFO info;
    info.path = path;
    if (path.isEmpty()) return info;
    if (QFileInfo::exists(path)) {
        if (IsVideoFile(path)) {
            int duration = 0;
            if (GetThumbNailCache().GetVideoThumb(path, 128, &info.picture, &duration, nullptr, nullptr)) {
                info.durationMs = duration;
                // Whole seconds, cut off: 61900 ms is shown as 61 seconds.
                info.durationText = FormatDuration(duration / 1000);
            }
        } else if (IsPictureFile(path)) {
            LoadPictureThumb(path, 128, &info.picture, nullptr, nullptr);
        }
        if (!info.picture) {
            bool owns = false;
            info.icon = GetThumbNailCache().GetFileIcon(path, &owns);
        }
    } else {
        info.icon = GetThumbNailCache().FindFileIcon(path);
    }
    return info;
}

int CListCtrlBase::OnThumbnailReady(std::unique_ptr<LIST_THUMB_INFO> info)
{
    const int row = FindItemByPath(info->path);
    if (row < 0) return -1;
    // The cell takes over the record and frees it through LIST_THUMB_INFO::Free, so release() may
    // come only after the row is known; on the early return the unique_ptr frees it.
    SetCellData(row, 0, info.release(), LIST_THUMB_INFO::Free);
    // Most pictures of a long list arrive for rows off the screen.
    RepaintRow(row);
    return row;
}

void CListCtrlBase::QueueThumbnailPath(const QString& path)
{
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_pendingPaths.append(path);
        m_wakeFlag = true;
    }
    // Waking the workers per row of a long turn would cost more than the rows themselves.
    m_thumbsQueued = true;
    // Inside a row turn the wake-up is left to the end of InsertQueuedRows; from elsewhere, such
    // as after a picture was edited, it happens at once.
    if (!m_inRowTurn) WakeThumbnailWorkers();
}

void CListCtrlBase::WakeThumbnailWorkers()
{
    m_thumbsQueued = false;
    m_wake.notify_all();
    m_thumbThread.Start();
    for (auto& helper : m_thumbHelpers) helper->Start();
}

bool CListCtrlBase::TakePendingPath(QString* path)
{
    // The test and the removal share one lock, so two workers cannot take the same path. Paths
    // leave in the order they were queued.
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    if (m_pendingPaths.isEmpty()) return false;
    *path = m_pendingPaths.takeFirst();
    return true;
}

// Returns on a wake-up, on a stop or after the timeout, and uses up the wake flag in each case.
// The mutex is released during each slice, so the UI thread can queue paths meanwhile. The end is
// tested between slices: a quiet wait of 120 ms lasts about 150.
void CListCtrlBase::WaitWhileHidden(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_pendingMutex);
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Short slices, so a stop is seen soon even without a wake-up.
    while (!m_wakeFlag && !m_thumbThread.IsStopping() && std::chrono::steady_clock::now() < end)
        m_wake.wait_for(lock, std::chrono::milliseconds(50));
    m_wakeFlag = false;
}

void CListCtrlBase::showEvent(QShowEvent* e)
{
    CPJListCtrl::showEvent(e);
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_shown = true;
        m_wakeFlag = true;
    }
    m_wake.notify_all();
}

void CListCtrlBase::hideEvent(QHideEvent* e)
{
    m_shown = false;
    if (m_fileTip) m_fileTip->HidePreview();
    CPJListCtrl::hideEvent(e);
}

namespace {
// Indexed by column. The texts must equal those CompareByQuery tests for, because a name it does
// not know compares as equal and leaves the order to the file name.
const char* const kSortNames[] = {"NAME", "HCAFILETYPE", "FILESIZE", "CREATETIME"};
}  // namespace

void CListCtrlBase::SetSortColumn(int column, bool ascending)
{
    CPJListCtrl::SetSortColumn(column, ascending);
    if (column >= 0 && column < 4) m_sortName = QString::fromLatin1(kSortNames[column]);
}

void CListCtrlBase::SortByColumn(int column)
{
    // The name is set before the base class sorts, so a query built during that call already has
    // the new column. Columns outside 0 to 3 leave the previous name in place.
    if (column >= 0 && column < 4) m_sortName = QString::fromLatin1(kSortNames[column]);
    CPJListCtrl::SortByColumn(column);
}

LOCAL_FILE_QUERY CListCtrlBase::GetQuery() const { return QueryWithSortKey(QStringLiteral("CREATETIME")); }

LOCAL_FILE_QUERY CListCtrlBase::QueryWithSortKey(const QString& defaultColumn) const
{
    // Works on a copy, so repeated calls do not pile up keys in m_query. Keys given through
    // SetQuery come first, and the column added here decides only between records those keys leave
    // equal.
    LOCAL_FILE_QUERY q = m_query;
    if (!m_sortName.isEmpty())
        q.AddSortKey(m_sortName, m_ascending ? 1 : 0);
    else
        q.AddSortKey(defaultColumn, 0);
    return q;
}

bool CListCtrlBase::IsFilteredOut(int type, const QString& name, const LOCAL_FILE_QUERY& q) const
{
    // A type filter of -1 lets all types through; any other value must match exactly, which also
    // removes folders unless they are the type asked for.
    if (q.typeFilter != -1 && q.typeFilter != type) return true;
    return !MatchKeywords(name, q.keywords, true, false);
}

// Keys are tried in order until one tells the records apart, and a descending key flips the sign:
// sizes 10 and 20 give -1, returned as 1, so the larger comes first. Records equal under all keys
// go by name, ascending whatever the keys say. Sizes are compared and not subtracted, since a
// 64-bit difference may not fit an int.
int CListCtrlBase::CompareByQuery(const LOCAL_FILE_INFO* a, const LOCAL_FILE_INFO* b,
                                  const LOCAL_FILE_QUERY* query) const
{
    for (const LOCAL_FILE_SORTKEY& key : query->keys) {
        if (key.column.isEmpty()) break;
        int r = 0;
        if (key.column == QLatin1String("HCAFILETYPE"))
            r = a->type - b->type;
        else if (key.column == QLatin1String("NAME"))
            r = CompareTextNoCase(a->name, b->name);
        else if (key.column == QLatin1String("FILESIZE"))
            r = a->size < b->size ? -1 : (a->size > b->size ? 1 : 0);
        else if (key.column == QLatin1String("CREATETIME"))
            r = CompareTextNoCase(a->timeText, b->timeText);
        if (r != 0) return key.ascending ? r : -r;
    }
    return CompareTextNoCase(a->name, b->name);
}

bool CListCtrlBase::PreTranslateKey(int key, Qt::KeyboardModifiers mods)
{
    if (key == Qt::Key_F2) {
        RebuildSelectionCache();
        const int row = GetFocusedRow();
        if (CanRename(row, 0)) {
            SelectOnly(row);
            EnsureCellVisible(row, 0);
        }
        // F2 is used up even when the row cannot be renamed, so the base class does not see it.
        return true;
    }
    if (key == Qt::Key_F5) {
        Refresh();
        return true;
    }
    return CPJListCtrl::PreTranslateKey(key, mods);
}

QString CListCtrlBase::GetToolTipText(int row, int column, QPoint pt)
{
    if (row < 0 || row >= GetItemCount()) return {};
    return CPJListCtrl::GetToolTipText(row, column, pt);
}

void CListCtrlBase::OnDropFiles(const QStringList& files, int, int)
{
    QWidget* p = parentWidget();
    // The message carries the address of the caller's list, which is valid only during the call; a
    // receiver that needs the files later must copy them.
    if (p && p->isVisible())
        platform::SendWindowMessage(p, WM_LIST_DROPFILES, platform::WPARAM_T(&files),
                                    platform::LPARAM_T(platform::ControlId(this)));
}

int CListCtrlBase::OnItemDblClk(Qt::KeyboardModifiers, int x, int y)
{
    int row, col;
    HitTest(0, &row, &col, x, y);
    if (row < 0) return 0;
    const QString path = GetItemPath(row);
    // The file may have been removed since the scan, as rows are not updated by themselves.
    if (!QFileInfo::exists(path)) {
        FileListShell().ShowMessage(this, GetSkinString(QStringLiteral("str_msg_file_notexist")), MB_ICONHAND);
        return 0;
    }
    if (IsPictureFile(path)) {
        // An edited picture gets a new tile picture.
        if (FileListShell().EditPicture(this, path)) QueueThumbnailPath(path);
        return 0;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FileListShell().OpenFile(path);
    QApplication::restoreOverrideCursor();
    return 0;
}

void CListCtrlBase::OnRButtonUpItem(Qt::KeyboardModifiers, int, int)
{
    QWidget* p = parentWidget();
    if (p && p->isVisible()) platform::SendNotify(p, this, NM_RCLICK);
}

void CListCtrlBase::OnMouseMoveItem(Qt::MouseButtons buttons, int x, int y)
{
    // The base class runs first because the hover row and column are read right after it.
    CPJListCtrl::OnMouseMoveItem(buttons, x, y);
    if (!UpdateHoverTip(m_hoverRow, m_hoverCol, x, y) && m_fileTip) m_fileTip->HidePreview();
}

bool CListCtrlBase::UpdateHoverTip(int row, int, int x, int y)
{
    if (!m_fileTip || row < 0 || row >= GetItemCount()) return false;
    const auto* info = static_cast<const LIST_THUMB_INFO*>(GetCell(row, 0).data);
    if (!info) return false;
    // The point must lie on the picture as last painted by DrawIconItem, not just anywhere in the
    // tile; both are in viewport coordinates.
    if (!info->rect.ToQRect().contains(x, y)) return false;
    const QString path = GetItemPath(row);
    if (m_fileTip->isVisible() && m_tipPath == path) return true;  // shown already: no reload per move
    if (!QFileInfo::exists(path)) return false;
    std::shared_ptr<_ZB_IMAGEEX> picture;
    if (IsVideoFile(path))
        LoadCachedVideoThumb(path, &picture);
    else if (IsPictureFile(path))
        LoadPictureImage(path, &picture);
    if (!picture || !picture->picture) return false;
    RECT tile = info->rect;
    const QPoint origin = viewport()->mapToGlobal(QPoint(0, 0));
    // The preview is a window of its own, so the tile is moved from viewport to screen coordinates
    // before its place is worked out.
    tile.Offset(origin.x(), origin.y());
    const QScreen* screen = QGuiApplication::screenAt(tile.ToQRect().center());
    // No screen is found when the tile's centre lies outside all of them; the list's own screen is
    // used then.
    if (!screen) screen = this->screen();
    m_fileTip->ShowPreview(PreviewRect(tile, picture->source.Width(), picture->source.Height(),
                                       screen ? screen->availableGeometry() : QRect()),
                           picture);
    m_tipPath = path;
    if (isVisible()) setFocus();
    return true;
}

void CListCtrlBase::NotifySelChange()
{
    // Posted whether or not the parent shows: a hidden pane must still follow the focus.
    if (parent()) platform::PostWindowMessage(parent(), WM_LIST_SELCHANGE, 0, 0);
}

bool CListCtrlBase::DrawBackground(QPainter* dc)
{
    const int w = viewport()->width(), h = viewport()->height();
    dc->fillRect(QRect(0, 0, w, h), Qt::white);
    if (m_headerHeight > 0) {
        // These colours hold blue in the high byte and red in the low one: 0xF6EFE8 is red E8,
        // green EF, blue F6.
        dc->fillRect(QRect(0, 0, w, m_headerHeight), platform::ColorRefToQColor(0xF6EFE8));
        dc->setPen(platform::ColorRefToQColor(0xF6E2D1));
        dc->drawLine(0, 0, w, 0);
        dc->setPen(platform::ColorRefToQColor(0xF8EADD));
        dc->drawLine(0, m_headerHeight - 1, w, m_headerHeight - 1);
    }
    return true;
}

bool CListCtrlBase::DrawIconFrame(QPainter* dc, int row) { return DrawTileFrame(dc, row); }

bool CListCtrlBase::DrawIconItem(QPainter* dc, int row)
{
    DrawIconFrame(dc, row);
    const RECT tile = GetItem(row)->rect;
    // Leaves a margin of 4 on three sides and 32 below for the name: a tile of 200 x 180 gives an
    // area of 192 x 144.
    const RECT area{tile.left + 4, tile.top + 4, tile.right - 4, tile.bottom - 32};
    auto* info = static_cast<LIST_THUMB_INFO*>(GetCell(row, 0).data);
    if (info && info->picture && info->picture->picture && area.Width() > 0) {
        const RECT& src = info->picture->source;
        // The full width is used and the height follows the source, up to the area's height. In an
        // area of 192 x 144, a source of 128 x 72 is drawn 108 high and one of 128 x 128 is held
        // to 144. A source without width gets height 0, which avoids a division by zero.
        const int h = src.Width() > 0 ? std::min(area.Height(), area.Width() * src.Height() / src.Width()) : 0;
        info->picture->picture->Draw(*dc, area.left, area.top, area.Width(), h, src.left, src.top, src.Width(),
                                     src.Height());
        // The hover preview tests the point against the picture as drawn.
        info->rect = RECT{area.left, area.top, area.right, area.top + h};
    }
    // A tile without a picture (a folder, any other file) shows its name only.
    dc->setFont(NormalFont());
    const int line = dc->fontMetrics().height();
    DrawTextFormat(dc, GetItemText(row, 0), TileTextRect(tile, false, line), PJ_DT_CENTER_ELLIPSIS, 0xFFFFFF);
    if (info && !info->durationText.isEmpty())
        DrawTextFormat(dc, info->durationText, TileTextRect(tile, true, line), PJ_DT_CENTER_ELLIPSIS, 0xFFFFFF);
    return true;
}

bool CListCtrlBase::OnCopy()
{
    QStringList paths;
    int total = 0;
    GetDragFileList(&paths, &total);
    QClipboard* clip = QGuiApplication::clipboard();
    if (!clip) return false;
    // The clipboard takes ownership of the data object, so it is not deleted here.
    clip->setMimeData(MakeFileListMimeData(paths));
    return true;
}

bool CListCtrlBase::OnCut() { return OnCopy(); }

bool CListCtrlBase::OnPaste()
{
    QWidget* p = parentWidget();
    if (p && p->isVisible())
        platform::SendWindowMessage(p, WM_LIST_PASTE, 0, platform::LPARAM_T(platform::ControlId(this)));
    // The key counts as handled even if the parent is hidden and nothing was sent; the pasting
    // itself is up to the parent, which learns from the control id which list asked.
    return true;
}
