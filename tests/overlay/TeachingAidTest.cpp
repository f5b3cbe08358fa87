/*
 * Drives the teaching aids (ruler, set squares, protractor, compass) through a drawing window that
 * is never shown, so the mouse handlers are called directly instead of through real input. A small
 * fixture creates the window, switches aids on and turns a drag into press, moves and release.
 * Knob and close button positions come out of painting, so a test has to draw an aid before asking
 * where they are. The checks read the aid's frame, angle and painted pixels, and the window's
 * object list, which tells whether a gesture produced ink.
 */
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "DrawObj.h"
#include "DrawStyle.h"
#include "DrawWnd.h"
#include "SkinString.h"
#include "TeachingAid.h"
#include "ZBSkinLoader.h"
#include "skinres/SkinFontAliases.h"

namespace {

struct Board {
    Board()
    {
        wnd.resize(1600, 1200);
        settings.style = &style;
        settings.toolKind = DRAW_FREEHAND;
        wnd.SetToolSettings(&settings, false);
    }
    TeachingAid* Show(int kind)
    {
        wnd.ToggleTeachingAid(kind);
        TeachingAid* aid = wnd.Aid(kind);
        // Left unfilled because its pixels are thrown away; only the positions that Draw leaves in
        // the aid matter.
        QImage img(wnd.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        aid->Draw(p);  // places the knob and close button
        return aid;
    }
    // The aid of that kind alone, painted on white.
    QImage Picture(TeachingAid* aid)
    {
        QImage img(wnd.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Without the fill, the darkness scan and the image
        // comparison in the tests would read garbage.
        img.fill(Qt::white);
        QPainter p(&img);
        aid->Draw(p);
        return img;
    }
    void Drag(QPoint from, QPoint to)
    {
        wnd.OnLButtonDown(0, from);
        // Multiplying before dividing makes the tenth move land exactly on the target. From 840 to
        // 890 the moves go 845, 850 and so on up to 890.
        for (int i = 1; i <= 10; ++i) wnd.OnMouseMove(0, from + (to - from) * i / 10);
        wnd.OnLButtonUp(0, to);
    }
    DrawStyle style;
    DrawToolSettings settings;
    // Declared last so that it is destroyed first, while the settings and style it was given
    // pointers to still exist.
    CDrawWnd wnd;
};

TEST(TeachingAid, InitialSizesAndLengthLimits)
{
    // The 30/60 square's width follows from its height: 220 / tan 30° = 381.05.
    const struct {
        int kind;
        float width, height, min, max;
    } cases[] = {
        {AID_RULER, 180, 50, 44, 1030},
        {AID_SET_SQUARE_45, 220, 220, 84, 390},
        {AID_SET_SQUARE_30_60, 381.05f, 220, 84, 390},
        {AID_PROTRACTOR, 680, 340, 34, 1020},
        {AID_COMPASS, 34, 200, 17, 1020},
    };
    for (const auto& c : cases) {
        Board b;
        TeachingAid* aid = b.Show(c.kind);
        EXPECT_NEAR(aid->Frame().width(), c.width, 0.1) << c.kind;
        EXPECT_NEAR(aid->Frame().height(), c.height, 0.1) << c.kind;
        EXPECT_NEAR(aid->Frame().center().x(), 800, 0.1) << c.kind;
        EXPECT_NEAR(aid->MinLength(), c.min, 0.01) << c.kind;
        EXPECT_NEAR(aid->MaxLength(), c.max, 0.01) << c.kind;
    }
}

TEST(TeachingAid, SetSquareLabelsItsLeftEdgeInVerticalLayout)
{
    for (int kind : {AID_SET_SQUARE_45, AID_SET_SQUARE_30_60}) {
        Board b;
        TeachingAid* aid = b.Show(kind);
        const QImage img = b.Picture(aid);
        // The "1" at the first centimetre down the left edge lies on its side: wider than high.
        const QRectF f = aid->Frame();
        // This is the frame's top plus 54, so the scan covers rows top + 46 to top + 66.
        const int y = int(f.top() + 20 + 10 * 3.4f);
        QRect box;
        for (int yy = y - 8; yy <= y + 12; ++yy)
            for (int x = int(f.left()) + 11; x <= int(f.left()) + 30; ++x)
                if (qGray(img.pixel(x, yy)) < 128) box |= QRect(x, yy, 1, 1);
        ASSERT_FALSE(box.isEmpty()) << kind;
        EXPECT_GT(box.width(), box.height() + 2) << kind << ": " << box.width() << "x" << box.height();
        // The scan starts one column before this bound, so ink at left + 11 fails the check
        // instead of going unseen.
        EXPECT_GE(box.left(), int(f.left()) + 12) << kind;
    }
}

// The scales' numbers are in one face in both skin languages, whatever the skin's default face.
TEST(TeachingAid, ScaleNumbersLookTheSameInBothSkinLanguages)
{
    ASSERT_TRUE(InstallSkinFontAliases());
    const auto draw = [](unsigned language, int kind) {
        ZBSkinLoader skin;
        // EXPECT, not ASSERT: a fatal assertion returns void, which a lambda returning an image
        // cannot do.
        EXPECT_TRUE(skin.Load(ZBSkinLoader::BuiltInResources(), language));
        SetSkinStringLoader(&skin);
        Board b;
        const QImage img = b.Picture(b.Show(kind));
        // The registered loader is local to this lambda, so it is unregistered before it goes out
        // of scope.
        SetSkinStringLoader(nullptr);
        return img;
    };
    for (int kind : {AID_RULER, AID_SET_SQUARE_45, AID_PROTRACTOR, AID_COMPASS}) {
        const QImage zh = draw(ZBSkinLoader::kChineseSkin, kind);
        const QImage en = draw(ZBSkinLoader::kEnglishSkin, kind);
        EXPECT_TRUE(zh == en) << kind;
    }
}

TEST(TeachingAid, LengthChangesStayWithinLimitsAndKeepShapes)
{
    Board b;
    TeachingAid* ruler = b.Show(AID_RULER);
    EXPECT_TRUE(ruler->SetLength(1030));
    EXPECT_FALSE(ruler->SetLength(1031));
    EXPECT_FALSE(ruler->SetLength(43));
    // The two refused calls left the last accepted length in place.
    EXPECT_NEAR(ruler->Frame().width(), 1030, 0.01);

    TeachingAid* square = b.Show(AID_SET_SQUARE_45);
    EXPECT_TRUE(square->SetLength(300));
    EXPECT_NEAR(square->Frame().height(), 300, 0.01);

    TeachingAid* square30 = b.Show(AID_SET_SQUARE_30_60);
    // Length here means the width: 500 gives a height of about 289, while 700 would give about
    // 404.
    EXPECT_TRUE(square30->SetLength(500));
    EXPECT_NEAR(square30->Frame().height() / square30->Frame().width(), std::tan(M_PI / 6), 1e-5);
    EXPECT_FALSE(square30->SetLength(700));  // its height would pass 390

    TeachingAid* protractor = b.Show(AID_PROTRACTOR);
    const float base = protractor->bottom;
    EXPECT_TRUE(protractor->SetLength(400));
    EXPECT_NEAR(protractor->Frame().height(), 200, 0.01);
    EXPECT_EQ(protractor->bottom, base);  // it grows upwards from its base
}

TEST(TeachingAid, KnobDragLengthensAndTurnsTheRuler)
{
    Board b;
    TeachingAid* ruler = b.Show(AID_RULER);
    const QPoint knob = ruler->KnobRect().center();
    const QPointF pivot = ruler->GetPivot();
    // Straight down from the pivot: 90 degrees further round, and longer by the extra distance.
    const QPoint below(int(pivot.x()), int(pivot.y() + 300));
    b.Drag(knob, below);
    EXPECT_EQ(ruler->Angle(), 90);
    // The knob sits short of the ruler's end, and the drag keeps that gap. If it starts 150 from
    // the pivot the gap is 30, so 300 becomes 330. Frame ignores the rotation, so its width is
    // still the length at 90 degrees.
    EXPECT_NEAR(ruler->Frame().width(), 300 + (180 - std::hypot(knob.x() - pivot.x(), knob.y() - pivot.y())), 1.5);
    // Beyond the limit the length stays and only the angle follows.
    const float before = float(ruler->Frame().width());
    b.Drag(ruler->KnobRect().center(), QPoint(int(pivot.x()) - 3000, int(pivot.y())));
    EXPECT_EQ(ruler->Frame().width(), before);
    // A drag onto the pivot itself has no angle and changes nothing of it.
    const int angle = ruler->Angle();
    ruler->BeginDrag();
    ruler->Drag(TeachingAid::HIT_KNOB, pivot.toPoint(), pivot.toPoint());
    EXPECT_EQ(ruler->Angle(), angle);
}

TEST(TeachingAid, BodyDragMovesAndCloseButtonRemoves)
{
    Board b;
    TeachingAid* ruler = b.Show(AID_RULER);
    const QRectF frame = ruler->Frame();
    b.Drag(frame.center().toPoint() + QPoint(40, 0), frame.center().toPoint() + QPoint(90, 30));
    EXPECT_EQ(ruler->Frame(), frame.translated(50, 30));
    EXPECT_TRUE(b.wnd.Objects().empty());  // the drag went to the aid, not to the pen
    QImage img(b.wnd.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    // The close button is placed by painting, so the moved ruler is drawn again before its
    // position is read.
    ruler->Draw(p);
    p.end();
    b.Drag(ruler->CloseRect().center(), ruler->CloseRect().center());
    EXPECT_EQ(b.wnd.Aid(AID_RULER), nullptr);
}

TEST(TeachingAid, LowerKindTakesThePressWhereAidsOverlap)
{
    Board b;
    b.Show(AID_PROTRACTOR);
    b.Show(AID_RULER);
    const QPoint centre(800, 600);
    // The hit test also sets the active aid, so it has to come before ActiveAid is read.
    ASSERT_TRUE(b.wnd.HitTestTeachingAids(centre.x(), centre.y()));
    EXPECT_EQ(b.wnd.ActiveAid()->Kind(), AID_RULER);
}

TEST(TeachingAid, CompassSweepSnapsToAFullCircleAndMakesAnArc)
{
    Board b;
    TeachingAid* compass = b.Show(AID_COMPASS);
    compass->SetLength(100);
    QImage img(b.wnd.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    // Redrawn after the length change so that the knob is placed for the new size before the hit
    // test.
    compass->Draw(p);
    p.end();
    const QPoint knob = compass->GetPivot().toPoint() + QPoint(12, 0);
    ASSERT_EQ(compass->HitTest(knob.x(), knob.y()), TeachingAid::HIT_COMPASS_KNOB);

    // A press and release without a sweep draws nothing.
    b.Drag(knob, knob);
    EXPECT_TRUE(b.wnd.Objects().empty());

    // Round clockwise past the start: the sweep snaps to 360.
    const QPointF pivot = compass->GetPivot();
    // With a whole y the rounded press point is exactly level with the pivot, so the sweep starts
    // at 0 degrees. Half a pixel off at a distance of 12 would already be about 2.4 degrees.
    ASSERT_EQ(pivot.y(), int(pivot.y()));
    b.wnd.OnLButtonDown(0, knob);
    // Steps of 10 degrees keep the direction of turning clear from move to move. Screen y grows
    // downwards, so rising angles run clockwise.
    for (int deg = 5; deg <= 365; deg += 10)
        b.wnd.OnMouseMove(0, (pivot + QPointF(std::cos(deg * M_PI / 180), std::sin(deg * M_PI / 180)) * 80).toPoint());
    EXPECT_EQ(compass->Angle(), 360);
    // Taken before the release, which ends the sweep and resets the compass.
    const RECT frame{int(compass->left), int(compass->top), int(compass->right), int(compass->bottom)};
    b.wnd.OnLButtonUp(0, knob);
    ASSERT_EQ(b.wnd.Objects().size(), 1u);
    CDrawObj* arc = b.wnd.Objects().front().get();
    EXPECT_EQ(arc->Kind(), DRAW_ARC);
    EXPECT_EQ(arc->ArcSweep(), 360);
    const int r = frame.right - frame.left;
    // A square of side 2r centred on the frame's bottom left corner. With left 800, right 900 and
    // bottom 700, r is 100 and the square runs from (700, 600) to (900, 800).
    EXPECT_EQ(arc->GetPixelRect(false), (RECT{2 * frame.left - frame.right, frame.bottom - r, frame.right, frame.bottom + r}));
    EXPECT_EQ(compass->Angle(), 0);
    // The direction is cleared as well, so the next sweep can go the other way.
    EXPECT_EQ(compass->SweepDirection(), 0);

    // Counter-clockwise sweeps are negative.
    b.wnd.OnLButtonDown(0, knob);
    for (int deg = -5; deg >= -95; deg -= 10)
        b.wnd.OnMouseMove(0, (pivot + QPointF(std::cos(deg * M_PI / 180), std::sin(deg * M_PI / 180)) * 80).toPoint());
    // The last move is at -95; the bounds leave room for points rounded to whole pixels.
    EXPECT_LT(compass->Angle(), -80);
    EXPECT_GT(compass->Angle(), -100);
}

}  // namespace
