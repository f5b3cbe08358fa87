/*
 * Turns a skin frame's pictures into border pieces and paints them around a whole view or along
 * the outer sides of one pane. A pane index and layout id become a set of sides, the sides become
 * source and destination rectangles, and each piece is then drawn through its part's picture. The
 * geometry is kept apart from the painting, so RahmenPieces needs no painter. The selection half
 * stores the chosen frame in the program object and asks the centre view to repaint; registration
 * hands that same function to the frame list.
 */
#include "Rahmen.h"

#include <QPainter>

#include "CenterWnd.h"
#include "ListCtrlRahmen.h"
#include "Program.h"
#include "RahmenData.h"
#include "Workspace.h"
#include "ZBImage.h"

namespace {

enum : unsigned { SIDE_TOP = 1, SIDE_RIGHT = 2, SIDE_BOTTOM = 4, SIDE_LEFT = 8, SIDE_ALL = 15 };

// The sides of the whole board that a pane owns; 0 for a pane the layout does not have.
unsigned OuterSides(int layoutId, int paneIndex) {
    if (paneIndex < 0 || layoutId == RAHMEN_LAYOUT_ONE) return SIDE_ALL;
    switch (layoutId) {
    case RAHMEN_LAYOUT_SIDE_BY_SIDE:
        if (paneIndex == 0) return SIDE_TOP | SIDE_BOTTOM | SIDE_LEFT;
        if (paneIndex == 1) return SIDE_TOP | SIDE_BOTTOM | SIDE_RIGHT;
        return 0;
    // Stacked panes are numbered 0 and 2, matching the left column of the four-pane grid, so index
    // 1 owns no sides here.
    case RAHMEN_LAYOUT_STACKED:
        if (paneIndex == 0) return SIDE_TOP | SIDE_LEFT | SIDE_RIGHT;
        if (paneIndex == 2) return SIDE_BOTTOM | SIDE_LEFT | SIDE_RIGHT;
        return 0;
    case RAHMEN_LAYOUT_FOUR: {
        static const unsigned sides[4] = {SIDE_TOP | SIDE_LEFT, SIDE_TOP | SIDE_RIGHT, SIDE_BOTTOM | SIDE_LEFT,
                                          SIDE_BOTTOM | SIDE_RIGHT};
        // Negative indexes have already returned above, so only the upper bound needs a test
        // before the array is read.
        return paneIndex < 4 ? sides[paneIndex] : 0;
    }
    default: return 0;
    }
}

}  // namespace

bool IsRahmenComplete(const RAHMEN_DATA& frame) {
    for (const auto& part : frame.parts)
        if (!part || !part->picture || part->picture->IsEmpty()) return false;
    return true;
}

bool RahmenPieces(const RAHMEN_DATA& frame, int paneIndex, const QRect& rect, int layoutId,
                  std::vector<RahmenPiece>* out) {
    // Cleared before any test, so a false return leaves the caller an empty list and no pieces
    // from an earlier call.
    out->clear();
    const unsigned sides = OuterSides(layoutId, paneIndex);
    if (!sides || !IsRahmenComplete(frame)) return false;
    auto source = [&](int part) { return frame.parts[part]->source.ToQRect(); };
    // The top-left corner's size serves for all four corners, both as destination size and as the
    // crop taken from each source.
    const int cw = source(RAHMEN_TOP_LEFT).width(), ch = source(RAHMEN_TOP_LEFT).height();
    // r and b lie one past the last pixel, unlike QRect::right() and bottom(), so r - cw puts a
    // corner flush with the side.
    const int l = rect.left(), t = rect.top(), r = rect.left() + rect.width(), b = rect.top() + rect.height();
    const bool top = sides & SIDE_TOP, right = sides & SIDE_RIGHT, bottom = sides & SIDE_BOTTOM, left = sides & SIDE_LEFT;
    // An edge runs from the gap after a corner, or from the rectangle's side where no corner is.
    const int x0 = left ? l + cw + 4 : l, x1 = right ? r - cw - 4 : r;
    const int y0 = top ? t + ch + 4 : t, y1 = bottom ? b - ch - 4 : b;
    auto corner = [&](int part, int x, int y) {
        const QRect s = source(part);
        out->push_back({part, QRect(x, y, cw, ch), QRect(s.topLeft(), QSize(cw, ch))});
    };
    // Below 2 x corner + 8 an edge would get a negative length: it is left out.
    auto edge = [&](int part, int x, int y, int w, int h) {
        if (w > 0 && h > 0) out->push_back({part, QRect(x, y, w, h), source(part)});
    };
    if (top && left) corner(RAHMEN_TOP_LEFT, l, t);
    if (top) edge(RAHMEN_TOP, x0, t, x1 - x0, source(RAHMEN_TOP).height());
    if (top && right) corner(RAHMEN_TOP_RIGHT, r - cw, t);
    if (right) edge(RAHMEN_RIGHT, r - source(RAHMEN_RIGHT).width(), y0, source(RAHMEN_RIGHT).width(), y1 - y0);
    if (bottom && right) corner(RAHMEN_BOTTOM_RIGHT, r - cw, b - ch);
    if (bottom) edge(RAHMEN_BOTTOM, x0, b - source(RAHMEN_BOTTOM).height(), x1 - x0, source(RAHMEN_BOTTOM).height());
    if (bottom && left) corner(RAHMEN_BOTTOM_LEFT, l, b - ch);
    if (left) edge(RAHMEN_LEFT, l, y0, source(RAHMEN_LEFT).width(), y1 - y0);
    return true;
}

namespace {

bool DrawPieces(QPainter& dc, const RAHMEN_DATA& frame, int paneIndex, const QRect& rect, int layoutId) {
    std::vector<RahmenPiece> pieces;
    if (!RahmenPieces(frame, paneIndex, rect, layoutId, &pieces)) return false;
    for (const RahmenPiece& p : pieces) {
        const QRect& d = p.dest;
        const QRect& s = p.source;
        // The first failed draw ends the loop; pieces painted before it stay on the painter.
        if (!frame.parts[p.part]->picture->Draw(dc, d.x(), d.y(), d.width(), d.height(), s.x(), s.y(), s.width(),
                                                 s.height()))
            return false;
    }
    return true;
}

}  // namespace

bool DrawRahmenPartialBorder(QPainter& dc, const RAHMEN_DATA& frame, int paneIndex, const QRect& rect, int layoutId) {
    if (paneIndex < 0 || layoutId == RAHMEN_LAYOUT_ONE) return false;
    return DrawPieces(dc, frame, paneIndex, rect, layoutId);
}

bool DrawRahmenBorder(QPainter& dc, const RAHMEN_DATA* frame, int paneIndex, const QRect& rect, int layoutId) {
    if (!frame) return true;
    if (!IsRahmenComplete(*frame)) return false;
    if (paneIndex >= 0 && layoutId != RAHMEN_LAYOUT_ONE) return DrawRahmenPartialBorder(dc, *frame, paneIndex, rect, layoutId);
    return DrawPieces(dc, *frame, -1, rect, RAHMEN_LAYOUT_ONE);
}

void SelectRahmen(int index) {
    IProgram* app = Program();
    // The size is cast to int so that a negative index compares as smaller and passes; an unsigned
    // comparison would turn -1 into a huge value and return here.
    if (!app || index >= int(app->Frames().size())) return;
    // Stored before the window checks, so a choice made while the main window is hidden still
    // takes effect.
    app->SetCurrentFrame(index < 0 ? nullptr : app->Frames()[size_t(index)].get());
    IWorkspace* workspace = app->Workspace();
    if (!workspace || !workspace->FrameWindow()->isVisible() || !workspace->Pane()) return;
    if (CCenterWnd* centre = InstalledCenterWnd(app)) centre->RepaintView();
}

void RegisterRahmenFrameList() {
    // The list is built anew at each call from the program's current frames and holds plain
    // pointers that it does not own.
    auto frames = [] {
        std::vector<RAHMEN_DATA*> list;
        if (IProgram* app = Program())
            for (const auto& frame : app->Frames()) list.push_back(frame.get());
        return list;
    };
    CListCtrlRahmen::SetFrameSource({frames, &SelectRahmen});
}
