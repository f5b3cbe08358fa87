#pragma once
// The ruled writing papers a board view shows behind its picture and annotations: lined paper,
// pinyin bands, character squares, a square grid with diagonals, composition paper and staves.
#include <QPoint>

#include <vector>

#include "ZBSkinRecords.h"

class QPainter;

struct PatternLine {
    QPoint from;
    QPoint to;  // the end pixel itself is not drawn
    int width = 1;
    bool dotted = false;
    friend bool operator==(const PatternLine&, const PatternLine&) = default;
};

class BackgroundPattern {
public:
    // Red, as the ruled papers are printed.
    static constexpr COLORREF kLineColor = 0x0000FF;
    static constexpr int kCount = 6;

    // The lines of `pattern` (1..6) in `rect`; none for 0 or an unknown pattern.
    static std::vector<PatternLine> Lines(int pattern, const RECT& rect);
    static void Draw(QPainter& dc, int pattern, const RECT& rect);
};
