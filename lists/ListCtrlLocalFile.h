#pragma once
// CListCtrlLocalFile: the folder list of the program's media folders (recordings, snapshots,
// imported videos): one file record per tile, sorted as the scan inserts them, new files put
// at the top, a context menu to open, delete and show a file.
#include <QHash>

#include "ListCtrlBase.h"

class CListCtrlLocalFile : public CListCtrlBase {
public:
    explicit CListCtrlLocalFile(QWidget* parent = nullptr);
    ~CListCtrlLocalFile() override;

    // Lists an existing file at the top (whatever the sort and the filter) and selects it; a
    // file already listed moves there. The row, or -1 for a missing file.
    int AddFileByPath(const QString& path);
    // The row of oldPath follows a rename done elsewhere.
    void RenameItemPath(const QString& oldPath, const QString& newPath);
    // The row of a file rewritten in place (a recording finished after its program died) takes
    // its new size, time and thumbnail, and so does the attribute pane when it shows the file.
    void RefreshFile(const QString& path);
    // The row's thumbnail picture, shared with the caller; null when none.
    std::shared_ptr<_ZB_IMAGEEX> GetThumbnailByPath(const QString& path) const;
    const LOCAL_FILE_INFO* GetRecord(int row) const;

    LOCAL_FILE_QUERY GetQuery() const override;
    QString GetItemPath(int row) const override;
    int FindItemByPath(const QString& path) const override;
    void GetSelectedPaths(QStringList* paths, QString* focusPath) override;
    void SortByColumn(int column) override;
    int CompareItems(const PJLISTCTRL_DATA_ITEM* a, const PJLISTCTRL_DATA_ITEM* b, int column, bool ascending) override;

    // Context-menu commands.
    void OnOpen();
    void OnDelete();
    void OnLocate();

protected:
    void ScanWorker(int requestId) override;
    void ThumbnailWorker(int requestId) override;
    int OnFileScanned(const LOCAL_FILE_INFO& record, int requestId, const LOCAL_FILE_QUERY& query) override;
    int AddScannedItem(std::unique_ptr<LOCAL_FILE_INFO> record, int requestId) override;
    bool CanRename(int row, int column) override;
    QString GetToolTipText(int row, int column, QPoint pt) override;
    void OnRButtonUpItem(Qt::KeyboardModifiers flags, int x, int y) override;
    void GetDragFileList(QStringList* paths, int* totalChars) override;
    bool DrawCell(QPainter*, int, int, const RECT&, const QString&, void*) override { return true; }

private:
    void QueueThumbnail(const LOCAL_FILE_INFO& record);
    void RebuildPathIndex() const;
    void SetRowTexts(int row, const LOCAL_FILE_INFO& record, bool nameInColumn1);
    static void FreeRecord(void* p) { delete static_cast<LOCAL_FILE_INFO*>(p); }

    // The row of each listed path (see FindItemByPath).
    mutable QHash<QString, int> m_rowByPath;
};
