#pragma once
// CListCtrlBase: the base of the lists that show one folder's files as thumbnail tiles. A scan
// worker walks the folder and a small pool of thumbnail workers makes the pictures; they hand
// their results to the list on the UI thread, tagged with a request id, so whatever an older
// scan still sends is dropped on arrival. All rows change on the UI thread only.
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "PJCircleThread.h"
#include "PJListCtrl.h"

struct _ZB_IMAGEEX;
class ZBSkinLoader;
class CListCtrlFileTip;

enum : int {
    LOCAL_FILE_FOLDER = 1,
    LOCAL_FILE_VIDEO = 2,
    LOCAL_FILE_PICTURE = 3,
    LOCAL_FILE_OTHER = 5,
};

struct LOCAL_FILE_INFO {
    QString path;
    QString name;
    qint64 size = 0;
    QString timeText;  // "YYYY-MM-DD hh:mm:ss.zzz", local time
    int type = -1;
};

struct LOCAL_FILE_SORTKEY {
    QString column;  // "HCAFILETYPE", "NAME", "FILESIZE", "CREATETIME" ("MODIFYTIME" compares equal)
    int ascending = 1;
};

struct LOCAL_FILE_QUERY {
    QString keywords;  // any word in the name; a non-empty text also searches subfolders
    int typeFilter = -1;
    LOCAL_FILE_SORTKEY keys[2];

    void AddSortKey(const QString& column, int ascending);
};

// A row's thumbnail. The picture is shared: a row, the hover preview and a borrower may all
// hold it, and it lives as long as the last of them.
struct LIST_THUMB_INFO {
    std::shared_ptr<_ZB_IMAGEEX> picture;
    QIcon icon;
    RECT rect;  // where the tile's picture was drawn last (list client coordinates)
    QString path;
    QString durationText;
    int durationMs = 0;

    static void Free(void* p) { delete static_cast<LIST_THUMB_INFO*>(p); }
};

// Any (matchAll false) or all of the space-separated words occur in the text.
bool MatchKeywords(const QString& text, const QString& keywords, bool ignoreCase, bool matchAll);
// A number text without the trailing zeros after its point, and without a bare point.
QString TrimNumber(QString n);
// "100 B", "1.5 KB", "2 KB", "1.25 MB".
QString FormatFileSize(qint64 bytes);
// The creation time of the file (its modification time where the file system keeps none), in
// the list's time format; empty when it is missing.
QString GetFileCreateTimeText(const QString& path);
// 1 folder, 2 video, 3 picture, 5 other, by what the path is.
int GetLocalFileType(const QString& path, bool isFolder);

class CListCtrlBase : public CPJListCtrl {
public:
    explicit CListCtrlBase(QWidget* parent = nullptr);
    ~CListCtrlBase() override;

    // False, and nothing made, when the skin lacks the tile images "img_list_video" or
    // "img_list_pic".
    bool Create(QWidget* parent, unsigned id, const ZBSkinLoader* skin);
    void SetQuery(const LOCAL_FILE_QUERY& query);
    void SetFolder(const QString& folder);
    QString GetFolder() const;
    void Reload(const QStringList& selectPaths, const QString& focusPath);
    virtual void Refresh();

    void SetSortColumn(int column, bool ascending) override;
    void SortByColumn(int column) override;
    int CompareByQuery(const LOCAL_FILE_INFO* a, const LOCAL_FILE_INFO* b, const LOCAL_FILE_QUERY* query) const;
    bool IsFilteredOut(int type, const QString& name, const LOCAL_FILE_QUERY& query) const;

    virtual LOCAL_FILE_QUERY GetQuery() const;
    // The query plus the chosen column sort, or defaultColumn descending when none was chosen.
    LOCAL_FILE_QUERY QueryWithSortKey(const QString& defaultColumn) const;
    virtual QString GetItemPath(int row) const = 0;
    virtual int FindItemByPath(const QString& path) const = 0;
    virtual void GetSelectedPaths(QStringList* paths, QString* focusPath) = 0;

    // The selected files, as Ctrl+C puts them on the clipboard.
    bool OnCopy() override;

    CListCtrlFileTip* FileTip() const { return m_fileTip.get(); }

protected:
    // Worker bodies, run on the workers' threads.
    virtual void ScanWorker(int requestId) = 0;
    virtual void ThumbnailWorker(int requestId) = 0;
    virtual int OnFileScanned(const LOCAL_FILE_INFO& record, int requestId, const LOCAL_FILE_QUERY& query) = 0;
    // UI thread: a scanned record arrives (the list owns it).
    virtual int AddScannedItem(std::unique_ptr<LOCAL_FILE_INFO> record, int requestId) = 0;
    virtual bool CanRename(int row, int column) = 0;

    void ScanFolder(const QString& folder, int requestId, const LOCAL_FILE_QUERY& query);
    LIST_THUMB_INFO FetchThumbnail(const QString& path);
    // Worker side: hands a record or a thumbnail to the UI thread. Records go over in batches,
    // one post for what the scan found in each kScanBatch; the scan's end posts the rest first.
    void PostScannedItem(const LOCAL_FILE_INFO& record, int requestId);
    void PostThumbnail(LIST_THUMB_INFO info);
    void PostScanDone(int requestId);
    // UI thread: a thumbnail arrives; its row, or -1 when its path is no longer listed.
    virtual int OnThumbnailReady(std::unique_ptr<LIST_THUMB_INFO> info);
    void OnScanDone(int requestId);
    bool IsScanStale(int requestId);
    bool IsThumbStale(int requestId);
    // Pending thumbnail paths, guarded by m_pendingMutex.
    void QueueThumbnailPath(const QString& path);
    bool TakePendingPath(QString* path);
    // While the list is hidden the thumbnail worker waits here, up to timeout, for a show or a
    // new request.
    void WaitWhileHidden(std::chrono::milliseconds timeout);
    bool IsShownForThumbnails() const { return m_shown.load(); }
    bool UpdateHoverTip(int row, int column, int x, int y);

    bool PreTranslateKey(int key, Qt::KeyboardModifiers mods) override;
    QString GetToolTipText(int row, int column, QPoint pt) override;
    void OnDropFiles(const QStringList& files, int x, int y) override;
    int OnItemDblClk(Qt::KeyboardModifiers flags, int x, int y) override;
    void OnRButtonUpItem(Qt::KeyboardModifiers flags, int x, int y) override;
    void OnMouseMoveItem(Qt::MouseButtons buttons, int x, int y) override;
    void NotifySelChange() override;
    bool DrawBackground(QPainter* dc) override;
    bool DrawIconItem(QPainter* dc, int row) override;
    bool DrawIconFrame(QPainter* dc, int row) override;
    bool OnCut() override;
    bool OnPaste() override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    // Ends both workers and the preview; subclasses call it first in their destructors, while
    // their worker bodies still exist.
    void StopWorkers();

    // What the scan worker walks, fixed on the UI thread at each reload (under m_pendingMutex).
    struct ScanRequest {
        QString folder;
        LOCAL_FILE_QUERY query;
    };
    ScanRequest CurrentScanRequest();

    LOCAL_FILE_QUERY m_query;
    QString m_folder;
    ScanRequest m_scanRequest;
    QString m_sortName;
    static constexpr std::chrono::milliseconds kScanBatch{10};
    CPJCircleThread m_scanThread;
    // The first thumbnail worker; its counter is the thumbnail request id of the whole pool.
    CPJCircleThread m_thumbThread;
    std::mutex m_pendingMutex;
    QStringList m_pendingPaths;
    std::condition_variable m_wake;
    bool m_wakeFlag = false;  // under m_pendingMutex
    std::atomic<bool> m_shown{false};
    std::set<QString> m_rememberedPaths;
    QString m_focusPath;
    std::unique_ptr<CListCtrlFileTip> m_fileTip;
    QString m_tipPath;  // the file the preview shows
    bool m_waitCursor = false;

private:
    void FlushScannedItems();
    void QueueScannedBatch(std::vector<LOCAL_FILE_INFO>& batch, int requestId);
    void InsertQueuedRows();
    void WakeThumbnailWorkers();

    // The other thumbnail workers: cores - 1 in all, at most 4, at least one.
    std::vector<std::unique_ptr<CPJCircleThread>> m_thumbHelpers;
    // The scan worker's records not yet posted, and when the first of them was found.
    std::vector<LOCAL_FILE_INFO> m_scanBatch;
    int m_scanBatchId = 0;
    std::chrono::steady_clock::time_point m_scanBatchStart;
    // UI thread: scanned records of request m_rowQueueId waiting for an insertion turn. The turns
    // run from a timer, one at a time, so that the event loop paints and takes input between two
    // of them however many batches have arrived (queued calls back to back would run in one pass).
    std::deque<LOCAL_FILE_INFO> m_rowQueue;
    int m_rowQueueId = 0;
    QTimer m_rowTurn;
    int m_scanDoneId = 0;      // a scan whose end waits for its queued rows
    bool m_inRowTurn = false;  // thumbnail paths queued meanwhile wake the workers once, after it
    bool m_thumbsQueued = false;
};
