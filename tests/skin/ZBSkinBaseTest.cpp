/*
 * Covers the parts shared by skinned controls: choosing a skin entry, placing and drawing its
 * parts and anchors, and attaching a windowless element to its host. PanelLikeSkin supplies the
 * class string that LoadSkin matches, so a skin is loaded by name first and then drawn into a
 * QImage whose pixels are compared with the atlas colours. Geometry is also checked on its own
 * through TileSpans, PlaceParts and PlaceAnchor, which separates a wrong rectangle from a wrong
 * picture.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "SkinWindowFixture.h"
#include "ZBSkinBase.h"

using skinwin_test::SkinFixture;

namespace {

QColor At(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

// LoadSkin compares classString with an entry's Class attribute, so it must be set before loading;
// the constructor does that.
class PanelLikeSkin : public ZBSkinBase {
public:
    PanelLikeSkin() { classString = QStringLiteral("ZBPanel"); }
};

}  // namespace

TEST(ZBSkinBase, SkinSelectionByNameAndClass)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QStringLiteral(R"(
<WindowSkin><Skin Name="other" Class="ZBPanel"/><Skin Name="second" Class="ZBToolBar"/></WindowSkin>
<WindowSkin>
  <Skin Name="second" Class="zbpanel"><Border Color="1,2,3" Left="2"/></Skin>
  <Skin Name="noclass" Class=""/>
  <Skin Name="broken" Class="ZBPanel"><Border Color="1,2,3" Left="2"/><Image Name="[missing]"/></Skin>
</WindowSkin>)")));

    struct Case {
        const char* name;
        bool loads;
    } cases[] = {
        {"second", true},    // only the second WindowSkin holds it for this class; Class case ignored
        {"SECOND", true},    // names match without case
        {"noclass", false},  // an empty Class never matches
        {"broken", false},   // a failing child fails the whole entry, earlier children included
        {"", false},
        {"absent", false},
    };
    for (const Case& c : cases) {
        PanelLikeSkin skin;
        // For "second", the first WindowSkin has the right name but the class ZBToolBar, so the
        // search has to go on to the next WindowSkin.
        EXPECT_EQ(skin.LoadSkin(&fx.loader, QString::fromLatin1(c.name)), c.loads) << c.name;
        EXPECT_EQ(skin.IsLoaded(), c.loads) << c.name;
        if (c.loads) {
            EXPECT_EQ(skin.loader, &fx.loader) << "the loader is set again after the failed first attempt";
            EXPECT_EQ(skin.borderLeft, 2);
        } else {
            EXPECT_EQ(skin.borderColor, kNoColor) << c.name << ": a failed load leaves the skin reset";
            // ... with its loader set, except where no loader was taken at all (no name).
            EXPECT_EQ(skin.loader, *c.name ? &fx.loader : nullptr) << c.name;
        }
    }
    PanelLikeSkin skin;
    // Without a loader the load fails, even for a name that exists.
    EXPECT_FALSE(skin.LoadSkin(nullptr, QStringLiteral("second")));
}

TEST(ZBSkinBase, DocumentWithoutWindowSkinsLoadsAnEmptySkin)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString()));
    PanelLikeSkin skin;
    // With no WindowSkin at all, any name succeeds with an empty skin. Once the document has one,
    // an absent name is a failure, as in the test above.
    EXPECT_TRUE(skin.LoadSkin(&fx.loader, QStringLiteral("panel")));
    EXPECT_TRUE(skin.IsLoaded());
    EXPECT_EQ(skin.skinName, QStringLiteral("panel"));
    EXPECT_EQ(skin.loader, &fx.loader);
    EXPECT_EQ(skin.borderColor, kNoColor) << "nothing read: the skin stays reset";
}

TEST(ZBSkinBase, TiledSpansCutTheLastCopy)
{
    // The arguments are start, end and tile size; each span holds a start and a length. The third
    // copy gets 25 - 20 = 5.
    EXPECT_EQ(TileSpans(0, 25, 10), (std::vector<ZBSpan>{{0, 10}, {10, 10}, {20, 5}}));
    EXPECT_EQ(TileSpans(5, 15, 10), (std::vector<ZBSpan>{{5, 10}}));
    EXPECT_TRUE(TileSpans(3, 3, 10).empty());
    // A tile size of 0 would never advance, and yields no spans.
    EXPECT_TRUE(TileSpans(0, 10, 0).empty());
}

TEST(ZBSkinBase, NineSliceDrawsTiledTopAndStretchedMiddle)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QStringLiteral(R"(<WindowSkin><Skin Name="p" Class="ZBPanel"><Image Name="[atlas]"/>
      <Parts><Part Name="TopLeft" Rect="0,0,10,10"/><Part Name="Top" Rect="10,0,10,10" Mode="Tile"/>
             <Part Name="Middle" Rect="20,0,10,10"/></Parts></Skin></WindowSkin>)")));
    PanelLikeSkin skin;
    ASSERT_TRUE(skin.LoadSkin(&fx.loader, QStringLiteral("p")));

    // Geometry: Top runs from TopLeft's right edge to the right; Middle below it to the bottom.
    const RECT rc{0, 0, 35, 30};
    // PlaceParts returns one entry for each tiled copy, so a single part name can occur several
    // times.
    const auto placed = PlaceParts(skin.parts, rc, 0);
    std::vector<RECT> tops;
    RECT middle{};
    for (const auto& p : placed) {
        if (p.name == QLatin1String("Top"))
            tops.push_back(p.dst);
        if (p.name == QLatin1String("Middle"))
            middle = p.dst;
    }
    // Without a TopRight part, Top runs from 10 to the right edge at 35: 25 pixels, or three
    // copies of a 10-pixel tile.
    ASSERT_EQ(tops.size(), 3u);
    EXPECT_EQ(tops[0], (RECT{10, 0, 20, 10}));
    EXPECT_EQ(tops[2], (RECT{30, 0, 35, 10}));
    EXPECT_EQ(middle, (RECT{10, 10, 35, 30}));

    // Pixels: the 25-pixel span holds 10 + 10 + 5 columns of the ramp.
    QImage img(35, 30, QImage::Format_ARGB32);
    img.fill(Qt::black);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&img);
        ASSERT_TRUE(skin.DrawParts(p, &skin.parts, &rc, 0));
    }
    EXPECT_EQ(At(img, 2, 2), QColor(255, 0, 0));
    for (int x = 10; x < 35; ++x)
        EXPECT_EQ(At(img, x, 5).green(), 10 + 20 * ((x - 10) % 10)) << "column " << x;
    EXPECT_EQ(At(img, 20, 20), QColor(0, 0, 255));
    EXPECT_EQ(At(img, 5, 20), QColor(Qt::black)) << "no Left part: the left column stays empty";
}

TEST(ZBSkinBase, AnchorWalkStopsAtCountPlusSeven)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QStringLiteral(R"(<WindowSkin><Skin Name="p" Class="ZBPanel"><Image Name="[atlas]"/>
      <Anchors><Anchor Name="a" Rect="0,0,8,8" Normal="0,20,8,8"/><Anchor Name="b" Rect="10,0,8,8" Normal="0,20,8,8"/>
               <Anchor Name="c" ID="20" Rect="20,0,8,8" Normal="0,20,8,8"/></Anchors></Skin></WindowSkin>)")));
    PanelLikeSkin skin;
    ASSERT_TRUE(skin.LoadSkin(&fx.loader, QStringLiteral("p")));
    // The anchor was loaded, so its missing pixels below come from the drawing walk and not from
    // the parser.
    ASSERT_NE(skin.Anchor(20), nullptr);
    QImage img(30, 8, QImage::Format_ARGB32);
    img.fill(Qt::black);
    const RECT owner{0, 0, 30, 8};
    {
        QPainter p(&img);
        ASSERT_TRUE(skin.DrawAnchors(p, &owner));
    }
    // Anchors without an ID are numbered from 7. With three anchors the walk ends at 3 + 7 = 10,
    // which still takes in a and b.
    EXPECT_EQ(At(img, 4, 4), QColor(255, 255, 0));
    EXPECT_EQ(At(img, 14, 4), QColor(255, 255, 0));
    EXPECT_EQ(At(img, 24, 4), QColor(Qt::black)) << "id 20 lies beyond 3 + 7";
}

TEST(ZBSkinBase, DrawStateChoosesPartsAndAnchorLooks)
{
    ZBPartTable parts;
    // Empty parts are enough, since PickPart chooses by table key and state.
    for (const char* n : {"Top", "TopHot", "TopDown"})
        parts[QString::fromLatin1(n)] = std::make_unique<_ZB_PART>();
    QString used;
    struct Case {
        unsigned state;
        const char* part;
        QColor anchor;
    } cases[] = {
        {0, "Top", QColor(255, 255, 0)},
        {ZB_DRAW_DEFAULT, "TopHot", QColor(255, 255, 0)},  // Hot parts, Normal anchor look
        {ZB_DRAW_HOT, "TopHot", QColor(0, 255, 255)},
        {ZB_DRAW_CHECKED, "TopDown", QColor(255, 0, 255)},  // Down in both
        {ZB_DRAW_DISABLED, "Top", QColor(128, 128, 128)},   // no TopDisable entry
    };
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QStringLiteral(R"(<WindowSkin><Skin Name="p" Class="ZBPanel"><Image Name="[atlas]"/>
      <Anchors><Anchor Name="a" Rect="0,0,8,8" Normal="0,20,8,8" Hover="10,20,8,8" Down="20,20,8,8" Disable="30,20,8,8"/>
      </Anchors></Skin></WindowSkin>)")));
    PanelLikeSkin skin;
    ASSERT_TRUE(skin.LoadSkin(&fx.loader, QStringLiteral("p")));
    for (const Case& c : cases) {
        // used receives the key actually taken. When the state's own key is missing, as with
        // TopDisable, the plain name is the fallback.
        ASSERT_NE(PickPart(parts, QStringLiteral("Top"), c.state, &used), nullptr);
        EXPECT_EQ(used, QLatin1String(c.part)) << c.state;
        QImage img(8, 8, QImage::Format_ARGB32);
        img.fill(Qt::black);
        const RECT owner{0, 0, 8, 8};
        {
            QPainter p(&img);
            // 7 is the id given to the first anchor without an ID attribute.
            skin.DrawAnchor(p, skin.Anchor(7), &owner, c.state, nullptr, kNoColor, 1, 1);
        }
        EXPECT_EQ(At(img, 4, 4), c.anchor) << c.state;
    }
}

TEST(ZBSkinBase, AnchorPlacementTable)
{
    const RECT p{100, 0, 200, 40};
    const RECT s{0, 0, 20, 10};
    struct Case {
        int align, textAlign;
        bool text;
        unsigned style;
        // Left edge of the picture.
        int ix;
        int textLeft, textRight;
    } cases[] = {
        {1, 1, true, 0, 100, 130, 168},                // picture left, text after it + 10
        {2, 2, true, 0, 140, 100, 200},                // centred picture, text over the whole anchor
        {2, 1, true, 0, 163, 125, 163},                // text first, picture follows it
        {2, 4, true, 0, 125, 145, 183},
        {4, 4, true, 0, 150, 170, 208},
        {4, 1, true, 0, 180, 100, 200},
        {1, 1, true, ZB_ANCHOR_STYLE_RADIO, 100, 124, 162},
        {2, 4, false, 0, 140, 100, 200},               // no text: centred picture
        {4, 4, false, 0, 180, 100, 200},
    };
    for (const Case& c : cases) {
        // The anchor spans 100 to 200, the picture is 20 wide and the text 30; 1, 2 and 4 stand
        // for left, centre and right. Picture and text side by side take 50, so a centred pair
        // starts at 100 + (100 - 50) / 2 = 125 and a right-aligned one at 150. A text box beside
        // the picture is 38 wide, 8 more than the text, and may pass the anchor's edge, as 208
        // does. A radio anchor leaves a gap of 4 instead of 10 after a left-aligned picture.
        const ZBAnchorPlacement a = PlaceAnchor(p, s, 30, c.text, c.style, c.align, c.textAlign);
        EXPECT_EQ(a.ix, c.ix) << c.align << "/" << c.textAlign;
        // Vertically the picture is centred in every case: (40 - 10) / 2 = 15.
        EXPECT_EQ(a.iy, 15);
        EXPECT_EQ(a.text.left, c.textLeft) << c.align << "/" << c.textAlign;
        EXPECT_EQ(a.text.right, c.textRight) << c.align << "/" << c.textAlign;
    }
}

TEST(ZBDirectUIBase, AttachNeedsAHostAndRepaintsReachIt)
{
    class Part : public ZBDirectUIBase {};
    Part part;
    const RECT rc{1, 2, 30, 40};
    // With a null host Attach refuses before it stores anything, so the id stays 0 and the
    // rectangle stays empty.
    EXPECT_FALSE(part.Attach(QStringLiteral("x"), &rc, nullptr, 5));
    EXPECT_EQ(part.ctrlId, 0u);
    EXPECT_TRUE(part.ownerRect.IsEmpty());

    platform::WPARAM_T w;
    platform::LPARAM_T l;
    // A rectangle travels in the two parameters of one window message, so packing and unpacking
    // must give back all four edges.
    PackSkinRect(&rc, &w, &l);
    EXPECT_EQ(UnpackSkinRect(w, l), rc);
}
