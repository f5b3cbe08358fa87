#include "DrawWnd.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QBitmap>
#include <QTabletEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "BackgroundPattern.h"
#include "DrawObj.h"
#include "DrawStyle.h"
#include "EditExEx.h"
#include "HookMouseTransParentWnd.h"
#include "QtTabletDevice.h"
#include "TeachingAid.h"
#include "ZBImage.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/X11InputWindow.h"

namespace {
QSize ScreenSize()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1920, 1080);
}

// Qt merges the pointer moves waiting in its queue into the last one whenever the program falls
// behind, as during a slow paint: quick handwriting would keep only some of its points, curves
// turning into chords and whole strokes into their ends. While any drawing window takes the mouse
// every reported move is delivered; the painting catches up in one repaint. The merging is not
// put off from the press alone, as Qt merges a whole queue before it hands on the press in it.
int g_windowsTakingEveryMove = 0;
bool g_mergedBefore = true;

void TakeEveryMove(bool take)
{
    if (take) {
        if (g_windowsTakingEveryMove++ > 0) return;
        g_mergedBefore = QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents);
        QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    } else if (--g_windowsTakingEveryMove == 0) {
        QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, g_mergedBefore);
    }
}
}  // namespace

CDrawWnd::CDrawWnd(QWidget* parent)
    : platform::WindowMessageTarget<QWidget>(parent), m_fadeTimers([this](unsigned id) { OnFadeTimer(id); }, this)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_TabletTracking);
}

CDrawWnd::~CDrawWnd()
{
    // The reader writes into the window's block: it ends before anything else goes.
    if (m_pen) m_pen->Stop();
    if (CEditExEx* editor = CEditExEx::Current(); editor && editor->DrawWnd() == this) {
        CEditExEx::SetCurrent(nullptr);
        // Over the desktop the editor is a window of its own, not one of this window's children.
        if (editor->isWindow()) {
            editor->hide();
            editor->deleteLater();
        }
    }
    m_fadeTimers.KillAll();
    m_selection.clear();
    m_live = nullptr;
    m_objects.clear();
    DeleteTeachingAids();
    if (m_view) m_view->removeEventFilter(this);
    if (m_takesEveryMove) TakeEveryMove(false);
}

bool CDrawWnd::CreateOverlay(QWidget* view, bool controlParent, bool wholeViewFrame, bool desktopMode,
                             const QRect& screenRect)
{
    if (!desktopMode && !view) return false;
    m_controlParent = controlParent;
    m_wholeViewFrame = wholeViewFrame;
    m_desktopMode = desktopMode;
    if (!desktopMode) {
        m_view = view;
        setParent(view);
        setGeometry(view->rect());
        view->installEventFilter(this);
        raise();
        show();
    } else {
        // Over the desktop: a top-level that paints only the annotations; the catcher takes the mouse.
        setParent(nullptr);
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput);
        setAttribute(Qt::WA_TranslucentBackground);
        setGeometry(screenRect);
        m_catcher = std::make_unique<CHookMouseTransParentWnd>();
        m_catcher->Create(this, false, controlParent);
        m_shapeMask = QGuiApplication::platformName() == QLatin1String("xcb") && !platform::X11CompositorActive();
    }
    SetToolCursor(QCursor(Qt::ArrowCursor));
    auto device = std::make_shared<QtTabletDevice>(QtTabletDevice::StylusPresent(), ScreenSize());
    m_tabletDevice = device;
    m_pen = std::make_unique<PenTabletReader>(this, ScreenSize());
    m_pen->Start(device);
    return true;
}

bool CDrawWnd::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_view && e->type() == QEvent::Resize) setGeometry(m_view->rect());
    return QWidget::eventFilter(watched, e);
}

QCursor CDrawWnd::CursorForTool(int tool) const
{
    const char* name = tool == DRAW_ERASER ? "cursor_eraser" : tool == DRAW_PRESSURE_PEN ? "cursor_pen" : nullptr;
    if (name) {
        std::shared_ptr<_ZB_IMAGEEX> image;
        if (m_loader && m_loader->GetImage(QString::fromLatin1(name), &image) && image && image->picture) {
            const RECT& s = image->source;
            const QPixmap pixmap = QPixmap::fromImage(image->picture->Image().copy(s.ToQRect()));
            // The eraser works around its middle, the pen at its tip in the bottom-left corner.
            return tool == DRAW_ERASER ? QCursor(pixmap) : QCursor(pixmap, 1, pixmap.height() - 2);
        }
    }
    switch (tool) {
    case DRAW_TEXT:
    case DRAW_VERTICAL_TEXT: return QCursor(Qt::IBeamCursor);
    case DRAW_SELECT:
    case DRAW_NONE: return QCursor(Qt::ArrowCursor);
    default: return QCursor(Qt::CrossCursor);
    }
}

void CDrawWnd::SetToolSettings(DrawToolSettings* settings, bool redraw)
{
    m_settings = settings;
    UpdateMouseHook();
    const int tool = settings ? settings->toolKind : DRAW_NONE;
    if (tool == m_currentTool) {
        if (CEditExEx* editor = CEditExEx::Current(); editor && editor->Edit() && settings && settings->style) {
            editor->Edit()->SetTextFormat(settings->style->font, settings->style->penColor);
            editor->TakeFocus();
        }
    } else {
        CommitTextEdit();
        if (tool == DRAW_SELECT) Invalidate();
        else ClearSelection();
        SetToolCursor(CursorForTool(tool));
        m_currentTool = tool;
    }
    if (redraw) Invalidate();
}

void CDrawWnd::SetToolCursor(const QCursor& cursor)
{
    m_cursor = cursor;
    setCursor(cursor);
    if (m_catcher) m_catcher->setCursor(cursor);
}

void CDrawWnd::UpdateMouseHook()
{
    const bool tool = m_settings && m_settings->toolKind != DRAW_NONE;
    if (tool != m_takesEveryMove) {
        m_takesEveryMove = tool;
        TakeEveryMove(tool);
    }
    if (m_catcher) {
        m_catcher->SetShown(isVisible() && tool);
        UpdateCatcherGeometry();
    } else {
        // Over a view the layer itself takes the mouse; with no tool it lets the view have it.
        setAttribute(Qt::WA_TransparentForMouseEvents, !tool);
    }
}

void CDrawWnd::UpdateCatcherGeometry()
{
    if (m_catcher && m_catcher->Shown()) m_catcher->Place(QRect(mapToGlobal(QPoint(0, 0)), size()));
}

void CDrawWnd::SetBackColor(COLORREF colour)
{
    m_backColor = colour;
    if (m_host) m_host->RepaintView();
    if (CEditExEx* editor = CEditExEx::Current(); editor && editor->Edit()) {
        editor->Edit()->SetBackColor(colour);
        editor->TakeFocus();
    }
}

void CDrawWnd::SetBackPattern(int pattern)
{
    m_backPattern = pattern;
    if (m_host) m_host->RepaintView();
}

void CDrawWnd::DrawBackground(QPainter& dc, const RECT* rect) const
{
    if (!m_settings || !rect) return;
    dc.fillRect(rect->ToQRect(), platform::ColorRefToQColor(m_backColor & 0xFFFFFF));
    BackgroundPattern::Draw(dc, m_backPattern, *rect);
}

// --- objects and selection --------------------------------------------------------------------

void CDrawWnd::AddObject(std::unique_ptr<CDrawObj> obj)
{
    CDrawObj* raw = obj.get();
    m_objects.push_back(std::move(obj));
    m_selection.push_back(raw);
    ObjectChanged(raw);
}

void CDrawWnd::RemoveObject(CDrawObj* obj)
{
    auto it = std::find_if(m_objects.begin(), m_objects.end(), [obj](const auto& o) { return o.get() == obj; });
    if (it == m_objects.end()) return;
    std::erase(m_selection, obj);
    for (auto f = m_fading.begin(); f != m_fading.end();) {
        if (f->second == obj) {
            m_fadeTimers.KillTimer(f->first);
            f = m_fading.erase(f);
        } else {
            ++f;
        }
    }
    const bool inBase = m_live != obj;
    if (!inBase) m_live = nullptr;
    const QRect area = obj->PaintBounds();
    m_objects.erase(it);
    // A fading stroke going, or a dot a click left: only the place it covered is painted again.
    if (inBase) RedrawBase(area);
    Invalidate();
}

void CDrawWnd::Deselect(CDrawObj* obj)
{
    std::erase(m_selection, obj);
    Invalidate();
}

void CDrawWnd::ClearSelection()
{
    if (m_selection.empty()) return;
    CDrawObj* first = m_selection.front();
    const RECT r = first->GetPixelRect(true);
    // A click without a drag leaves nothing behind, but for the dot of a pen or the eraser.
    if (r.Width() <= 4 && r.Height() <= 4 && !first->IsFreehandMark()) RemoveObject(first);
    m_selection.clear();
    Invalidate();
}

void CDrawWnd::ClearAll()
{
    m_selection.clear();
    m_live = nullptr;
    m_fadeTimers.KillAll();
    m_fading.clear();
    m_objects.clear();
    m_baseDirty = true;
    Invalidate();
}

void CDrawWnd::DeleteSelection()
{
    bool deleted = false;
    for (CDrawObj* obj : std::vector<CDrawObj*>(m_selection)) {
        if (std::any_of(m_objects.begin(), m_objects.end(), [obj](const auto& o) { return o.get() == obj; })) {
            RemoveObject(obj);
            deleted = true;
        }
    }
    if (deleted) {
        m_selection.clear();
        Invalidate();
    } else if (m_host && m_host->CloseShownPicture()) {
        m_host->RepaintView();
    }
}

bool CDrawWnd::IsSelected(const CDrawObj* obj) const
{
    return std::find(m_selection.begin(), m_selection.end(), obj) != m_selection.end();
}

CDrawObj* CDrawWnd::ObjectAt(QPoint p) const
{
    // A press on a line's or stroke's ink means that one, whatever boxes of others lie over it:
    // a slanted line's box spans much that is not the line.
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it)
        if ((*it)->Kind() != DRAW_ERASER && (*it)->NearPath(p)) return it->get();
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it)
        if ((*it)->Kind() != DRAW_ERASER && (*it)->HitTest(p.x(), p.y(), false)) return it->get();
    return nullptr;
}

void CDrawWnd::OnFadeTimer(unsigned id)
{
    m_fadeTimers.KillTimer(id);
    auto it = m_fading.find(id);
    if (it == m_fading.end()) return;
    CDrawObj* obj = it->second;
    m_fading.erase(it);
    if (obj->IsFading()) RemoveObject(obj);
}

// --- text ---------------------------------------------------------------------------------------

void CDrawWnd::OpenTextEditor(QPoint point)
{
    CommitTextEdit();
    ClearSelection();
    auto* editor = new CEditExEx(m_settings->toolKind == DRAW_VERTICAL_TEXT);
    CEditExEx::SetCurrent(editor);
    editor->Create(QRect(point.x() + 3, point.y(), 0, 0), this);
    if (m_settings->style) editor->Edit()->SetTextFormat(m_settings->style->font, m_settings->style->penColor);
    editor->TakeFocus();
    editor->Edit()->SetBackColor(m_backColor);
}

void CDrawWnd::CommitTextEdit()
{
    CEditExEx* editor = CEditExEx::Current();
    if (!editor) return;
    // The one editor of the program belongs to one overlay: the text goes there, whichever
    // overlay's tool changed first.
    if (editor->DrawWnd() && editor->DrawWnd() != this) {
        editor->DrawWnd()->CommitTextEdit();
        return;
    }
    const QString text = editor->Edit() ? editor->Edit()->toPlainText() : QString();
    if (m_selection.empty()) {
        const int kind = editor->Edit() && editor->Edit()->Vertical() ? DRAW_VERTICAL_TEXT : DRAW_TEXT;
        // The text stays where the editor showed it.
        const QPoint at = editor->TextOrigin();
        AddObject(std::make_unique<CDrawObj>(kind, m_settings ? m_settings->penMode : PEN_MODE_NORMAL,
                                             RECT::FromXYWH(at.x(), at.y(), 100, 50), this));
    }
    for (CDrawObj* obj : std::vector<CDrawObj*>(m_selection)) {
        if (obj->Kind() != DRAW_TEXT && obj->Kind() != DRAW_VERTICAL_TEXT) continue;
        if (text.isEmpty()) {
            RemoveObject(obj);
        } else {
            if (m_settings && m_settings->style) obj->TakeStyle(*m_settings->style);
            obj->SetText(text);
        }
    }
    Invalidate();
    CEditExEx::SetCurrent(nullptr);
    editor->hide();
    editor->deleteLater();
}

platform::LRESULT_T CDrawWnd::OnWindowMessage(std::uint32_t message, platform::WPARAM_T, platform::LPARAM_T lParam)
{
    switch (message) {
    case WM_CLOSE_TEXT_EDIT:
        if (CEditExEx* editor = CEditExEx::Current()) {
            CEditExEx::SetCurrent(nullptr);
            editor->hide();
            editor->deleteLater();
        }
        return 0;
    case WM_PEN_PACKET:
        return m_pen && platform::ParamObject<PenTabletBlock>(lParam) == m_pen->Block() ? m_pen->Pressure() : 0;
    default:
        return 0;
    }
}

// --- teaching aids --------------------------------------------------------------------------------

void CDrawWnd::ToggleTeachingAid(int aidKind)
{
    auto it = m_aids.find(aidKind);
    if (it == m_aids.end()) {
        m_aids.emplace(aidKind, std::make_unique<TeachingAid>(aidKind, this));
    } else {
        if (m_activeAid == it->second.get()) m_activeAid = nullptr;
        m_aids.erase(it);
    }
    Invalidate();
}

void CDrawWnd::DeleteTeachingAids()
{
    m_activeAid = nullptr;
    m_aids.clear();
}

TeachingAid* CDrawWnd::Aid(int kind) const
{
    auto it = m_aids.find(kind);
    return it == m_aids.end() ? nullptr : it->second.get();
}

bool CDrawWnd::HitTestTeachingAids(int x, int y)
{
    m_activeAid = nullptr;
    for (auto& [kind, aid] : m_aids) {
        if (const int hit = aid->HitTest(x, y)) {
            m_activeAid = aid.get();
            m_aidDragState = hit;
            aid->BeginDrag();
            if (hit == TeachingAid::HIT_BODY) setCursor(m_cursor);
            return true;
        }
    }
    return false;
}

// --- painting ---------------------------------------------------------------------------------------

void CDrawWnd::ObjectChanged(CDrawObj* obj)
{
    if (obj && obj == m_live) {
        const QRect now = obj->PaintBounds();
        // A stroke that grew by a point changed only about its end.
        const QRect recent = obj->ChangedArea();
        Invalidate(recent.isNull() ? now.united(m_liveBounds) : recent);
        m_liveBounds = now;
        return;
    }
    m_baseDirty = true;
    Invalidate();
}

void CDrawWnd::SetLive(CDrawObj* obj)
{
    if (m_live == obj) return;
    EndLive();
    m_live = obj;
    m_liveBounds = obj ? obj->PaintBounds() : QRect();
    // The base must not hold the object being dragged; a new object is not in it yet.
    if (obj && std::any_of(m_objects.begin(), m_objects.end(), [obj](const auto& o) { return o.get() == obj; })) {
        m_baseDirty = true;
        Invalidate();
    } else {
        Invalidate(m_liveBounds);
    }
}

void CDrawWnd::EndLive()
{
    CDrawObj* live = m_live;
    if (!live) return;
    m_live = nullptr;
    if (!m_baseDirty && !m_objects.empty() && m_objects.back().get() == live && m_base.size() == size()) {
        // The usual case, a stroke just drawn on top: add it to the base instead of repainting all.
        QPainter p(&m_base);
        DrawObject(p, live);
        ++m_baseVersion;
    } else {
        m_baseDirty = true;
    }
    Invalidate(m_liveBounds.united(live->PaintBounds()));
}

void CDrawWnd::DrawObject(QPainter& p, CDrawObj* obj) const
{
    p.save();
    if (obj->Angle() != 0) {
        p.translate(obj->GetCenter());
        p.rotate(obj->Angle());
    }
    obj->Draw(p);
    p.restore();
}

void CDrawWnd::RenderObjects(QImage& image) const
{
    image.fill(Qt::transparent);
    QPainter p(&image);
    for (const auto& obj : m_objects) DrawObject(p, obj.get());
}

void CDrawWnd::RenderBase()
{
    m_baseDirty = false;
    if (std::all_of(m_objects.begin(), m_objects.end(), [this](const auto& o) { return o.get() == m_live; })) {
        // Nothing finished to keep: no picture of the overlay's size for an empty layer.
        if (!m_base.isNull()) {
            m_base = QImage();
            ++m_baseVersion;
        }
        return;
    }
    if (m_base.size() != size()) m_base = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    m_base.fill(Qt::transparent);
    QPainter p(&m_base);
    for (const auto& obj : m_objects)
        if (obj.get() != m_live) DrawObject(p, obj.get());
    ++m_baseVersion;
}

void CDrawWnd::RedrawBase(const QRect& area)
{
    if (m_baseDirty || m_base.size() != size()) return;  // all of it is painted anew anyway
    const QRect r = area & rect();
    QPainter p(&m_base);
    p.setClipRect(r);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(r, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const auto& obj : m_objects)
        if (obj.get() != m_live && obj->PaintBounds().intersects(r)) DrawObject(p, obj.get());
    ++m_baseVersion;
}

void CDrawWnd::paintEvent(QPaintEvent* e)
{
    if (width() <= 0 || height() <= 0) return;
    QPainter p(this);
    PaintLayer(p, e->rect());
}

void CDrawWnd::Invalidate(const QRect& r)
{
    if (r.isNull()) QWidget::update();
    else QWidget::update(r);
    // Only the shape's pixels show, so the shape follows every change, not every paint.
    if (!m_shapeMask) return;
    if (r.isNull()) m_shapeWhole = true;
    else m_shapeDirty |= r & rect();
    if (!m_maskPending) {
        m_maskPending = true;
        QTimer::singleShot(0, this, [this] { UpdateDesktopMask(); });
    }
}

QRegion CDrawWnd::PaintedRegion(const QRect& area)
{
    QImage part(area.size(), QImage::Format_ARGB32_Premultiplied);
    part.fill(Qt::transparent);
    {
        QPainter p(&part);
        p.translate(-area.topLeft());
        PaintLayer(p, area);
    }
    return QRegion(QBitmap::fromImage(part.createAlphaMask(Qt::ThresholdAlphaDither))).translated(area.topLeft());
}

void CDrawWnd::UpdateDesktopMask()
{
    // Without a compositor the see-through pixels would show black: only painted pixels remain.
    // The window's own shape is set, not a widget mask, so that painting is not clipped to it.
    m_maskPending = false;
    if (!isVisible() || size().isEmpty()) return;
    const auto window = std::uint32_t(winId());
    if (m_shapeWhole) {
        platform::X11SetShape(window, PaintedRegion(rect()));
    } else {
        // A stroke being drawn changes a few pixels at its end: only that part is reshaped.
        const QRegion dirty = m_shapeDirty.rectCount() > 8 ? QRegion(m_shapeDirty.boundingRect()) : m_shapeDirty;
        for (const QRect& area : dirty) platform::X11ReshapeArea(window, area, PaintedRegion(area));
    }
    m_shapeWhole = false;
    m_shapeDirty = QRegion();
}

void CDrawWnd::PaintLayer(QPainter& p, const QRect& dirty)
{
    if (m_baseDirty || m_base.size() != size()) RenderBase();
    const QRect covered = CoveredTrackerArea();
    if (m_live && !m_live->ReplacesBeneath()) {
        p.drawImage(dirty, m_base, dirty);
        p.save();
        p.setClipRect(dirty);
        DrawObject(p, m_live);
        p.restore();
    } else if (m_live) {
        // The eraser and translucent strokes change the layer, never the view beneath: they work
        // on a copy of the layer.
        if (m_scratch.size() != size()) m_scratch = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        QPainter s(&m_scratch);
        s.setCompositionMode(QPainter::CompositionMode_Source);
        if (m_base.isNull()) s.fillRect(dirty, Qt::transparent);
        else s.drawImage(dirty, m_base, dirty);
        s.setCompositionMode(QPainter::CompositionMode_SourceOver);
        s.setClipRect(dirty);
        DrawObject(s, m_live);
        s.end();
        p.drawImage(dirty, m_scratch, dirty);
    } else if (!covered.isEmpty()) {
        // The trackers' area comes whole from its own layer.
        p.save();
        p.setClipRegion(QRegion(dirty).subtracted(covered));
        p.drawImage(dirty, m_base, dirty);
        p.restore();
    } else if (!m_objects.empty()) {
        // An empty layer adds nothing to the picture beneath, which a camera repaints per frame.
        p.drawImage(dirty, m_base, dirty);
    }
    if (m_settings && m_settings->toolKind == DRAW_SELECT && !m_selection.empty()) PaintTrackers(p, dirty, covered);
    for (auto& [kind, aid] : m_aids) aid->Draw(p);
    if (m_host) m_host->DrawPictureFrame(p, m_wholeViewFrame ? -1 : m_paneIndex, rect());
}

void CDrawWnd::DrawTracker(QPainter& p, CDrawObj* obj) const
{
    p.save();
    if (obj->Angle() != 0) {
        p.translate(obj->GetCenter());
        p.rotate(obj->Angle());
    }
    obj->DrawTracker(p, 1);
    p.restore();
}

QRect CDrawWnd::CoveredTrackerArea() const
{
    // Each object lies over the trackers of those beneath it: the area of the selection's
    // trackers when a later object reaches into it, else nothing. The object being dragged is
    // painted on top of the layer, and so is its tracker.
    if (m_live || !m_settings || m_settings->toolKind != DRAW_SELECT || m_selection.empty()) return {};
    QRect area;
    size_t first = m_objects.size();
    for (size_t i = 0; i < m_objects.size(); ++i) {
        if (!IsSelected(m_objects[i].get())) continue;
        area |= m_objects[i]->PaintBounds();
        first = std::min(first, i);
    }
    area &= rect();
    for (size_t i = first + 1; i < m_objects.size(); ++i)
        if (m_objects[i]->PaintBounds().intersects(area)) return area;
    return {};
}

void CDrawWnd::PaintTrackers(QPainter& p, const QRect& dirty, const QRect& covered)
{
    if (covered.isEmpty()) {
        for (CDrawObj* obj : m_selection) DrawTracker(p, obj);
        return;
    }
    // That part of the layer is painted again in order, objects and trackers together, and kept
    // until the objects or the selection change.
    TrackerKey key{m_baseVersion, covered, m_selection};
    if (!(key == m_trackerKey)) {
        m_trackerLayer = QImage(covered.size(), QImage::Format_ARGB32_Premultiplied);
        m_trackerLayer.fill(Qt::transparent);
        QPainter t(&m_trackerLayer);
        t.translate(-covered.topLeft());
        for (const auto& obj : m_objects) {
            if (!obj->PaintBounds().intersects(covered)) continue;
            DrawObject(t, obj.get());
            if (IsSelected(obj.get())) DrawTracker(t, obj.get());
        }
        m_trackerKey = std::move(key);
    }
    const QRect part = covered & dirty;
    p.drawImage(part, m_trackerLayer, part.translated(-covered.topLeft()));
}

void CDrawWnd::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_baseDirty = true;
    UpdateCatcherGeometry();
    if (m_shapeMask) Invalidate();
}

void CDrawWnd::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    UpdateCatcherGeometry();
}

void CDrawWnd::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (m_catcher) UpdateMouseHook();
    if (m_shapeMask) Invalidate();
}

void CDrawWnd::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Over the desktop the editor is a window of its own: it would stay up, with its text,
    // after the drawing it belongs to went away. The text is kept as a tool change keeps it.
    if (CEditExEx* editor = CEditExEx::Current(); editor && editor->DrawWnd() == this) CommitTextEdit();
    if (m_catcher) UpdateMouseHook();
}

// --- input ---------------------------------------------------------------------------------------------

void CDrawWnd::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) OnLButtonDown(0, e->position().toPoint());
    else QWidget::mousePressEvent(e);
}

void CDrawWnd::mouseMoveEvent(QMouseEvent* e) { OnMouseMove(0, e->position().toPoint()); }

void CDrawWnd::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) OnLButtonUp(0, e->position().toPoint());
    else QWidget::mouseReleaseEvent(e);
}

void CDrawWnd::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Delete) DeleteSelection();
    else QWidget::keyPressEvent(e);
}

void CDrawWnd::FeedTablet(QPointF globalPos, double pressure)
{
    if (m_tabletDevice) m_tabletDevice->Feed(globalPos, pressure);
}

void CDrawWnd::tabletEvent(QTabletEvent* e)
{
    FeedTablet(e->globalPosition(), e->pressure());
    // Left unaccepted, the pen's moves also come as mouse events, which draw the strokes.
    e->ignore();
}

void CDrawWnd::dragEnterEvent(QDragEnterEvent* e)
{
    if (m_host && e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CDrawWnd::dropEvent(QDropEvent* e)
{
    if (!m_host) return;
    QStringList files;
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    if (!files.isEmpty()) m_host->OpenDroppedFiles(files);
    e->acceptProposedAction();
}

void CDrawWnd::OnLButtonDown(unsigned, QPoint point)
{
    if (m_settings && m_settings->activeDrawWnd != this) {
        // Only the surface's active window keeps a selection, so handles show in one pane at a time.
        if (CDrawWnd* previous = m_settings->activeDrawWnd) previous->ClearSelection();
        m_settings->activeDrawWnd = this;
        platform::PostWindowMessage(m_settings->owner, WM_DRAW_PANE_ACTIVE, 0, 0);
    }
    if (m_host) m_host->OnOverlayPress();
    if (!HitTestTeachingAids(point.x(), point.y())) {
        if (!m_settings) return;
        const int tool = m_settings->toolKind;
        if (tool == DRAW_SELECT) {
            bool grabbed = false;
            if (m_selection.size() == 1) {
                CDrawObj* obj = m_selection.front();
                m_dragHandle = obj->HitTest(point.x(), point.y(), true);
                if (m_dragHandle == 9) {
                    obj->dragStartRect = obj->GetPixelRect(false);
                    m_dragMode = 3;
                    grabbed = true;
                } else if (m_dragHandle != 0 && obj->IsResizable()) {
                    obj->dragStartRect = obj->GetPixelRect(false);
                    for (int h = 1; h <= 9; ++h) obj->dragHandles[h - 1] = obj->GetHandle(h, true);
                    m_dragMode = 1;
                    grabbed = true;
                }
            }
            if (!grabbed) {
                CDrawObj* obj = ObjectAt(point);
                if (!obj) return;
                obj->dragStartRect = obj->GetPixelRect(false);
                m_selection.assign(1, obj);
                Invalidate();
                m_dragMode = 2;
            }
            SetLive(m_selection.front());
        } else {
            ClearSelection();
            if (tool == DRAW_TEXT || tool == DRAW_VERTICAL_TEXT) {
                OpenTextEditor(point);
                return;
            }
            if (tool == DRAW_NONE) return;
            auto obj = std::make_unique<CDrawObj>(tool, m_settings->penMode,
                                                  RECT{point.x(), point.y(), point.x(), point.y()}, this);
            CDrawObj* raw = obj.get();
            // Live before its first change, so the layer of the other objects stays as it is.
            SetLive(raw);
            if (tool == DRAW_ERASER) {
                obj->SetPenColor(0xFFFFFF);
                obj->SetAlpha(255);
                m_dragHandle = 1;
                m_dragMode = 0;
            } else {
                if (m_settings->style) obj->TakeStyle(*m_settings->style);
                const bool resizable = obj->IsResizable();
                m_dragMode = resizable ? 1 : 0;
                m_dragHandle = resizable ? 1 : 0;
            }
            if (obj->IsFading()) {
                const unsigned id = m_nextFadeId++;
                m_fading[id] = raw;
                m_fadeTimers.SetTimer(id, kFadingMs);
            }
            AddObject(std::move(obj));
            // A pen's stroke starts where it was pressed: a click alone still leaves its dot.
            if (tool == DRAW_FREEHAND) raw->AddPoint(point);
            else if (tool == DRAW_PRESSURE_PEN)
                raw->AddPressurePoint(float(point.x()), float(point.y()), float(m_pen ? m_pen->Pressure() : 0));
        }
    }
    m_pressPoint = m_lastPoint = point;
    m_captured = true;
}

void CDrawWnd::OnMouseMove(unsigned, QPoint point)
{
    if (!m_captured) {
        if (HitTestTeachingAids(point.x(), point.y())) return;
        if (m_settings && m_settings->toolKind == DRAW_SELECT && m_selection.size() == 1) {
            const int h = m_selection.front()->HitTest(point.x(), point.y(), true);
            setCursor(h ? QCursor(m_selection.front()->GetHandleCursor(h)) : m_cursor);
        } else {
            setCursor(m_cursor);
        }
        return;
    }
    const int pressure = m_pen ? m_pen->Pressure() : 0;
    if (m_activeAid) {
        m_activeAid->Drag(m_aidDragState, m_pressPoint, point);
        return;
    }
    if (!m_settings || m_settings->toolKind <= 0 || m_selection.size() != 1 || point == m_lastPoint) return;
    CDrawObj* obj = m_selection.front();
    if (m_dragMode == 2) {
        RECT r = obj->GetPixelRect(false);
        r.Offset(point.x() - m_lastPoint.x(), point.y() - m_lastPoint.y());
        obj->MoveTo(r);
    } else if (m_dragMode == 3) {
        double a = 0;
        if (drawgeom::ClockAngleFromUp(obj->GetCenter(), point, &a)) obj->SetAngle(int(a));
    } else {
        switch (m_settings->toolKind) {
        case DRAW_FREEHAND:
        case DRAW_ERASER: obj->AddPoint(point); break;
        case DRAW_PRESSURE_PEN: obj->AddPressurePoint(float(point.x()), float(point.y()), float(pressure)); break;
        case DRAW_WAVY_LINE: {
            const QPoint d = point - m_pressPoint;
            const int len = int(std::hypot(d.x(), d.y()));
            const QPoint mid = (m_pressPoint + point) / 2;
            obj->MoveTo(RECT{mid.x() - len / 2, mid.y(), mid.x() - len / 2 + len, mid.y()});
            if (len > 0) obj->SetAngle(int(std::lround(std::atan2(d.y(), d.x()) * 180 / std::numbers::pi)));
            break;
        }
        default:
            if (obj->IsResizable() && m_dragHandle != 0) {
                if (obj->IsRotated()) SizeRotated(obj, point);
                else obj->MoveHandleTo(m_dragHandle, point.x(), point.y());
            }
            break;
        }
    }
    m_lastPoint = point;
}

void CDrawWnd::SizeRotated(CDrawObj* obj, QPoint point)
{
    const RECT s = obj->dragStartRect;
    const double a = obj->Angle() * std::numbers::pi / 180;
    // The object's own axes on screen (clockwise rotation, y down).
    const QPointF ex(std::cos(a), std::sin(a)), ey(-std::sin(a), std::cos(a));
    double w = std::abs(s.right - s.left), h = std::abs(s.bottom - s.top);
    const QPointF c0((std::min(s.left, s.right) + std::max(s.left, s.right)) / 2.0,
                     (std::min(s.top, s.bottom) + std::max(s.top, s.bottom)) / 2.0);
    QPointF centre = c0;
    const int hd = m_dragHandle;
    auto side = [&](int midHandle, QPointF outward, bool across) {
        const QPointF onSide = obj->dragHandles[midHandle - 1];
        const double dist = (point.x() - onSide.x()) * outward.x() + (point.y() - onSide.y()) * outward.y();
        (across ? w : h) += dist;
        centre += outward * (dist / 2);
    };
    // Outward normals of the stored sides: T and B by the stored order of top and bottom, L and R likewise.
    const double ty = s.top <= s.bottom ? -1 : 1, lx = s.left <= s.right ? -1 : 1;
    if (hd == 1 || hd == 2 || hd == 3) side(2, ey * ty, false);
    if (hd == 3 || hd == 4 || hd == 5) side(4, ex * -lx, true);
    if (hd == 5 || hd == 6 || hd == 7) side(6, ey * -ty, false);
    if (hd == 7 || hd == 8 || hd == 1) side(8, ex * lx, true);
    w = std::max(0.0, w), h = std::max(0.0, h);
    RECT r{int(std::lround(centre.x() - w / 2)), int(std::lround(centre.y() - h / 2)), 0, 0};
    r.right = r.left + int(std::lround(w));
    r.bottom = r.top + int(std::lround(h));
    if (s.left > s.right) std::swap(r.left, r.right);
    if (s.top > s.bottom) std::swap(r.top, r.bottom);
    obj->MoveTo(r);
}

void CDrawWnd::OnLButtonUp(unsigned, QPoint)
{
    // The eraser takes its points from the moves, or the press point for a click alone.
    if (m_captured && m_live && m_live->Kind() == DRAW_ERASER && m_live->PixelPoints().empty())
        m_live->AddPoint(m_pressPoint);
    m_captured = false;
    if (TeachingAid* aid = m_activeAid) {
        m_activeAid = nullptr;
        if (m_aidDragState == TeachingAid::HIT_CLOSE) {
            ToggleTeachingAid(aid->Kind());
        } else if (m_aidDragState == TeachingAid::HIT_COMPASS_KNOB) {
            m_selection.clear();
            RECT arcRect;
            int sweep = 0;
            if (aid->EndSweep(&arcRect, &sweep)) {
                auto arc = std::make_unique<CDrawObj>(DRAW_ARC, m_settings ? m_settings->penMode : PEN_MODE_NORMAL, arcRect, this);
                if (m_settings && m_settings->style) arc->TakeStyle(*m_settings->style);
                arc->SetArcSweep(sweep);
                AddObject(std::move(arc));
            }
        }
        Invalidate();
    }
    EndLive();
}
