#pragma once
// Kinds of annotations and tools, teaching-aid kinds, pen modes and the overlay's window messages.
#include <cstdint>

enum DrawKind : int {
    DRAW_NONE = 0,
    DRAW_SELECT = 1,
    DRAW_LINE = 2,
    DRAW_FREEHAND = 3,
    DRAW_PRESSURE_PEN = 4,
    DRAW_ARROW = 5,
    DRAW_WAVY_LINE = 6,
    DRAW_DASHED_LINE = 7,
    DRAW_ARC = 8,
    DRAW_RECTANGLE = 9,
    DRAW_ELLIPSE = 10,
    DRAW_TRIANGLE = 11,
    DRAW_PARALLELOGRAM = 12,
    DRAW_STAR = 13,
    DRAW_POLYGON = 14,
    DRAW_TEXT = 15,
    DRAW_VERTICAL_TEXT = 16,
    DRAW_ERASER = 17,
    DRAW_IMAGE = 18,
};

enum TeachingAidKind : int {
    AID_RULER = 1,
    AID_SET_SQUARE_45 = 2,
    AID_SET_SQUARE_30_60 = 4,
    AID_PROTRACTOR = 8,
    AID_COMPASS = 16,
};

enum : int {
    PEN_MODE_NORMAL = 0,
    PEN_MODE_FADING = 1,
};

enum : std::uint32_t {
    WM_PEN_PACKET = 0x464,
    WM_CLOSE_TEXT_EDIT = 0x28FF,
    WM_DRAW_PANE_ACTIVE = 0x8086,
};

// Fading strokes go away this long after they were drawn.
constexpr int kFadingMs = 5000;
