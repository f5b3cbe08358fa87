// The polygon dialog on the X server, with no window manager to hand it the keyboard: what the
// teacher types goes into its number field, and OK draws a polygon of that many corners.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "../../support/XScreen.h"
#include "DlgPolygonParam.h"
#include "DrawObj.h"
#include "DrawStyle.h"
#include "DrawWnd.h"
#include "SkinString.h"
#include "ZBButton.h"
#include "ZBSkinLoader.h"
#include "platform/qt/WindowNotify.h"

namespace {

void Keys(const char* key)
{
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)});
}

TEST(DlgPolygonParamScreen, TypedSidesDrawThatManyCorners)
{
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    ZBSkinLoader loader;
    ASSERT_TRUE(loader.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin));
    SetSkinStringLoader(&loader);

    // The main window has the keyboard when the dialog opens.
    QWidget main;
    main.setWindowFlags(Qt::FramelessWindowHint);
    main.setGeometry(0, 0, 800, 600);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));

    DrawStyle style;
    QRect dialogRect, labelRect, editRect;
    QString typed;
    bool activated = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = dynamic_cast<CDlgPolygonParam*>(QApplication::activeModalWidget());
        if (!dlg) return;
        // Whatever goes wrong, the dialog does not stay open for ever.
        QTimer::singleShot(15000, dlg, [dlg] { dlg->reject(); });
        if (!QTest::qWaitForWindowExposed(dlg)) return;
        // The dialog's own keyboard: no window manager gives it.
        activated = QTest::qWaitFor([dlg] { return dlg->isActiveWindow(); }, 5000);
        dialogRect = dlg->geometry();
        for (QLabel* label : dlg->findChildren<QLabel*>())
            if (platform::ControlId(label) == CDlgPolygonParam::IDC_LABEL && label->isVisible()) labelRect = label->geometry();
        if (dlg->Edit()->isVisible()) editRect = dlg->Edit()->geometry();
        Keys("5");
        if (!QTest::qWaitFor([dlg] { return dlg->Edit()->text() == QLatin1String("5"); }, 5000)) return;
        typed = dlg->Edit()->text();
        const QPoint ok = dlg->findChild<ZBButton*>()->geometry().center() + dlg->geometry().topLeft();
        x.MovePointer(ok.x(), ok.y());
        x.Button(1, true);
        x.Button(1, false);
    });
    style.polygonSides = AskPolygonSides(&loader, &main, 3);
    EXPECT_TRUE(activated);
    EXPECT_EQ(typed, "5");
    EXPECT_EQ(style.polygonSides, 5);
    // The label and the field show, with no caption over them: in the top third of a 101 px high dialog.
    EXPECT_EQ(dialogRect.height(), 101);
    EXPECT_FALSE(labelRect.isEmpty());
    EXPECT_FALSE(editRect.isEmpty());
    EXPECT_LT(labelRect.top(), 30);
    EXPECT_LT(editRect.top(), 30);

    // The polygon tool with that style draws five corners.
    CDrawWnd overlay;
    overlay.resize(400, 300);
    DrawToolSettings settings;
    settings.style = &style;
    settings.toolKind = DRAW_POLYGON;
    overlay.SetToolSettings(&settings, false);
    overlay.OnLButtonDown(0, {100, 100});
    overlay.OnMouseMove(0, {200, 200});
    overlay.OnLButtonUp(0, {200, 200});
    ASSERT_EQ(overlay.Objects().size(), 1u);
    const CDrawObj* polygon = overlay.Objects().front().get();
    EXPECT_EQ(polygon->PolygonSides(), 5);
    const QPolygonF outline = drawgeom::RegularPolygon(polygon->PolygonSides(), polygon->GetPixelRect(true), QPointF(150, 150));
    EXPECT_EQ(outline.size(), 6);  // closed: five corners and the first again
    SetSkinStringLoader(nullptr);
}

}  // namespace
