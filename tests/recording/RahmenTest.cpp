// Picture frames: the piece rectangles of whole and partial borders, drawn pixels and the choice.
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "KorvanMorlaApp.h"
#include "Rahmen.h"
#include "ZBImage.h"

namespace {

// One picture holding nine parts side by side, each filled with its own grey level.
struct Frame {
    RAHMEN_DATA data;
    Frame() {
        // All, TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left
        const QRect sources[9] = {{0, 20, 120, 20}, {0, 0, 20, 16},  {20, 0, 10, 6},  {30, 0, 20, 16}, {50, 0, 5, 10},
                                  {60, 0, 20, 16},  {80, 0, 10, 7}, {90, 0, 20, 16}, {110, 0, 4, 10}};
        // Only the nine source rectangles get a colour. The rest of the atlas keeps the undefined
        // pixels of a fresh QImage, so no check may depend on it.
        QImage atlas(120, 40, QImage::Format_ARGB32);
        // All nine parts share this one picture, so the pixels loaded after the loop reach each of
        // them.
        auto picture = std::make_shared<ZBImage>();
        for (int i = 0; i < 9; ++i) {
            // The painter is a temporary that ends with this statement, so none is still open on
            // the atlas when the next pass or the load uses it.
            QPainter(&atlas).fillRect(sources[i], Colour(i));
            data.parts[i] = std::make_shared<_ZB_IMAGEEX>();
            data.parts[i]->picture = picture;
            // QRect::right() and bottom() name the last pixel inside, while a RECT ends one past
            // it. The first source, 120 x 20 at (0, 20), gives 119 and 39 and is stored as 120 and
            // 40.
            data.parts[i]->source = RECT{sources[i].left(), sources[i].top(), sources[i].right() + 1,
                                         sources[i].bottom() + 1};
        }
        picture->LoadFromHBitmap(atlas);
    }
    // Parts 0 to 8 give greys 20 to 220 in steps of 25: no two are alike and none is the black the
    // images are filled with, so one pixel tells which part was drawn there.
    static QColor Colour(int part) { return QColor(20 + part * 25, 20 + part * 25, 20 + part * 25); }
    std::vector<RahmenPiece> Pieces(int pane, QRect rect, int layout) {
        std::vector<RahmenPiece> pieces;
        EXPECT_TRUE(RahmenPieces(data, pane, rect, layout, &pieces));
        return pieces;
    }
};

std::vector<int> Parts(const std::vector<RahmenPiece>& pieces) {
    std::vector<int> parts;
    for (const auto& p : pieces) parts.push_back(p.part);
    return parts;
}

TEST(Rahmen, WholeBorderPieces) {
    Frame f;
    // Pane -1 asks for the whole border even in a layout of four. Edges start 4 pixels after a
    // corner: the top one at 10 + 20 + 4 = 34, with a width of 400 - 2 x 24 = 352; the side ones
    // at 20 + 16 + 4 = 40, with a height of 300 - 2 x 20 = 260.
    const std::vector<RahmenPiece> pieces = f.Pieces(-1, QRect(10, 20, 400, 300), RAHMEN_LAYOUT_FOUR);
    const std::vector<RahmenPiece> expected = {
        {RAHMEN_TOP_LEFT, {10, 20, 20, 16}, {0, 0, 20, 16}},
        {RAHMEN_TOP, {34, 20, 352, 6}, {20, 0, 10, 6}},
        {RAHMEN_TOP_RIGHT, {390, 20, 20, 16}, {30, 0, 20, 16}},
        {RAHMEN_RIGHT, {405, 40, 5, 260}, {50, 0, 5, 10}},
        {RAHMEN_BOTTOM_RIGHT, {390, 304, 20, 16}, {60, 0, 20, 16}},
        {RAHMEN_BOTTOM, {34, 313, 352, 7}, {80, 0, 10, 7}},
        {RAHMEN_BOTTOM_LEFT, {10, 304, 20, 16}, {90, 0, 20, 16}},
        {RAHMEN_LEFT, {10, 40, 4, 260}, {110, 0, 4, 10}},
    };
    // A wrong count must stop the test here, since the loop indexes both lists by the same number.
    ASSERT_EQ(pieces.size(), expected.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].part, expected[i].part) << i;
        EXPECT_EQ(pieces[i].dest, expected[i].dest) << i;
        EXPECT_EQ(pieces[i].source, expected[i].source) << i;
    }
}

TEST(Rahmen, PartialBordersDrawOnlyTheBoardsOuterSides) {
    Frame f;
    // Parts are compared in order, clockwise from the top left corner. The lower pane of a stacked
    // board is number 2, not 1, and a layout of one gives the whole border whatever the pane.
    const struct { int layout, pane; std::vector<int> parts; } table[] = {
        {RAHMEN_LAYOUT_SIDE_BY_SIDE, 0, {RAHMEN_TOP_LEFT, RAHMEN_TOP, RAHMEN_BOTTOM, RAHMEN_BOTTOM_LEFT, RAHMEN_LEFT}},
        {RAHMEN_LAYOUT_SIDE_BY_SIDE, 1, {RAHMEN_TOP, RAHMEN_TOP_RIGHT, RAHMEN_RIGHT, RAHMEN_BOTTOM_RIGHT, RAHMEN_BOTTOM}},
        {RAHMEN_LAYOUT_STACKED, 0, {RAHMEN_TOP_LEFT, RAHMEN_TOP, RAHMEN_TOP_RIGHT, RAHMEN_RIGHT, RAHMEN_LEFT}},
        {RAHMEN_LAYOUT_STACKED, 2, {RAHMEN_RIGHT, RAHMEN_BOTTOM_RIGHT, RAHMEN_BOTTOM, RAHMEN_BOTTOM_LEFT, RAHMEN_LEFT}},
        {RAHMEN_LAYOUT_FOUR, 0, {RAHMEN_TOP_LEFT, RAHMEN_TOP, RAHMEN_LEFT}},
        {RAHMEN_LAYOUT_FOUR, 1, {RAHMEN_TOP, RAHMEN_TOP_RIGHT, RAHMEN_RIGHT}},
        {RAHMEN_LAYOUT_FOUR, 2, {RAHMEN_BOTTOM, RAHMEN_BOTTOM_LEFT, RAHMEN_LEFT}},
        {RAHMEN_LAYOUT_FOUR, 3, {RAHMEN_RIGHT, RAHMEN_BOTTOM_RIGHT, RAHMEN_BOTTOM}},
        {RAHMEN_LAYOUT_ONE, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& t : table)
        EXPECT_EQ(Parts(f.Pieces(t.pane, QRect(0, 0, 200, 150), t.layout)), t.parts) << t.layout << "/" << t.pane;

    // An edge runs to a side without a corner; with a corner it keeps the 4-pixel gap.
    const auto pane3 = f.Pieces(3, QRect(0, 0, 200, 150), RAHMEN_LAYOUT_FOUR);
    // The height is 150 - 16 - 4 = 130, the corner and its gap taken off at the lower end only.
    EXPECT_EQ(pane3[0].dest, QRect(195, 0, 5, 130));  // right edge: from the top to above the corner
    EXPECT_EQ(pane3[1].dest, QRect(180, 134, 20, 16));
    EXPECT_EQ(pane3[2].dest, QRect(0, 143, 176, 7));  // bottom edge: from the left to left of the corner
    const auto left = f.Pieces(0, QRect(0, 0, 200, 150), RAHMEN_LAYOUT_SIDE_BY_SIDE);
    EXPECT_EQ(left[1].dest, QRect(24, 0, 176, 6));  // top edge to the right side
    // Both corners count here: 150 - 2 x (16 + 4) = 110.
    EXPECT_EQ(left[4].dest, QRect(0, 20, 4, 110));  // left edge between both corners

    // Panes their layout does not have, and a layout value that is refused even for pane 0.
    const struct { int layout, pane; } none[] = {{RAHMEN_LAYOUT_SIDE_BY_SIDE, 2}, {RAHMEN_LAYOUT_STACKED, 1},
                                                 {RAHMEN_LAYOUT_FOUR, 4}, {18, 0}};
    std::vector<RahmenPiece> pieces;
    QImage image(200, 150, QImage::Format_ARGB32);
    QPainter p(&image);
    for (const auto& n : none) {
        EXPECT_FALSE(RahmenPieces(f.data, n.pane, QRect(0, 0, 200, 150), n.layout, &pieces)) << n.layout;
        EXPECT_FALSE(DrawRahmenPartialBorder(p, f.data, n.pane, QRect(0, 0, 200, 150), n.layout)) << n.layout;
    }
}

TEST(Rahmen, EdgesTooShortForTheirCornersAreLeftOut) {
    Frame f;
    // 2 x 20 + 8 = 48: the top and bottom edges would be -8 and 0 wide; the sides still fit.
    for (int width : {40, 48}) {
        const auto pieces = f.Pieces(-1, QRect(0, 0, width, 300), RAHMEN_LAYOUT_ONE);
        EXPECT_EQ(Parts(pieces), (std::vector<int>{RAHMEN_TOP_LEFT, RAHMEN_TOP_RIGHT, RAHMEN_RIGHT, RAHMEN_BOTTOM_RIGHT,
                                                   RAHMEN_BOTTOM_LEFT, RAHMEN_LEFT}))
            << width;
        for (const auto& piece : pieces) EXPECT_GT(piece.dest.width(), 0);
    }
    // One pixel above the limit the top edge is back as the second piece, 49 - 48 = 1 wide.
    EXPECT_EQ(f.Pieces(-1, QRect(0, 0, 49, 300), RAHMEN_LAYOUT_ONE)[1].dest.width(), 1);
    // A board pane too low for its side edges keeps its corner.
    EXPECT_EQ(Parts(f.Pieces(0, QRect(0, 0, 300, 10), RAHMEN_LAYOUT_FOUR)),
              (std::vector<int>{RAHMEN_TOP_LEFT, RAHMEN_TOP}));
    // At 40 x 30 the side edges do not fit either (30 - 40 = -10), which leaves the four corners.
    // Drawing still counts as a success.
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    EXPECT_TRUE(DrawRahmenBorder(p, &f.data, -1, image.rect(), RAHMEN_LAYOUT_ONE));
}

TEST(Rahmen, DrawsTheFrameAroundTheViewAndReportsMissingParts) {
    Frame f;
    QImage image(200, 150, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        // The inner block ends the painter before the pixels are read and the image is filled
        // again.
        QPainter p(&image);
        EXPECT_TRUE(DrawRahmenBorder(p, &f.data, -1, image.rect(), RAHMEN_LAYOUT_FOUR));
    }
    EXPECT_EQ(image.pixelColor(5, 5), Frame::Colour(RAHMEN_TOP_LEFT));
    EXPECT_EQ(image.pixelColor(100, 2), Frame::Colour(RAHMEN_TOP));
    EXPECT_EQ(image.pixelColor(198, 75), Frame::Colour(RAHMEN_RIGHT));
    EXPECT_EQ(image.pixelColor(100, 146), Frame::Colour(RAHMEN_BOTTOM));
    EXPECT_EQ(image.pixelColor(100, 75), QColor(Qt::black));
    // The corner covers x 0 to 19 and the top edge starts at 24, so x = 22 stays unpainted.
    EXPECT_EQ(image.pixelColor(22, 2), QColor(Qt::black)) << "the gap after a corner";

    // Pane 1 of a split board leaves its inner (left) side bare.
    image.fill(Qt::black);
    {
        QPainter p(&image);
        EXPECT_TRUE(DrawRahmenBorder(p, &f.data, 1, image.rect(), RAHMEN_LAYOUT_SIDE_BY_SIDE));
    }
    EXPECT_EQ(image.pixelColor(1, 75), QColor(Qt::black));
    // Without a left corner the top edge starts at x = 0, so its colour already shows at x = 1.
    EXPECT_EQ(image.pixelColor(1, 2), Frame::Colour(RAHMEN_TOP));
    EXPECT_EQ(image.pixelColor(198, 75), Frame::Colour(RAHMEN_RIGHT));

    QPainter p(&image);
    // No frame at all is a success, unlike a frame with a part missing, which is reported as false
    // below.
    EXPECT_TRUE(DrawRahmenBorder(p, nullptr, -1, image.rect(), RAHMEN_LAYOUT_ONE));
    // This part is not among the eight pieces of a border, yet a frame without it is incomplete.
    f.data.parts[RAHMEN_ALL].reset();
    EXPECT_FALSE(IsRahmenComplete(f.data));
    image.fill(Qt::black);
    EXPECT_FALSE(DrawRahmenBorder(p, &f.data, -1, image.rect(), RAHMEN_LAYOUT_ONE));
    p.end();
    // The top left part is still there, but an incomplete frame is refused as a whole and leaves
    // the image untouched.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::black));
}

TEST(Rahmen, SelectingAFrame) {
    // SelectRahmen takes no application argument, yet its effect is read from this object, so the
    // object has to exist before the first call.
    CKorvanMorlaApp app(QString(), QStringLiteral("KmRahmenTest"));
    for (int i = 0; i < 4; ++i) app.AddFrame(std::make_unique<RAHMEN_DATA>());
    SelectRahmen(2);
    EXPECT_EQ(app.CurrentFrame(), app.Frames()[2].get());
    // With four frames the valid numbers are 0 to 3. One past the end is ignored and the earlier
    // choice stays.
    SelectRahmen(4);
    EXPECT_EQ(app.CurrentFrame(), app.Frames()[2].get());
    // -1 is not treated like the number out of range above: it clears the choice.
    SelectRahmen(-1);
    EXPECT_EQ(app.CurrentFrame(), nullptr);
    SelectRahmen(0);
    EXPECT_EQ(app.CurrentFrame(), app.Frames()[0].get());
}

}  // namespace
