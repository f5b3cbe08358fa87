#pragma once
// One whiteboard: a 2 x 2 grid of drawing panes that shows one, two or four of them. Panes are
// never destroyed by a layout change, only hidden, so a pane that comes back keeps its drawing
// and its picture. All panes share one tool record; the pane last clicked is the active one.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

#include "DrawToolSettings.h"
#include "QuendaWnd.h"
#include "platform/qt/WindowMessage.h"
#include "platform/qt/WindowTimers.h"


// The grid: at most two rows and two columns, 2-pixel black bars that can be dragged no closer
// than the minimum pane size to the edges.
class CSplitterWndExEx : public QWidget {
public:
    enum : int { kBarSize = 2 };
    // Makes the pane with the grid's id for (row, column), a child of the grid.
    using ViewFactory = std::function<CQuendaWnd*(QWidget* grid, unsigned id, QSize initial)>;

    explicit CSplitterWndExEx(QWidget* parent = nullptr);

    bool Create(QWidget* parent, QSize minPane, ViewFactory factory);
    // Reuses the pane with that id when it exists.
    bool CreateView(int row, int column, QSize initial);
    // cx / cy: the left (top) edge of the new bar.
    bool SplitColumn(int cx);
    bool SplitRow(int cy);
    // The panes of the removed column or row stay alive (hidden by their container).
    void DeleteColumn();
    void DeleteRow();
    void RecalcLayout();

    int GetRowCount() const { return m_rows; }
    int GetColumnCount() const { return m_columns; }
    CQuendaWnd* GetPane(int row, int column) const;
    QPoint BarPosition() const { return {m_splitX, m_splitY}; }
    static unsigned PaneId(int row, int column) { return 0xE900 + 16 * row + column; }
    // Where a dragged bar may go: its left (top) edge at least minPane from the left (top) and
    // its far edge at least minPane from the right (bottom) of `client`.
    static QPoint LimitTracker(QPoint p, const QRect& client, QSize minPane);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // Where the bars lie: the split position kept inside the current size.
    QPoint ShownSplit() const;
    // Bit 1: over the vertical bar, bit 2: over the horizontal bar.
    int HitBars(QPoint p) const;
    void UpdateSplitCursor(int bars);

    ViewFactory m_factory;
    std::map<unsigned, QPointer<CQuendaWnd>> m_panes;
    QSize m_minPane{0, 0};
    int m_rows = 1;
    int m_columns = 1;
    int m_splitX = 0;
    int m_splitY = 0;
    int m_tracking = 0;
    QPoint m_trackOffset;
};

// Layout numbers of a board.
enum WB_LAYOUT : int { WB_LAYOUT_ONE = 0, WB_LAYOUT_SIDE_BY_SIDE = 1, WB_LAYOUT_STACKED = 2, WB_LAYOUT_FOUR = 3 };

class CWBContainer : public platform::WindowMessageTarget<QWidget> {
public:
    enum : unsigned { TIMER_REPAINT = 1 };

    CWBContainer();
    ~CWBContainer() override;

    // mainPicture: the application's camera picture; deviceView: where it goes back to.
    void SetCameraHosts(CCameraPicture* mainPicture, QWidget* deviceView);
    // Given to every pane: what a file dropped on it does besides opening it.
    void SetDropNotice(std::function<void()> notice) { m_dropNotice = std::move(notice); }
    // Creates the grid with pane (0, 0); false when that fails.
    bool Create(QWidget* parent, int id);

    void SetLayout(int layout);
    int Layout() const { return m_nLayout; }
    CQuendaWnd* GetActivePane();
    void ApplyToolSettings(bool redraw);
    void ShowPanes(bool showOverlays);
    void NumberPanes();
    void RepositionOverlays();
    void RepaintPanes();
    void OpenCameraInActivePane();
    void ReturnCameraToDeviceView();
    void ResetActivePaneZoom();
    void PauseCameras(bool pause);
    // Seven repaints, 1.5 s apart: the camera's first pictures arrive after the pane is shown.
    void StartRepaintTimer();

    CQuendaWnd* CameraPane() const { return m_pCameraPane; }
    CSplitterWndExEx& Splitter() { return m_splitter; }
    DrawToolSettings& ToolSettings() { return m_toolSettings; }
    // The pane (row, column) when it lies inside the current layout.
    CQuendaWnd* VisiblePane(int row, int column) const;

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnTimer(unsigned id);
    // The panes of the current rows and columns, row by row.
    void ForLayoutPanes(const std::function<void(CQuendaWnd*)>& f) const;
    void ActivatePane(int row, int column);
    bool IsActive(int row, int column) const;

    QPointer<CQuendaWnd> m_pCameraPane;
    CSplitterWndExEx m_splitter;
    int m_nLayout = WB_LAYOUT_ONE;
    DrawToolSettings m_toolSettings;
    CCameraPicture* m_mainPicture = nullptr;
    QPointer<QWidget> m_deviceView;
    std::function<void()> m_dropNotice;
    int m_ticks = 0;
    platform::WindowTimerSet m_timers;
};
