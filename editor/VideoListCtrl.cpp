/*
 * Scans a folder tree into items, filters them by a search text and shows the matches in a
 * scrolling grid of reused child windows. LoadFolder fills m_items, SetSearchText derives
 * m_visible from it, and ShowItemsFrom binds a run of m_visible to the windows, loading details
 * only then. Scrolling and resizing change m_first, the index in m_visible of the first bound
 * item, which stays at the start of a row. The windows and m_visible hold plain pointers into
 * m_items, so both must be cleared before items are destroyed.
 */
#include "VideoListCtrl.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <filesystem>

#include "ListCtrlBase.h"
#include "ListCtrlLocalFile.h"
#include "VideoAttriWnd.h"
#include "DlgVidAttr.h"
#include "EditorLook.h"
#include "Helpers.h"
#include "MediaCacheFolder.h"
#include "SkinString.h"
#include "Settings.h"
#include "ThumbNailCache.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

// A COLORREF keeps blue in its high byte, so this is red 0x36, green 0x66, blue 0x9D.
constexpr COLORREF kItemBackDefault = 0x9D6636;
// Used both to draw a caption and to work out where its value starts, so the two stay in step.
constexpr int kCaptionLeft = 4;

}  // namespace

// Runs when an item is first bound to a window, which spares the folder scan the cost of
// thumbnails and attribute reads.
void VIDEO_LIST_ITEM::LoadDetails(const CListCtrlLocalFile* leftList)
{
    if (detailsLoaded)
        return;
    // The left list's thumbnail when it has one (shared, so its row may drop it meanwhile);
    // a file that is no video gets no picture.
    if (leftList)
        picture = leftList->GetThumbnailByPath(path);
    if (!picture)
        GetThumbNailCache().GetVideoThumb(path, 128, &picture, nullptr, nullptr, nullptr);
    dateText = GetFileDateText(path);
    CSettings& settings = GetSettings();
    author = settings.ReadFileAttribute(path, FileAttribute::Author).Value();
    subject = settings.ReadFileAttribute(path, FileAttribute::Subject).Value();
    keyword = settings.ReadFileAttribute(path, FileAttribute::Keyword).Value();
    description = settings.ReadFileAttribute(path, FileAttribute::Description).Value();
    // Set even when no picture was found, so a file without one is not tried again each time it
    // scrolls into view.
    detailsLoaded = true;
}

bool MatchVideoItem(const VIDEO_LIST_ITEM* item, const QString& text)
{
    // Tested before the null check, so an empty search passes even a null item.
    if (text.isEmpty())
        return true;
    if (!item)
        return false;
    for (const QString* field : {&item->name, &item->author, &item->subject, &item->keyword})
        if (MatchKeywords(*field, text, true, false))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------

CVideoInfoWnd::CVideoInfoWnd(ZBSkinLoader* loader, QWidget* parent, unsigned id)
    : platform::WindowMessageTarget<QWidget>(parent), m_loader(loader)
{
    setWindowTitle(QStringLiteral("CVideoInfoWnd"));
    platform::SetControlId(this, id);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (m_loader)
        m_bar.LoadSkin(m_loader, QStringLiteral("toolbar_edit_video_info"));
    m_bar.Create(this, IDC_TOOLBAR);
    // Matches an item's initial unselected state until UpdateSelectButtons runs for a real item.
    m_bar.SetAnchorState(ANCHOR_SELECT, nullptr, ZB_ANCHOR_STATE_VISIBLE, 0);
    m_bar.SetAnchorState(ANCHOR_UNSELECT, nullptr, 0, ZB_ANCHOR_STATE_VISIBLE);
}

// The bar takes what lies below the attribute rows, which end at y 223. In a window 254 high it
// gets 26 pixels; a window shorter than 228 gives it height 0 instead of a negative one.
void CVideoInfoWnd::resizeEvent(QResizeEvent*) { m_bar.setGeometry(0, 228, width(), std::max(0, height() - 228)); }

// Shows exactly one of the two buttons, according to the item's flag. SetItem does not do this, so
// it has to be called after an item is bound.
void CVideoInfoWnd::UpdateSelectButtons()
{
    if (!m_item)
        return;
    const unsigned visible = ZB_ANCHOR_STATE_VISIBLE;
    const unsigned shown = m_item->selected ? ANCHOR_UNSELECT : ANCHOR_SELECT;
    const unsigned hidden = m_item->selected ? ANCHOR_SELECT : ANCHOR_UNSELECT;
    m_bar.SetAnchorState(int(shown), nullptr, visible, 0);
    m_bar.SetAnchorState(int(hidden), nullptr, 0, visible);
    m_bar.update();
}

void CVideoInfoWnd::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    COLORREF back = kItemBackDefault;
    if (m_loader)
        m_loader->GetColor(QStringLiteral("bottom_isack"), &back);
    dc.fillRect(rect(), platform::ColorRefToQColor(back));
    if (!m_item)
        return;
    if (m_item->picture && m_item->picture->picture) {
        // Only this part of the image is drawn.
        const RECT& s = m_item->picture->source;
        m_item->picture->picture->Draw(dc, 10, 10, 150, 110, s.left, s.top, s.Width(), s.Height(), kNoColor, kNoColor);
    }
    const QFont font = EditorTextFont();
    const int right = width();
    auto field = [&](const QRect& r, const QString& caption, const QString& value) {
        ATTRI_FIELD_ITEM f;
        // QRect's right and bottom are the last pixels inside, while RECT's lie one past them: x
        // 170 to 219 becomes left 170, right 220.
        f.rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        f.caption = caption;
        f.value = value;
        f.Draw(&dc, kCaptionLeft, font);
    };
    field(QRect(QPoint(170, 10), QPoint(right - 1, 31)), QString(), m_item->name);
    field(QRect(QPoint(170, 98), QPoint(219, 119)), QString(), m_item->sizeText);
    field(QRect(QPoint(220, 98), QPoint(right - 1, 119)), QString(), m_item->dateText);
    // The values start after the widest caption, so that no language runs a caption into its value.
    QString captions[4];
    const char* const keys[] = {"str_author", "str_subject", "str_keyword", "str_des"};
    for (int i = 0; i < 4; ++i)
        captions[i] = GetSkinString(QString::fromLatin1(keys[i]));
    const QString* values[] = {&m_item->author, &m_item->subject, &m_item->keyword, &m_item->description};
    const QFontMetrics fm(font);
    // All four values share one left edge, at least 60. A widest caption of 70 pixels moves it to
    // 4 + 70 + 6 = 80; one of 40 would need only 50, so 60 stands.
    int valueLeft = 60;
    for (const QString& caption : captions)
        valueLeft = std::max(valueLeft, kCaptionLeft + fm.horizontalAdvance(caption) + 6);
    // Rows are 22 pixels high and 26 apart, with tops at 124, 150, 176 and 202.
    for (int i = 0; i < 4; ++i)
        field(QRect(QPoint(valueLeft, 124 + 26 * i), QPoint(right - 1, 145 + 26 * i)), captions[i], *values[i]);
}

void CVideoInfoWnd::EditAttributes()
{
    CDlgVidAttr dlg(m_loader, this, m_item, m_leftList);
    dlg.DoModal();
}

platform::LRESULT_T CVideoInfoWnd::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                   platform::LPARAM_T lParam)
{
    // A window without an item ignores its buttons, so the cases below can use m_item unchecked.
    if (message != platform::WM_NOTIFY || wParam != IDC_TOOLBAR || !lParam || !m_item)
        return 0;
    switch (platform::NotifyRecordOf(lParam).code) {
    case ANCHOR_SELECT:
        // The selection lives in the item, not the window, so it survives when scrolling binds
        // this window to another item.
        m_item->selected = true;
        UpdateSelectButtons();
        break;
    case ANCHOR_UNSELECT:
        m_item->selected = false;
        UpdateSelectButtons();
        break;
    case ANCHOR_ATTRIBUTES:
        // A rename stands however the dialog ends (a refused author, then Cancel): the tile
        // shows the item as it is now.
        EditAttributes();
        update();
        break;
    default: break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------

CVideoListCtrl::CVideoListCtrl(ZBSkinLoader* loader) : m_loader(loader)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setRange(0, 0);
    // actionTriggered comes after the slider position has moved but before the value follows, so
    // the handler can still correct it. Setting the value from code does not emit it, so
    // SetScrollPos cannot call back into this handler.
    QObject::connect(m_scroll, &QAbstractSlider::actionTriggered, m_scroll, [this](int action) {
        int code = -1;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: code = 0; break;
        case QAbstractSlider::SliderSingleStepAdd: code = 1; break;
        case QAbstractSlider::SliderPageStepSub: code = 2; break;
        case QAbstractSlider::SliderPageStepAdd: code = 3; break;
        case QAbstractSlider::SliderMove: code = 5; break;
        default: break;
        }
        if (code < 0)
            return;
        OnVScroll(code, m_scroll->sliderPosition());
        // The bar shows the position the list decided, not its own step.
        m_scroll->setSliderPosition(m_pos);
    });
}

// Members go before the QWidget base, so each item window is deleted by its unique_ptr and leaves
// the child list before Qt deletes the remaining children, such as m_scroll. The windows are
// declared after m_items and therefore go before the items they point to.
CVideoListCtrl::~CVideoListCtrl() = default;

bool CVideoListCtrl::Create(const QRect& rc, QWidget* parent, unsigned id)
{
    setParent(parent);
    setWindowTitle(QStringLiteral("CVideoListCtrl"));
    platform::SetControlId(this, id);
    // Done here and not in the constructor, where the virtual MakeWindow would not reach a derived
    // class's override.
    EnsureWindows(kMinWindows);
    setGeometry(rc);
    show();
    return true;
}

std::unique_ptr<CVideoInfoWnd> CVideoListCtrl::MakeWindow(unsigned id)
{
    auto w = std::make_unique<CVideoInfoWnd>(m_loader, this, id);
    // SetLeftList reaches only windows that exist already; later ones pick up the current list
    // here.
    w->SetLeftList(m_leftList);
    return w;
}

// The pool only grows. Ids follow the index, so the first 30 windows get 1101 to 1130, and new
// ones stay hidden until PlaceWindows needs them.
void CVideoListCtrl::EnsureWindows(int count)
{
    while (int(m_windows.size()) < count) {
        auto w = MakeWindow(kFirstWindowId + unsigned(m_windows.size()));
        w->hide();
        m_windows.push_back(std::move(w));
    }
}

QRect CVideoListCtrl::ClientArea() const
{
    // The scroll bar's width is left out even when there is nothing to scroll, so the column count
    // does not depend on the number of items.
    return QRect(0, 0, std::max(0, width() - m_scroll->sizeHint().width()), height());
}

void CVideoListCtrl::LoadFolder(const QString& folder)
{
    for (auto& w : m_windows) {
        // The windows must let go of their items before m_items.clear() destroys them.
        w->SetItem(nullptr);
        w->update();
    }
    m_items.clear();
    m_visible.clear();
    m_folder = folder;
    ScanFolderRecursive(folder);
    // Descending order of the time text; items with equal times keep the path order of the scan.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const auto& a, const auto& b) { return a->timeText.compare(b->timeText, Qt::CaseInsensitive) > 0; });
    // Applies the current search to the new items. They start with matched false, so a single
    // match counts as a change, and no match at all is handled as an empty list: either way the
    // grid is rebuilt from the top.
    SetSearchText(m_search);
}

void CVideoListCtrl::ScanFolderRecursive(const QString& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root(folder.toStdString());
    // Depth-first, every file whatever its kind; links to folders are not followed.
    std::vector<fs::path> entries;
    // The error_code forms do not throw: a folder that cannot be opened adds nothing, and an error
    // midway keeps the entries read so far.
    for (fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec))
        entries.push_back(it->path());
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& p : entries) {
        const QString path = QString::fromStdString(p.string());
        // symlink_status looks at the link itself, so a link pointing back up the tree cannot make
        // the recursion endless.
        if (fs::is_directory(fs::symlink_status(p, ec))) {
            ScanFolderRecursive(path);
            continue;
        }
        // Each item has its own allocation, so sorting or growing m_items leaves pointers to it
        // valid.
        auto item = std::make_unique<VIDEO_LIST_ITEM>();
        item->path = path;
        item->name = QString::fromStdString(p.filename().string());
        item->sizeText = FormatFileSizeShort(GetFileSize64(path));
        item->timeText = GetFileTimeText(path);
        m_items.push_back(std::move(item));
    }
}

void CVideoListCtrl::SetSearchText(const QString& text)
{
    m_search = text;
    m_visible.clear();
    bool changed = false;
    for (auto& item : m_items) {
        const bool m = MatchVideoItem(item.get(), text);
        if (m != item->matched) {
            item->matched = m;
            changed = true;
        }
        if (m)
            m_visible.push_back(item.get());
    }
    // When the same items match as before, the grid keeps its scroll position. An empty result is
    // refreshed even without a change, because an empty folder changes no flag but its old windows
    // still have to be hidden.
    if (changed || m_visible.empty()) {
        UpdateScrollRange();
        ShowItemsFrom(0);
    }
}

// Returns paths in display order. An item hidden by the search keeps its selected flag but is left
// out until it matches again.
void CVideoListCtrl::GetSelectedPaths(std::vector<QString>& out) const
{
    out.clear();
    for (const VIDEO_LIST_ITEM* item : m_visible)
        if (item->selected && item->matched && !item->path.isEmpty())
            out.push_back(item->path);
}

// Recomputes the grid from the client area and the number of matches. With 960 by 540 pixels and
// 100 items there are 3 columns and 2 whole rows, m_rangeMax is 33, the index of the last row, and
// m_pageSize is 6. Matches that fit in one row need no scrolling and set all three scroll values
// to 0.
void CVideoListCtrl::UpdateScrollRange()
{
    const QRect client = ClientArea();
    m_columns = std::max(1, client.width() / kCellWidth);
    m_pageRows = client.height() / kCellHeight;
    const int n = int(m_visible.size());
    if (m_columns < n) {
        m_rangeMax = (n + m_columns - 1) / m_columns - 1;
        m_page = m_pageRows;
        m_pageSize = std::max(1, m_columns * m_pageRows);
    } else {
        m_rangeMax = 0;
        m_page = 0;
        m_pageSize = 0;
    }
    // Every item of a screen gets a window, whatever the screen holds.
    EnsureWindows(std::max(kMinWindows, m_pageSize + m_columns));
    m_scroll->setPageStep(std::max(1, m_page));
    // The bar stops where the last row reaches the bottom: 33 - 2 + 1 = 32, so rows 32 and 33 fill
    // the last screen. SetScrollPos uses the same limit.
    m_scroll->setRange(0, std::max(0, m_rangeMax - std::max(m_page, 1) + 1));
}

void CVideoListCtrl::SetScrollPos(int pos)
{
    m_pos = std::clamp(pos, 0, std::max(0, m_rangeMax - std::max(m_page, 1) + 1));
    m_scroll->setValue(m_pos);
}

// Expects the index of a row's first item, as ClampFirst returns it. Windows beyond the last match
// keep their old item pointer but are hidden; it stays valid because LoadFolder clears every
// window before dropping items.
void CVideoListCtrl::ShowItemsFrom(int first)
{
    m_first = first;
    // The bar counts rows, not items: first 6 with 3 columns is position 2.
    SetScrollPos(first / m_columns);
    int i = 0;
    for (; i < int(m_windows.size()) && first + i < int(m_visible.size()); ++i) {
        VIDEO_LIST_ITEM* item = m_visible[std::size_t(first + i)];
        item->LoadDetails(m_leftList);
        m_windows[std::size_t(i)]->SetItem(item);
        m_windows[std::size_t(i)]->UpdateSelectButtons();
        m_windows[std::size_t(i)]->update();
    }
    m_shown = i;
    PlaceWindows();
    update();
}

void CVideoListCtrl::PlaceWindows()
{
    const QRect client = ClientArea();
    if (client.isEmpty())
        return;
    for (int i = 0; i < int(m_windows.size()); ++i) {
        CVideoInfoWnd* w = m_windows[std::size_t(i)].get();
        if (i < m_shown) {
            // With 3 columns, window 4 lands in column 1 of row 1, at x 310, y 264. Cells are 10
            // pixels larger than the windows each way, which leaves the gaps.
            w->setGeometry((i % m_columns) * kCellWidth, (i / m_columns) * kCellHeight, kItemWidth, kItemHeight);
            w->show();
        } else {
            w->hide();
        }
    }
}

int CVideoListCtrl::ClampFirst(int first) const
{
    // The last screen starts where the last row comes to the bottom of the screen, or to its top
    // when no whole row fits: a list that fits its screen does not move, and no list scrolls past
    // its last row.
    const int rows = (int(m_visible.size()) + m_columns - 1) / m_columns;
    const int lastFirst = std::max(0, rows - std::max(1, m_pageRows)) * m_columns;
    // The division rounds down to a row start. With 100 items, 3 columns and 2 rows a screen, 50
    // becomes 48, 99 becomes 96, the last screen's start, and -3 becomes 0.
    return std::clamp(first / m_columns * m_columns, 0, lastFirst);
}

void CVideoListCtrl::OnVScroll(int code, int trackPos)
{
    // Steps in whole rows; a page is the rows that fit the screen, at least one.
    const int page = m_columns * std::max(1, m_pageRows);
    int first = m_first;
    switch (code) {
    case 0: first -= m_columns; break;
    case 1: first += m_columns; break;
    case 2: first -= page; break;
    case 3: first += page; break;
    case 4:
    // trackPos is a row number, so it is turned into an item index.
    case 5: first = m_columns * trackPos; break;
    default: return;
    }
    first = ClampFirst(first);
    // At either end the clamped index does not change, and nothing is bound or repainted again.
    if (first != m_first)
        ShowItemsFrom(first);
}

void CVideoListCtrl::wheelEvent(QWheelEvent* e)
{
    // The size of the turn does not count: one event moves one row.
    OnVScroll(e->angleDelta().y() > 0 ? 0 : 1, 0);
}

void CVideoListCtrl::resizeEvent(QResizeEvent*)
{
    m_scroll->setGeometry(width() - m_scroll->sizeHint().width(), 0, m_scroll->sizeHint().width(), height());
    // Has to run before ClampFirst, which uses the new column and row counts. Going from 3 columns
    // to 2, a first item of 9 moves to 8, the start of its new row.
    UpdateScrollRange();
    // A larger screen may have room for more items than the windows showed so far, and its
    // rows hold another number of items.
    ShowItemsFrom(ClampFirst(m_first));
}

void CVideoListCtrl::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    COLORREF back = 0x282828;
    if (m_loader)
        m_loader->GetColor(QStringLiteral("main_back"), &back);
    // Shows in the gaps between item windows and in unused cells.
    dc.fillRect(rect(), platform::ColorRefToQColor(back));
}

void CVideoListCtrl::SetLeftList(CListCtrlLocalFile* list)
{
    m_leftList = list;
    for (auto& w : m_windows)
        w->SetLeftList(list);
}
