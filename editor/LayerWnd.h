#pragma once
// CLayerWnd: the timeline area of the editor. It owns the layer tracks, the ruler and the edit
// history (through CTimelineModel), paints the rows, and turns mouse, keyboard, menu and drop
// events into track operations; its horizontal scroll bar follows the timeline's length.
#include <QWidget>

#include <functional>

#include "TimelineModel.h"
#include "ZBScrollBar.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowMessage.h"

class CListCtrlMaterial;
class CListCtrlSpecialEffect;
class QMenu;

enum LayerHit {
    HIT_NONE = 0,
    HIT_HEADER_SUBTITLE = 2,
    HIT_LEFT_EDGE = 4,
    HIT_RIGHT_EDGE = 5,
    HIT_BODY = 6,
};

class CLayerWnd : public platform::WindowMessageTarget<QWidget>, public CTimelineModel {
public:
    static constexpr int kRowHeight = 40;
    static constexpr int kTrackLeft = 186;
    static constexpr int kHeaderWidth = 150;
    static constexpr int kEdgeZone = 15;
    enum : int { ID_DELETE = 10001, ID_EDIT_SUBTITLE = 10030 };
    static constexpr unsigned IDC_HEADER_BAR = 1000;
    // The header bar's anchor that adds a sound track.
    static constexpr int ANCHOR_ADD_AUDIO_TRACK = 7;
    static constexpr unsigned IDC_HSCROLL = 1002;

    explicit CLayerWnd(ZBSkinLoader* loader);
    ~CLayerWnd() override;

    bool Create(QWidget* parent);
    bool AddTrackOfType(int layerType);
    void CutSelection();
    void DeleteSelected();
    bool GetFirstVideoSize(int* width, int* height) const;
    void UpdateHScroll();
    void SetZoom(int index);

    // Where dropped files (materials, transition clips) are looked up, and who hears of a changed timeline.
    void SetMaterialList(CListCtrlMaterial* list) { m_materials = list; }
    void SetEffectList(CListCtrlSpecialEffect* list) { m_effects = list; }
    void SetChangeHandler(std::function<void()> handler) { m_onChange = std::move(handler); }
    void SetSeekHandler(std::function<bool(int)> handler) { m_onSeek = std::move(handler); }
    // The first dropped file at a window point.
    bool DropFile(const QString& path, QPoint at);

    // The zone of a point on a track's row (window coordinates); block: the block hit, or null.
    int HitTest(const CLayerTrack& track, QPoint p, CMaterial** block = nullptr) const;
    QRect RowRect(int index) const;
    ZBScrollBar* HScrollBar() { return &m_hscroll; }

    // CTimelineModel hooks (the tests answer the question and the dialog themselves).
    void OnTrackChanged(CLayerTrack* track) override;
    bool AskDeleteMaterial() override;
    bool RunSubtitleDialog(SUBTITLE_VALUES* values, bool editing) override;
    void RepaintRuler() override { update(); }
    bool SeekPreview(int ms) override { return m_onSeek && m_onSeek(ms); }
    void SetScrollSeconds(int s) override;

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    // Seam for the tests: the context menu.
    virtual int TrackMenu(QMenu& menu, QPoint global);

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void PaintRows(QPainter& dc);
    void OnRightButtonUp(QPoint p);
    void OnHScroll(int code, int pos);
    int TrackIndex(const CLayerTrack* track) const;

    ZBSkinLoader* m_loader;
    ZBToolBar m_headerBar;
    ZBScrollBar m_hscroll;
    CListCtrlSpecialEffect* m_effects = nullptr;
    CListCtrlMaterial* m_materials = nullptr;
    std::function<void()> m_onChange;
    std::function<bool(int)> m_onSeek;
    bool m_rulerDrag = false;
};
