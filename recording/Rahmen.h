#pragma once
// Picture frames: the skin's decorative borders drawn by the overlay of the visible view, around
// a whole view or, for a pane of a split whiteboard, only on the sides that lie on the outside of
// the board. Corners keep their size; edges stretch between them with a 4-pixel gap.
#include <QRect>

#include <vector>

struct RAHMEN_DATA;
class QPainter;

// Entries of RAHMEN_DATA::parts.
enum RahmenPart : int {
    RAHMEN_ALL = 0,
    RAHMEN_TOP_LEFT,
    RAHMEN_TOP,
    RAHMEN_TOP_RIGHT,
    RAHMEN_RIGHT,
    RAHMEN_BOTTOM_RIGHT,
    RAHMEN_BOTTOM,
    RAHMEN_BOTTOM_LEFT,
    RAHMEN_LEFT,
};

// The whiteboard's layout ids as its settings bar numbers them.
enum : int {
    RAHMEN_LAYOUT_ONE = 14,
    RAHMEN_LAYOUT_SIDE_BY_SIDE = 15,
    RAHMEN_LAYOUT_STACKED = 16,
    RAHMEN_LAYOUT_FOUR = 17,
};

// A board layout 0..3 as a layout id.
inline int RahmenLayoutOfBoard(int boardLayout) { return RAHMEN_LAYOUT_ONE + boardLayout; }

struct RahmenPiece {
    int part;
    QRect dest;
    QRect source;
};

// All nine entries present, each with a picture.
bool IsRahmenComplete(const RAHMEN_DATA& frame);
// The pieces a pane draws, in drawing order: paneIndex -1 (or the one-pane layout) gives the whole
// frame. False for a pane the layout does not have. Edges too short to exist are left out.
bool RahmenPieces(const RAHMEN_DATA& frame, int paneIndex, const QRect& rect, int layoutId,
                  std::vector<RahmenPiece>* out);

// True with no frame; false for an incomplete frame or a failed draw.
bool DrawRahmenBorder(QPainter& dc, const RAHMEN_DATA* frame, int paneIndex, const QRect& rect, int layoutId);
bool DrawRahmenPartialBorder(QPainter& dc, const RAHMEN_DATA& frame, int paneIndex, const QRect& rect, int layoutId);

// The application's frame choice: an index past the last frame changes nothing, a negative one
// removes the frame. The visible view repaints while the main window is shown.
void SelectRahmen(int index);
