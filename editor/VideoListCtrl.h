#pragma once
// CVideoListCtrl: the library's list of every file below the library folder, newest first, as
// a grid of item windows (CVideoInfoWnd) that show the thumbnail, name, size, date and the four
// attributes and carry the select and attribute buttons. A search narrows the list to the
// videos whose name, author, subject or keyword holds a search word. The item windows are
// reused while the list scrolls by rows; there are always enough for a whole page.
#include <QScrollBar>
#include <QWidget>

#include <memory>
#include <vector>

#include "ZBSkinRecords.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowMessage.h"

class CListCtrlLocalFile;
class ZBSkinLoader;

struct VIDEO_LIST_ITEM {
    std::shared_ptr<_ZB_IMAGEEX> picture;  // shared: whoever made it may drop it meanwhile
    QString path;
    QString name;
    QString sizeText;
    QString dateText;
    QString author;
    QString subject;
    QString keyword;
    QString description;
    QString timeText;  // local last-write time, the sort key
    bool detailsLoaded = false;
    bool selected = false;
    bool matched = false;

    // Thumbnail (the left list's when it has one), date and attributes, once.
    void LoadDetails(const CListCtrlLocalFile* leftList);
};

// Whether the item passes the search: an empty text passes all; otherwise any word of the text
// (case ignored) in the name, author, subject or keyword. The description is not searched.
bool MatchVideoItem(const VIDEO_LIST_ITEM* item, const QString& text);

class CVideoListCtrl;

class CVideoInfoWnd : public platform::WindowMessageTarget<QWidget> {
public:
    static constexpr unsigned IDC_TOOLBAR = 1001;
    enum : int { ANCHOR_SELECT = 7, ANCHOR_UNSELECT = 8, ANCHOR_ATTRIBUTES = 9 };

    CVideoInfoWnd(ZBSkinLoader* loader, QWidget* parent, unsigned id);

    void SetItem(VIDEO_LIST_ITEM* item) { m_item = item; }
    void SetLeftList(CListCtrlLocalFile* list) { m_leftList = list; }
    VIDEO_LIST_ITEM* Item() const { return m_item; }
    void UpdateSelectButtons();
    ZBToolBar* ToolBar() { return &m_bar; }

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    // The attribute dialog for the item, which may change it however the dialog ends.
    virtual void EditAttributes();
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    ZBSkinLoader* m_loader;
    VIDEO_LIST_ITEM* m_item = nullptr;
    CListCtrlLocalFile* m_leftList = nullptr;
    ZBToolBar m_bar;
};

class CVideoListCtrl : public QWidget {
public:
    static constexpr int kCellWidth = 310;
    static constexpr int kCellHeight = 264;
    static constexpr int kItemWidth = 300;
    static constexpr int kItemHeight = 254;
    static constexpr int kMinWindows = 30;
    static constexpr unsigned kFirstWindowId = 1101;

    explicit CVideoListCtrl(ZBSkinLoader* loader);
    ~CVideoListCtrl() override;
    bool Create(const QRect& rc, QWidget* parent, unsigned id);

    // The left pane's recorded-video list: its thumbnails are reused and its rows follow renames.
    void SetLeftList(CListCtrlLocalFile* list);
    CListCtrlLocalFile* LeftList() const { return m_leftList; }
    void LoadFolder(const QString& folder);
    void SetSearchText(const QString& text);
    void GetSelectedPaths(std::vector<QString>& out) const;
    QString GetFolder() const { return m_folder; }

    // Scroll codes of the vertical bar: 0 line up, 1 line down, 2 page up, 3 page down,
    // 4 thumb position, 5 thumb track.
    void OnVScroll(int code, int trackPos);

    const std::vector<std::unique_ptr<VIDEO_LIST_ITEM>>& Items() const { return m_items; }
    const std::vector<VIDEO_LIST_ITEM*>& VisibleItems() const { return m_visible; }
    int FirstShown() const { return m_first; }
    int ShownCount() const { return m_shown; }
    int Columns() const { return m_columns; }
    int PageSize() const { return m_pageSize; }
    int ScrollMax() const { return m_rangeMax; }
    int ScrollPage() const { return m_page; }
    int ScrollPos() const { return m_pos; }
    CVideoInfoWnd* Window(int i) const { return m_windows[std::size_t(i)].get(); }
    int WindowCount() const { return int(m_windows.size()); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    // The item windows' factory; tests replace the attribute dialog through it.
    virtual std::unique_ptr<CVideoInfoWnd> MakeWindow(unsigned id);

private:
    void ScanFolderRecursive(const QString& folder);
    void UpdateScrollRange();
    void ShowItemsFrom(int first);
    // first moved to the start of its row and kept between the top and the last screen.
    int ClampFirst(int first) const;
    void PlaceWindows();
    void EnsureWindows(int count);
    QRect ClientArea() const;
    void SetScrollPos(int pos);

    ZBSkinLoader* m_loader;
    CListCtrlLocalFile* m_leftList = nullptr;
    std::vector<std::unique_ptr<VIDEO_LIST_ITEM>> m_items;
    std::vector<VIDEO_LIST_ITEM*> m_visible;
    std::vector<std::unique_ptr<CVideoInfoWnd>> m_windows;
    QScrollBar* m_scroll = nullptr;
    QString m_folder;
    QString m_search;
    int m_first = 0;
    int m_shown = 0;
    int m_columns = 1;
    int m_pageRows = 0;
    int m_pageSize = 0;
    int m_rangeMax = 0;
    int m_page = 0;
    int m_pos = 0;
};
