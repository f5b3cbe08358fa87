/*
 * Lays out the rows under the ruler and routes input to whichever part claims it first. A press is
 * offered to the ruler, then to HitTest on each track; a hit on a block selects it and starts a
 * drag, mouse moves feed that drag, and the release ends it. Wheel-free scrolling runs in whole
 * seconds and goes through SetScrollSeconds, which keeps model, bar and picture together.
 * m_rcTrackArea, set in resizeEvent, is shared by painting, hit tests and the scroll range, so it
 * must be current before UpdateHScroll runs. Painting also stores the subtitle button's rectangle
 * that HitTest reads later.
 */
#include "LayerWnd.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "DlgZiMu.h"
#include "ListCtrlMaterial.h"
#include "ListCtrlSpecialEffect.h"
#include "PjMenu.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "ZBImage.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

struct LayerLook {
    const char* image;
    const char* label;
};

// Gives the skin image and the text key of a row header. The default branch serves LAYER_SILENCE
// and any value outside the enum, so a row never lacks a look.
LayerLook LookOf(int layerType)
{
    switch (layerType) {
    case LAYER_VIDEO:
        return {"layer_tuxiang", "str_video"};
    case LAYER_TRANSITION:
        return {"layer_zhuanchang", "layer_zhuanchang"};
    case LAYER_SUBTITLE:
        return {"layer_zhimu", "layer_zhimu"};
    case LAYER_AUDIO:
        return {"layer_yinping", "layer_yinping"};
    default:
        return {"layer_xiaoying", "layer_xiaoying"};
    }
}

// A COLORREF holds red in its low byte, the reverse of Qt's packed colours, so skin colours have
// to be converted before they reach the painter.
QColor C(COLORREF c) { return platform::ColorRefToQColor(c); }

}  // namespace

CLayerWnd::CLayerWnd(ZBSkinLoader* loader)
    : m_loader(loader), m_hscroll(loader, QStringLiteral("edit_layer_scrollbarh"))
{
    // The area starts with zero width, so until the first resizeEvent there is no room in which
    // HitTest could find a block.
    m_rcTrackArea = RECT{kTrackLeft, CRulerBar::kHeight, kTrackLeft, CRulerBar::kHeight};
    if (m_loader) m_headerBar.LoadSkin(m_loader, QStringLiteral("edit_layer_toolbar2"));
    // Tracking delivers moves with no button down, which the edge cursors and the header hover
    // need. Click focus is what lets keyPressEvent receive Delete.
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt no longer clears the background with this attribute, so paintEvent must cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CLayerWnd::~CLayerWnd() = default;

bool CLayerWnd::Create(QWidget* parent)
{
    setParent(parent);
    m_headerBar.Create(this, IDC_HEADER_BAR, QRect(0, 0, kHeaderWidth, CRulerBar::kHeight));
    m_hscroll.Create(this, IDC_HSCROLL, QRect());
    Ruler().SetZoom(3);
    show();
    return true;
}

bool CLayerWnd::AddTrackOfType(int layerType)
{
    if (!AddTrack(layerType)) return false;
    update();
    return true;
}

QRect CLayerWnd::RowRect(int index) const
{
    // m_rcTrackArea.right is exclusive while a QRect built from two points includes both, hence
    // each -1. Row 1 runs from kHeight + 40 to kHeight + 79.
    return QRect(QPoint(0, CRulerBar::kHeight + kRowHeight * index),
                 QPoint(m_rcTrackArea.right - 1, CRulerBar::kHeight + kRowHeight * (index + 1) - 1));
}

int CLayerWnd::TrackIndex(const CLayerTrack* track) const
{
    for (int i = 0; i < int(Tracks().size()); ++i)
        if (Tracks()[std::size_t(i)].get() == track) return i;
    return -1;
}

void CLayerWnd::resizeEvent(QResizeEvent*)
{
    const int w = width(), h = height();
    if (w <= 0 || h <= 0) return;
    m_headerBar.setGeometry(0, 0, kHeaderWidth, CRulerBar::kHeight);
    Ruler().m_rcRuler = RECT{CRulerBar::kLeft, 0, w, CRulerBar::kHeight};
    const int bar = m_hscroll.thickness > 0 ? m_hscroll.thickness : 10;
    m_hscroll.setGeometry(0, h - bar, w, bar);
    // Set before UpdateHScroll, which derives the page size from the right edge of this area.
    m_rcTrackArea = RECT{kTrackLeft, CRulerBar::kHeight, w, h - bar};
    UpdateHScroll();
}

void CLayerWnd::UpdateHScroll()
{
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMin = 0;
    // The bar counts whole seconds, with 20 spare ones after the last block to leave room for
    // drops: a timeline of 95500 ms gives 95 + 20 = 115.
    si.nMax = GetDuration() / 1000 + 20;
    // The time at the right edge includes what is scrolled away, so that part is taken off to get
    // the seconds in view. A negative result is raised to 0 below because nPage is unsigned.
    const int page = (Ruler().TimeAtX(m_rcTrackArea.right) - ScrollSeconds() * 1000) / 1000;
    si.nPage = unsigned(std::max(page, 0));
    // When everything fits there is nothing to scroll to, so model and bar both return to 0. In
    // the other case SIF_POS stays out of the mask and the bar's position is not part of the
    // update.
    if (page >= si.nMax) {
        si.fMask |= SIF_POS;
        si.nPos = 0;
        m_nScrollSeconds = 0;
    }
    m_nScrollMax = si.nMax;
    m_hscroll.SetScrollInfo(&si);
}

void CLayerWnd::SetScrollSeconds(int s)
{
    // The qualified call reaches the model's own version; an unqualified one would call this
    // override again without end.
    CTimelineModel::SetScrollSeconds(s);
    m_hscroll.SetScrollPos(s);
    update();
}

void CLayerWnd::SetZoom(int index)
{
    Ruler().SetZoom(index);
    // Zoom changes how many seconds fit in the window, so the page size has to be worked out
    // again.
    UpdateHScroll();
    update();
}

void CLayerWnd::OnHScroll(int code, int pos)
{
    const SCROLLINFO& si = m_hscroll.si;
    int s = ScrollSeconds();
    switch (code) {
    case SB_LINEUP:
        --s;
        break;
    case SB_LINEDOWN:
        ++s;
        break;
    case SB_PAGEUP:
        s -= int(si.nPage);
        break;
    case SB_PAGEDOWN:
        s += int(si.nPage);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        s = pos;
        break;
    default:
        return;
    }
    // The upper limit lets the last page end just past the range: with nMax 115 and a page of 30
    // the scroll stops at 86. The inner max keeps that limit from falling below nMin, since
    // std::clamp is undefined when its bounds are crossed.
    s = std::clamp(s, si.nMin, std::max(si.nMin, si.nMax - int(si.nPage) + 1));
    SetScrollSeconds(s);
}

// ---- painting ----

void CLayerWnd::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    dc.fillRect(rect(), C(0x141414));
    dc.save();
    // The clip keeps partly visible rows off the ruler and the scroll bar. It is undone before the
    // ruler is drawn, because the ruler lies outside it.
    dc.setClipRect(QRect(QPoint(0, CRulerBar::kHeight), QPoint(m_rcTrackArea.right - 1, m_rcTrackArea.bottom - 1)));
    PaintRows(dc);
    dc.restore();
    Ruler().Draw(dc, m_loader);
}

void CLayerWnd::PaintRows(QPainter& dc)
{
    COLORREF back = 0x1C1C1C;
    if (m_loader) m_loader->GetColor(QStringLiteral("bottom_isack"), &back);
    std::shared_ptr<QFont> font;
    if (m_loader && m_loader->GetFont(QStringLiteral("font_songti14_normal"), &font) && font) dc.setFont(*font);
    for (int i = 0; i < int(Tracks().size()); ++i) {
        CLayerTrack& track = *Tracks()[std::size_t(i)];
        const QRect row = RowRect(i);
        if (row.bottom() < CRulerBar::kHeight || row.top() >= m_rcTrackArea.bottom) continue;
        // Header.
        dc.fillRect(QRect(row.left() + 1, row.top() + 2, 148, row.height() - 2), C(back));
        const LayerLook look = LookOf(track.m_nLayerType);
        std::shared_ptr<_ZB_IMAGEEX> image;
        if (m_loader && m_loader->GetImage(QString::fromLatin1(look.image), &image) && image && image->picture) {
            const RECT& src = image->source;
            image->picture->Draw(dc, row.left() + 14, row.top() + (row.height() - src.Height()) / 2, src.Width(),
                                 src.Height(), src.left, src.top, src.Width(), src.Height());
        }
        if (track.m_nLayerType == LAYER_SUBTITLE) {
            std::shared_ptr<_ZB_IMAGEEX> add;
            const QString name = track.m_bHeaderHover ? QStringLiteral("layer_tbn_add_hot") : QStringLiteral("layer_tbn_add");
            // The 24 by 24 fallback still gives the button a clickable rectangle when the skin has
            // no image for it.
            int w = 24, h = 24;
            if (m_loader && m_loader->GetImage(name, &add) && add && add->picture) {
                w = add->source.Width();
                h = add->source.Height();
                add->picture->Draw(dc, 106, row.top() + (row.height() - h) / 2, w, h, add->source.left, add->source.top,
                                   w, h);
            }
            // HitTest compares the pointer with this rectangle, so it must follow the place where
            // the button was last painted.
            track.m_rcHeaderButton = RECT{106, row.top() + (row.height() - h) / 2, 106 + w, row.top() + (row.height() + h) / 2};
        }
        dc.setPen(Qt::white);
        dc.drawText(QRect(row.left(), row.top(), kHeaderWidth, row.height()), Qt::AlignCenter | Qt::TextSingleLine,
                    GetSkinString(QString::fromLatin1(look.label)));
        // Time area.
        dc.fillRect(QRect(QPoint(kHeaderWidth, row.top() + 2), QPoint(row.right(), row.bottom())), C(back));
        dc.fillRect(QRect(kHeaderWidth, row.bottom() - 1, row.right() - kHeaderWidth + 1, 2), QColor(102, 102, 102));
        dc.save();
        // Intersecting with the outer clip, not replacing it, keeps blocks scrolled to the left
        // off the header and still holds them inside the track area.
        dc.setClipRect(QRect(QPoint(kTrackLeft, row.top()), QPoint(m_rcTrackArea.right - 1, row.bottom())), Qt::IntersectClip);
        for (const auto& [start, m] : track.Materials()) {
            // Right and bottom are exclusive in a RECT, hence the +1 on the inclusive
            // row.bottom().
            const RECT block{Ruler().XAtTime(m->m_nStart), row.top() + 2, Ruler().XAtTime(m->End()), row.bottom() + 1};
            m->DrawOnTimeline(dc, block, m.get() == track.Selected(), m_loader);
        }
        dc.restore();
    }
}

// ---- hit tests and mouse ----

int CLayerWnd::HitTest(const CLayerTrack& track, QPoint p, CMaterial** block) const
{
    if (block) *block = nullptr;
    // The button is tested before the blocks. HIT_NONE and HIT_HEADER_SUBTITLE are both below
    // HIT_LEFT_EDGE, so callers use hit < HIT_LEFT_EDGE to mean that no block was hit; new zones
    // must keep that order.
    if (track.m_nLayerType == LAYER_SUBTITLE && track.m_rcHeaderButton.ToQRect().contains(p)) return HIT_HEADER_SUBTITLE;
    for (const auto& [start, m] : track.Materials()) {
        const RECT& r = m->m_rcTimeline;
        // The hit range is cut to the visible area, but the edge zones are measured from the
        // block's real ends. For a block from 200 to 300, x 200 to 214 is the left edge, 285 to
        // 299 the right and the rest the body; if its start is scrolled out of view, its left edge
        // cannot be grabbed there.
        const int left = std::max<int>(r.left, kTrackLeft), right = std::min<int>(r.right, m_rcTrackArea.right);
        if (p.x() < left || p.x() >= right || p.y() < r.top || p.y() >= r.bottom) continue;
        if (block) *block = m.get();
        // The left edge is tested first, so it wins where the zones overlap: a block 20 pixels
        // wide has 15 of left edge, 5 of right edge and no body.
        if (p.x() < r.left + kEdgeZone) return HIT_LEFT_EDGE;
        if (p.x() >= r.right - kEdgeZone) return HIT_RIGHT_EDGE;
        return HIT_BODY;
    }
    return HIT_NONE;
}

void CLayerWnd::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (e->button() != Qt::LeftButton) return;
    setFocus();
    if (Ruler().OnLButtonDown(p.x(), p.y())) {
        m_rulerDrag = true;
        return;
    }
    for (const auto& t : Tracks()) {
        CMaterial* block = nullptr;
        const int hit = HitTest(*t, p, &block);
        if (hit == HIT_HEADER_SUBTITLE) {
            t->m_nMouseMode = TRACK_SUBTITLE_BUTTON;
            return;
        }
        if (hit < HIT_LEFT_EDGE) continue;
        // The timeline holds at most one selection, so other tracks are cleared first. Select has
        // to come before BeginDrag, as a drag works on the selected block.
        ClearSelection();
        t->Select(block);
        const int mode = hit == HIT_LEFT_EDGE ? TRACK_LEFT_EDGE : hit == HIT_RIGHT_EDGE ? TRACK_RIGHT_EDGE : TRACK_MOVE;
        t->BeginDrag(mode, p.x());
        // With the mouse grabbed, moves and the release still arrive when the pointer leaves the
        // window, so the drag can be finished.
        grabMouse();
        setCursor(mode == TRACK_MOVE ? Qt::ClosedHandCursor : Qt::SizeHorCursor);
        update();
        return;
    }
}

void CLayerWnd::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (m_rulerDrag || Ruler().m_nDragMode != RULER_IDLE) {
        Ruler().OnMouseMove(p.x());
        return;
    }
    // DragTo is false for a track with no drag under way, so the hover code below runs only when
    // no track is being dragged.
    for (const auto& t : Tracks())
        if (t->DragTo(p.x())) return;
    Qt::CursorShape shape = Qt::ArrowCursor;
    // The loop visits every track without stopping at a hit, so that a header the pointer has just
    // left also drops its hover state. Only rows whose state changed are repainted.
    for (const auto& t : Tracks()) {
        const int hit = HitTest(*t, p);
        if (hit == HIT_LEFT_EDGE || hit == HIT_RIGHT_EDGE) shape = Qt::SizeHorCursor;
        if (hit == HIT_BODY) shape = Qt::OpenHandCursor;
        const int hover = hit == HIT_HEADER_SUBTITLE ? 1 : 0;
        if (hover != t->m_bHeaderHover) {
            t->m_bHeaderHover = hover;
            update(RowRect(TrackIndex(t.get())));
        }
    }
    setCursor(shape);
}

void CLayerWnd::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::RightButton) {
        OnRightButtonUp(p);
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    if (m_rulerDrag) {
        m_rulerDrag = false;
        Ruler().OnLButtonUp();
        return;
    }
    for (const auto& t : Tracks()) {
        // The release position is applied as a last step before EndDrag records the drag, so the
        // recorded change includes it.
        if (t->DragTo(p.x())) {
            releaseMouse();
            unsetCursor();
            t->EndDrag();
            t->Refresh();
        } else if (t->m_nMouseMode == TRACK_SUBTITLE_BUTTON) {
            // The mode is reset before AddSubtitle, whose dialog handles events while it is open;
            // they must not find the button still pressed. Releasing away from the button cancels
            // the click.
            t->m_nMouseMode = TRACK_IDLE;
            if (HitTest(*t, p) == HIT_HEADER_SUBTITLE) t->AddSubtitle();
        }
    }
}

void CLayerWnd::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (Ruler().OnLButtonDblClk(p.x(), p.y())) return;
    for (const auto& t : Tracks()) {
        CMaterial* m = nullptr;
        if (HitTest(*t, p, &m) < HIT_LEFT_EDGE) continue;
        ClearSelection();
        t->Select(m);
        // A double click on a block moves the play cursor to its start, after dropping the ruler's
        // selection handles.
        Ruler().ClearHandles();
        Ruler().SetCursorX(Ruler().XAtTime(m->m_nStart), true);
        update();
        return;
    }
}

void CLayerWnd::leaveEvent(QEvent*)
{
    // No move event arrives once the pointer is outside, so the hover state has to be cleared
    // here.
    for (const auto& t : Tracks()) t->m_bHeaderHover = 0;
    update();
}

void CLayerWnd::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Delete) DeleteSelected();
    // The base class ignores the key, which lets it travel on to the parent widget.
    QWidget::keyPressEvent(e);
}

int CLayerWnd::TrackMenu(QMenu& menu, QPoint global)
{
    QAction* chosen = menu.exec(global);
    // A dismissed menu gives 0, which matches none of the command ids.
    return chosen ? chosen->data().toInt() : 0;
}

void CLayerWnd::OnRightButtonUp(QPoint p)
{
    for (const auto& track : Tracks()) {
        CLayerTrack& t = *track;
        CMaterial* block = nullptr;
        if (HitTest(t, p, &block) < HIT_LEFT_EDGE) continue;
        ClearSelection();
        t.Select(block);
        update();
        CPjMenu menu(this);
        menu.m_clrSelect = kPjMenuSelect;
        if (block && block->m_nType == MATERIAL_TEXT)
            menu.AppendItem(0, std::make_unique<CPjMenuText>(ID_EDIT_SUBTITLE, GetSkinString(QStringLiteral("str_chgzimu"))));
        menu.AppendItem(0, std::make_unique<CPjMenuText>(ID_DELETE, GetSkinString(QStringLiteral("str_delete"))));
        const int command = TrackMenu(menu, mapToGlobal(p));
        if (command == ID_DELETE)
            DeleteSelected();
        else if (command == ID_EDIT_SUBTITLE)
            t.EditSubtitle();
        return;
    }
}

platform::LRESULT_T CLayerWnd::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                               platform::LPARAM_T lParam)
{
    if (message == platform::WM_HSCROLL) {
        // The low word is the scroll code and the high word the thumb position, read as a signed
        // 16-bit number.
        OnHScroll(platform::LowWord(wParam), short(platform::HighWord(wParam)));
        return 0;
    }
    if (message == platform::WM_NOTIFY && wParam == IDC_HEADER_BAR && lParam &&
        platform::NotifyRecordOf(lParam).code == ANCHOR_ADD_AUDIO_TRACK) {
        AddTrackOfType(LAYER_AUDIO);
        return 0;
    }
    return 0;
}

// ---- edits ----

void CLayerWnd::CutSelection()
{
    // A negative handle x means the handle is not set. One handle is enough: the play cursor
    // stands in for the missing one, moved outward by kHandleGap. With neither set there is
    // nothing to cut.
    CRulerBar& r = Ruler();
    int a = r.m_nSelStartX;
    if (a < 0) {
        if (r.m_nSelEndX < 0) return;
        a = r.m_nCursorX - CRulerBar::kHandleGap;
    }
    const int b = r.m_nSelEndX >= 0 ? r.m_nSelEndX : r.m_nCursorX + CRulerBar::kHandleGap;
    int from = std::max(r.TimeAtX(a), 0);
    const int to = r.TimeAtX(b);
    if (to <= from) return;
    bool cut = false;
    // The first track that accepts the range ends the search, and CutRange then rewrites from to
    // the time at which the cursor belongs.
    for (const auto& t : Tracks())
        if ((cut = t->CutRange(&from, to))) break;
    if (!cut) return;
    // While the user is dragging the play cursor it is left where it is.
    if (r.m_nDragMode != RULER_CURSOR) {
        r.SetCursorTime(from, false);
        r.EnsureCursorVisible();
    }
    r.ClearHandles();
    update();
    UpdateHScroll();
    if (m_onChange) m_onChange();
}

void CLayerWnd::DeleteSelected()
{
    for (const auto& t : Tracks())
        if (t->Selected()) t->DeleteSelected();
}

bool CLayerWnd::GetFirstVideoSize(int* width, int* height) const
{
    const CLayerTrack* video = Track(LAYER_VIDEO);
    // Materials are keyed by start time, so begin() is the earliest block. That may be a picture,
    // as this layer takes both. On false the outputs are left untouched.
    if (!video || video->Materials().empty()) return false;
    const CMaterial& first = *video->Materials().begin()->second;
    *width = first.m_nWidth;
    *height = first.m_nHeight;
    return true;
}

bool CLayerWnd::AskDeleteMaterial()
{
    return SkinMessageBox(window(), GetSkinString(QStringLiteral("str_msg_whether_del")),
                          GetSkinString(QStringLiteral("str_title")), MB_YESNO | MB_ICONQUESTION, m_loader) == IDYES;
}

bool CLayerWnd::RunSubtitleDialog(SUBTITLE_VALUES* values, bool editing)
{
    CDlgZiMu dlg(m_loader, this);
    if (editing) dlg.SetValues(*values);
    // On cancel *values keeps what the caller passed in.
    if (dlg.DoModal() != 1 || !dlg.Accepted()) return false;
    dlg.GetValues(values);
    return true;
}

void CLayerWnd::OnTrackChanged(CLayerTrack*)
{
    update();
    UpdateHScroll();
    if (m_onChange) m_onChange();
}

// ---- drops ----

void CLayerWnd::dragEnterEvent(QDragEnterEvent* e)
{
    // Qt sends the later move and drop events only if the enter event was accepted.
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
    else
        e->ignore();
}

void CLayerWnd::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CLayerWnd::dropEvent(QDropEvent* e)
{
    const QList<QUrl> urls = e->mimeData()->urls();
    if (urls.isEmpty()) return;
    e->acceptProposedAction();
    DropFile(urls.first().toLocalFile(), e->position().toPoint());
}

bool CLayerWnd::DropFile(const QString& path, QPoint at)
{
    // The path is looked up among the listed materials, then among the effects; a file found in
    // neither is refused, as is a header row.
    const MATERIAL_ITEM* item = m_materials ? m_materials->FindMaterialByPath(path) : nullptr;
    if (item && item->header) return false;
    const int dropMs = std::max(Ruler().TimeAtX(at.x()), 0);
    // Place puts a block at the owner's drop time, so this must be set before any of the calls
    // below.
    SetDropTime(dropMs);
    if (!item) {
        const EFFECT_ITEM* effect = m_effects ? m_effects->FindEffectByPath(path) : nullptr;
        if (!effect || !Track(LAYER_TRANSITION)) return false;
        // Effect id 1 becomes a mosaic, every other id a fade.
        const int type = effect->id == 1 ? MATERIAL_MOSAIC : MATERIAL_FADE;
        return Track(LAYER_TRANSITION)->Place(std::make_unique<CZhuanChangMaterial>(type, effect->path)) != 0;
    }
    switch (item->kind) {
    case MATERIAL_KIND_VIDEO:
        // With no duration yet the drop is handed over together with its time. True then means
        // accepted, not placed.
        if (item->duration <= 0) {
            DeferDrop(LAYER_VIDEO, MATERIAL_VIDEO, item->path, item->width, item->height, dropMs);
            return true;
        }
        return Track(LAYER_VIDEO) && Track(LAYER_VIDEO)->AddVideo(item->path, item->duration, item->width, item->height);
    case MATERIAL_KIND_PICTURE:
        return Track(LAYER_VIDEO) && Track(LAYER_VIDEO)->AddPicture(item->path, item->width, item->height);
    case MATERIAL_KIND_AUDIO:
        if (item->duration <= 0) {
            DeferDrop(LAYER_AUDIO, MATERIAL_AUDIO, item->path, 0, 0, dropMs);
            return true;
        }
        return Track(LAYER_AUDIO) && Track(LAYER_AUDIO)->AddAudio(item->path, item->duration);
    default:
        return false;
    }
}
