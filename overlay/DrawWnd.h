#pragma once
// The annotation layer over a lesson view. Over a view it is a transparent child widget of the view,
// so it is painted (and captured) together with the picture; only desktop drawing makes it a
// top-level over the screen. It holds the drawing objects and the selection, paints them, takes
// its tool state from the surface's DrawToolSettings and runs fading strokes, Delete, the text
// editor's commit, the teaching aids and the pen tablet's pressure.
#include <QCursor>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "DrawKind.h"
#include "DrawToolSettings.h"
#include "ZBSkinRecords.h"
#include "platform/qt/WindowMessage.h"
#include "platform/qt/WindowTimers.h"

class CDrawObj;
class CEditExEx;
class CHookMouseTransParentWnd;
class PenTabletReader;
class QtTabletDevice;
class TeachingAid;
class ZBSkinLoader;

// What a view under the overlay offers it. Every call has a harmless default, so a view
// implements only what it has.
class CDrawWndHost {
public:
    virtual ~CDrawWndHost() = default;
    // A press on the overlay, whatever the tool: a view showing a live camera toggles its freeze.
    virtual void OnOverlayPress() {}
    // Delete with nothing selected: a view showing a live camera or a still picture closes it.
    virtual bool CloseShownPicture() { return false; }
    // The lesson view's picture frame, painted over the annotations (-1: the whole view).
    virtual void DrawPictureFrame(QPainter&, int /*paneIndex*/, const QRect& /*client*/) {}
    // Files dropped on the overlay open in the view.
    virtual void OpenDroppedFiles(const QStringList&) {}
    // The background colour or pattern changed.
    virtual void RepaintView() {}
};

class CDrawWnd : public platform::WindowMessageTarget<QWidget> {
public:
    explicit CDrawWnd(QWidget* parent = nullptr);
    ~CDrawWnd() override;

    // Over a view (`desktopMode` false): becomes a child of `view` covering its client area and
    // following its size. Desktop mode: a frameless top-level at `screenRect`. False without a view
    // in view mode.
    bool CreateOverlay(QWidget* view, bool controlParent, bool wholeViewFrame, bool desktopMode,
                       const QRect& screenRect = QRect());
    void SetHost(CDrawWndHost* host) { m_host = host; }
    void SetSkinLoader(ZBSkinLoader* loader) { m_loader = loader; }
    ZBSkinLoader* SkinLoader() const { return m_loader; }

    void SetToolSettings(DrawToolSettings* settings, bool redraw);
    DrawToolSettings* ToolSettings() const { return m_settings; }
    void SetToolCursor(const QCursor& cursor);
    // The overlay takes the mouse only while a tool other than DRAW_NONE is chosen.
    void UpdateMouseHook();
    void SetBackColor(COLORREF colour);
    COLORREF BackColor() const { return m_backColor; }
    void SetBackPattern(int pattern);
    int BackPattern() const { return m_backPattern; }
    void SetPaneIndex(int index) { m_paneIndex = index; }
    int PaneIndex() const { return m_paneIndex; }
    // The board background of a view: its colour and ruled pattern; nothing without tool settings.
    void DrawBackground(QPainter& dc, const RECT* rect) const;

    // Takes ownership; the object is selected too.
    void AddObject(std::unique_ptr<CDrawObj> obj);
    void RemoveObject(CDrawObj* obj);
    void Deselect(CDrawObj* obj);
    void ClearSelection();
    void ClearAll();
    void DeleteSelection();
    bool IsSelected(const CDrawObj* obj) const;
    CDrawObj* ObjectAt(QPoint p) const;
    const std::vector<std::unique_ptr<CDrawObj>>& Objects() const { return m_objects; }
    const std::vector<CDrawObj*>& Selection() const { return m_selection; }

    void CommitTextEdit();
    void ToggleTeachingAid(int aidKind);
    void DeleteTeachingAids();
    bool HitTestTeachingAids(int x, int y);
    TeachingAid* Aid(int kind) const;
    TeachingAid* ActiveAid() const { return m_activeAid; }

    // Mouse editing; views call these with points in this window's coordinates.
    void OnLButtonDown(unsigned flags, QPoint point);
    void OnMouseMove(unsigned flags, QPoint point);
    void OnLButtonUp(unsigned flags, QPoint point);

    // For the drawing objects: the client size their fractions refer to, and their changes.
    QSize ClientSize() const { return size(); }
    void ObjectChanged(CDrawObj* obj);
    // Repaints `r` (everything when null); changes of the overlay's content go through here.
    void Invalidate(const QRect& r = QRect());
    // The pen tablet's reader (always present; idle without a tablet).
    PenTabletReader* PenTablet() const { return m_pen.get(); }
    // A tablet event of this window or of the window that catches its mouse: its screen position
    // and pressure 0..1 go to the tablet device the reader reads.
    void FeedTablet(QPointF globalPos, double pressure);
    int DragMode() const { return m_dragMode; }
    QPoint PressPoint() const { return m_pressPoint; }
    const QCursor& ToolCursor() const { return m_cursor; }
    CHookMouseTransParentWnd* Catcher() const { return m_catcher.get(); }
    bool DesktopMode() const { return m_desktopMode; }
    // Over the desktop without a compositor: whether a change waits to reach the window's shape.
    bool ShapePending() const { return m_maskPending; }

    // Paints the annotations (without trackers, aids and frame) into `image`; for tests and benchmarks.
    void RenderObjects(QImage& image) const;

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void tabletEvent(QTabletEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void OnFadeTimer(unsigned id);
    void SizeRotated(CDrawObj* obj, QPoint point);
    void SetLive(CDrawObj* obj);
    void EndLive();
    void RenderBase();
    // Paints `area` of the base again from the objects that reach into it.
    void RedrawBase(const QRect& area);
    void DrawObject(QPainter& p, CDrawObj* obj) const;
    QCursor CursorForTool(int tool) const;
    void OpenTextEditor(QPoint point);
    void UpdateCatcherGeometry();
    void PaintLayer(QPainter& p, const QRect& dirty);
    QRect CoveredTrackerArea() const;
    void PaintTrackers(QPainter& p, const QRect& dirty, const QRect& covered);
    void DrawTracker(QPainter& p, CDrawObj* obj) const;
    void UpdateDesktopMask();
    // The pixels of `area` that the layer paints.
    QRegion PaintedRegion(const QRect& area);

    ZBSkinLoader* m_loader = nullptr;
    CDrawWndHost* m_host = nullptr;
    std::shared_ptr<QtTabletDevice> m_tabletDevice;
    std::unique_ptr<PenTabletReader> m_pen;
    int m_currentTool = DRAW_NONE;
    DrawToolSettings* m_settings = nullptr;
    COLORREF m_backColor = 0xFFFFFF;
    int m_backPattern = 0;
    int m_paneIndex = -1;
    std::vector<CDrawObj*> m_selection;
    std::vector<std::unique_ptr<CDrawObj>> m_objects;
    int m_dragMode = 0;
    int m_dragHandle = 0;
    QCursor m_cursor{Qt::ArrowCursor};
    QPoint m_pressPoint;
    QPoint m_lastPoint;
    std::map<int, std::unique_ptr<TeachingAid>> m_aids;
    TeachingAid* m_activeAid = nullptr;
    int m_aidDragState = 0;
    bool m_controlParent = false;
    bool m_wholeViewFrame = false;
    bool m_desktopMode = false;
    bool m_captured = false;
    bool m_takesEveryMove = false;  // a tool is chosen: no pointer move is merged away
    bool m_shapeMask = false;  // over the desktop without a compositor
    bool m_maskPending = false;
    bool m_shapeWhole = false;  // the whole shape is computed again
    QRegion m_shapeDirty;       // else only these parts of it
    QPointer<QWidget> m_view;
    std::unique_ptr<CHookMouseTransParentWnd> m_catcher;

    // Fading strokes: a timer id per object, so a deleted object's timer finds nothing.
    platform::WindowTimerSet m_fadeTimers;
    std::map<unsigned, CDrawObj*> m_fading;
    unsigned m_nextFadeId = 1;

    // Every object but the one being dragged, painted once (null while there is none); the dragged
    // one is painted over it.
    QImage m_base;
    QImage m_scratch;
    bool m_baseDirty = true;
    CDrawObj* m_live = nullptr;
    QRect m_liveBounds;
    unsigned m_baseVersion = 0;  // counts the changes of m_base

    // The selection's trackers among the objects over them, painted again only when that changes.
    struct TrackerKey {
        unsigned baseVersion = 0;
        QRect area;
        std::vector<CDrawObj*> selection;
        bool operator==(const TrackerKey&) const = default;
    };
    QImage m_trackerLayer;
    TrackerKey m_trackerKey;
};
