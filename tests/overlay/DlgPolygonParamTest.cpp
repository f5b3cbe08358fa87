/*
 * Drives the polygon dialog through its edit field and OnOK or the Escape key, then reads back the
 * result code, the visibility and the side count. Two further tests cover the values a fresh
 * DrawStyle takes with and without a skin loader, and the size arithmetic of CRichEdit. The loader
 * is shared state set through SetSkinStringLoader, so the style test clears it before and after
 * use.
 */
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "DlgPolygonParam.h"
#include "DrawStyle.h"
#include "EditExEx.h"
#include "SkinString.h"
#include "ZBSkinLoader.h"

namespace {

class Dialog : public CDlgPolygonParam {
public:
    Dialog() : CDlgPolygonParam(nullptr) { show(); }
    int warnings = 0;

protected:
    // Counts the warning in place of the base class's handling, so OnOK runs through without
    // anyone answering it.
    void ShowRangeWarning() override { ++warnings; }
};

TEST(DlgPolygonParam, AcceptsThreeToOneHundred)
{
    const struct {
        const char* typed;
        bool accepted;
        int sides;
    } cases[] = {{"3", true, 3}, {"100", true, 100}, {"7", true, 7}, {"2", false, 3}, {"101", false, 3}, {"", false, 3}};
    for (const auto& c : cases) {
        // A new dialog for each case starts again at 3 sides, so a refused entry must leave
        // exactly 3.
        Dialog dlg;
        ASSERT_NE(dlg.Edit(), nullptr);
        EXPECT_EQ(dlg.Edit()->text(), "3");
        dlg.Edit()->setText(c.typed);
        dlg.OnOK();
        EXPECT_EQ(dlg.result(), c.accepted ? 1 : 0) << c.typed;
        EXPECT_EQ(dlg.isVisible(), !c.accepted) << c.typed;
        EXPECT_EQ(dlg.warnings, c.accepted ? 0 : 1) << c.typed;
        EXPECT_EQ(dlg.Sides(), c.sides) << c.typed;
    }
}

TEST(DlgPolygonParam, RefusedValueIsNotKeptAfterEscape)
{
    Dialog dlg;
    dlg.Edit()->setText("2");
    dlg.OnOK();
    QTest::keyClick(dlg.Edit(), Qt::Key_Escape);
    // Escape ends with 2, which differs from 1 for an accepted value and 0 for a dialog still
    // open.
    EXPECT_EQ(dlg.result(), 2);
    EXPECT_EQ(dlg.Sides(), 3);
    // Only digits can be typed.
    Dialog typed;
    typed.Edit()->clear();
    QTest::keyClicks(typed.Edit(), "1a2");
    EXPECT_EQ(typed.Edit()->text(), "12");
}

TEST(DrawStyle, DefaultsAndTheSkinFace)
{
    // An earlier loader would supply a face name and spoil the check for an empty one.
    SetSkinStringLoader(nullptr);
    DrawStyle bare;
    EXPECT_EQ(bare.width, 5);
    EXPECT_EQ(bare.penColor, 0xFCA200u);
    EXPECT_EQ(bare.alpha, 255);
    EXPECT_EQ(bare.polygonSides, 3);
    EXPECT_EQ(bare.fontPointSize, 26);
    EXPECT_EQ(bare.font.weight, 700);
    EXPECT_EQ(bare.font.charSet, 1);
    EXPECT_LT(bare.font.height, 0);
    EXPECT_TRUE(bare.font.faceName.isEmpty());  // no skin, no face

    ZBSkinLoader loader;
    ASSERT_TRUE(loader.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin));
    SetSkinStringLoader(&loader);
    DrawStyle skinned;
    EXPECT_EQ(skinned.font.faceName, loader.GetString("font_default"));
    EXPECT_FALSE(loader.GetString("str_polygon_sides").isEmpty());
    // The loader is a local object, so the global pointer must be cleared before it goes out of
    // scope.
    SetSkinStringLoader(nullptr);
}

TEST(RichEdit, EditorGrowsWithItsText)
{
    const QSize step(12, 30);
    // Never narrower than ten character steps, then 40 px beyond the text and two steps.
    EXPECT_EQ(CRichEdit::FitSize(step, QSize(0, 0), false), QSize(120, 120));
    // Width is 300 + 40 + 2 * 12 = 364 and height is 25 + 40 + 2 * 30 = 125.
    EXPECT_EQ(CRichEdit::FitSize(step, QSize(300, 25), false), QSize(364, 125));
    // Vertical editors swap the roles of the two sides.
    EXPECT_EQ(CRichEdit::FitSize(step, QSize(0, 0), true), QSize(100, 300));
    EXPECT_EQ(CRichEdit::FitSize(step, QSize(400, 25), true), QSize(125, 464));
}

}  // namespace
