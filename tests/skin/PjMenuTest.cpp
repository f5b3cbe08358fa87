// The owner-drawn menu: the pixels of each item state and the rows' sizes and ownership.
#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include <gtest/gtest.h>

#include <vector>

#include "PjMenu.h"

namespace {

constexpr QRgb kBack = 0xFFF0F0F0, kSelect = 0xFF069900, kText = 0xFF000000, kSelText = 0xFFFFFFFF;
constexpr QRgb kGray = 0xFF808080, kLight = 0xFFFFFFFE, kShadow = 0xFF404040;

// A menu with colours of its own, so every pixel tells which part drew it.
struct TestMenu : CPjMenu {
    TestMenu() {
        m_clrBack = QColor::fromRgb(kBack);
        m_clrSelect = QColor::fromRgb(kSelect);
        m_clrText = QColor::fromRgb(kText);
        m_clrSelectText = QColor::fromRgb(kSelText);
        m_clrGrayText = QColor::fromRgb(kGray);
        m_clrLight = QColor::fromRgb(kLight);
        m_clrShadow = QColor::fromRgb(kShadow);
        m_font.setPixelSize(14);
    }
    void InitOption(QStyleOptionMenuItem* opt, const QAction* a) const { initStyleOption(opt, a); }
    QImage Draw(const CPjMenuItem& item, unsigned state, int width = 200) {
        QImage img(width, 24, QImage::Format_ARGB32);
        img.fill(Qt::magenta);
        QPainter p(&img);
        DrawItem(p, img.rect(), item, state);
        return img;
    }
};

int Count(const QImage& img, QRgb colour, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += img.pixel(x, y) == colour;
    return n;
}

std::vector<QAction*> Items(const QMenu* menu) {
    const QList<QAction*> actions = menu->actions();
    return {actions.begin(), actions.end()};
}

}  // namespace

TEST(PjMenu, ItemColoursPerState) {
    TestMenu menu;
    const CPjMenuText item(1, QStringLiteral("Menu item"));
    const QRect text(26, 0, 150, 24), square(0, 0, 24, 24);
    const struct { unsigned state; QRgb back, ink; bool shadow; } table[] = {
        {0, kBack, kText, false},
        {PJMENU_DRAW_SELECTED, kSelect, kSelText, false},
        {PJMENU_DRAW_GRAYED, kBack, kGray, true},
        {PJMENU_DRAW_SELECTED | PJMENU_DRAW_GRAYED, kSelect, kGray, false},
    };
    for (const auto& t : table) {
        const QImage img = menu.Draw(item, t.state);
        EXPECT_EQ(img.pixel(199, 0), t.back) << t.state;
        EXPECT_GT(Count(img, t.ink, text), 10) << t.state;
        // The light shadow of grey text only shows on an unselected row.
        EXPECT_EQ(Count(img, kSelText, text) > 10, t.shadow || t.ink == kSelText) << t.state;
        EXPECT_EQ(Count(img, t.back, square), 24 * 24) << t.state;  // no check, no icon
    }
}

TEST(PjMenu, CheckedItemShowsASunkenSquareWithTheMark) {
    TestMenu menu;
    const CPjMenuText item(1, QStringLiteral("Checked"));
    for (unsigned selected : {0u, unsigned(PJMENU_DRAW_SELECTED)}) {
        const QImage img = menu.Draw(item, PJMENU_DRAW_CHECKED | selected);
        // Sunken: dark along the top and left, light along the bottom and right.
        EXPECT_EQ(img.pixel(10, 0), kShadow) << selected;
        EXPECT_EQ(img.pixel(0, 10), kShadow) << selected;
        EXPECT_EQ(img.pixel(10, 23), kLight) << selected;
        EXPECT_EQ(img.pixel(23, 10), kLight) << selected;
        // The mark: three one-pixel strokes in the 8 x 8 box centred in the inner square.
        const int x = 2 + (20 - 8) / 2, y = 2 + (20 - 8) / 2;
        for (const QPoint& p : {QPoint(x, y + 3), QPoint(x + 2, y + 5), QPoint(x + 2, y + 7), QPoint(x + 7, y)})
            EXPECT_EQ(img.pixel(p), 0xFF000000) << selected << " " << p.x() << "," << p.y();
        EXPECT_EQ(Count(img, 0xFF000000, QRect(0, 0, 24, 24)), 3 * (2 + 5 + 1)) << selected;
        EXPECT_EQ(img.pixel(12, 2), selected ? kBack : kLight) << selected;
    }
    // Under the selection an unchecked item with an icon gets a raised square.
    QPixmap icon(16, 16);
    icon.fill(Qt::blue);
    const QImage raised = menu.Draw(CPjMenuText(2, QStringLiteral("Icon"), QIcon(icon)), PJMENU_DRAW_SELECTED);
    EXPECT_EQ(raised.pixel(10, 0), kLight);
    EXPECT_EQ(raised.pixel(10, 23), kShadow);
    EXPECT_EQ(raised.pixel(12, 12), QColor(Qt::blue).rgb());
}

TEST(PjMenu, TextAfterATabIsRightAligned) {
    TestMenu menu;
    const int width = 300;
    const QRect leftHalf(26, 0, 100, 24), rightEnd(180, 0, width - 20 - 180, 24);
    const QImage both = menu.Draw(CPjMenuText(1, QStringLiteral("Left\tRight")), 0, width);
    EXPECT_GT(Count(both, kText, leftHalf), 10);
    EXPECT_GT(Count(both, kText, rightEnd), 10);
    // The right part ends before the last icon-size column of the row.
    EXPECT_EQ(Count(both, kText, QRect(width - 20, 0, 20, 24)), 0);
    const QImage leading = menu.Draw(CPjMenuText(1, QStringLiteral("\tRight")), 0, width);
    EXPECT_EQ(Count(leading, kText, leading.rect()), 0);
}

TEST(PjMenu, RowsAreMeasuredFromTheRecordsAndDieWithTheMenu) {
    auto* menu = new TestMenu;
    QAction* a = menu->AppendItem(0, std::make_unique<CPjMenuText>(5, QStringLiteral("Short")));
    menu->AppendSeparator();
    CPjMenu* sub = menu->AppendPopup(std::make_unique<CPjMenuText>(6, QStringLiteral("More")));
    sub->AppendItem(PJMENU_GRAYED, std::make_unique<CPjMenuText>(7, QStringLiteral("Inner")));
    QPointer<QMenu> subGuard(sub);
    menu->ensurePolished();
    menu->adjustSize();
    EXPECT_EQ(menu->actionGeometry(a).height(), 24);
    EXPECT_EQ(menu->actionGeometry(Items(menu)[1]).height(), 7);
    EXPECT_GE(menu->actionGeometry(a).width(), 40 + 12 + QFontMetrics(menu->m_font).horizontalAdvance(QStringLiteral("Short")));
    EXPECT_EQ(menu->CommandId(a), 5u);
    EXPECT_EQ(menu->CommandId(Items(menu)[1]), 0u);
    EXPECT_EQ(sub->CommandId(Items(sub)[0]), 7u);
    EXPECT_FALSE(Items(sub)[0]->isEnabled());
    delete menu;
    EXPECT_TRUE(subGuard.isNull());
}

// Actions added without a record are the base style's: sized by it and not deleted with the menu.
TEST(PjMenu, ForeignActionsAndSubmenusAreNotTheMenus) {
    QPointer<QMenu> foreign = new QMenu(QStringLiteral("Other"));
    QPointer<CPjMenu> own;
    QAction* plain = nullptr;
    QAction* ours = nullptr;
    {
        TestMenu menu;
        ours = menu.AppendItem(0, std::make_unique<CPjMenuText>(5, QStringLiteral("Ours")));
        plain = menu.addAction(QStringLiteral("Ours"));
        menu.addMenu(foreign);
        own = menu.AppendPopup(std::make_unique<CPjMenuText>(6, QStringLiteral("More")));
        EXPECT_EQ(menu.Item(plain), nullptr);
        EXPECT_EQ(menu.CommandId(plain), 0u);
        // Sized as the style sizes it: ours by its record, the foreign one by the base style.
        const auto size = [&](QAction* a) {
            QStyleOptionMenuItem opt;
            menu.InitOption(&opt, a);
            return menu.style()->sizeFromContents(QStyle::CT_MenuItem, &opt, QSize(50, 20), &menu);
        };
        QStyleOptionMenuItem plainOpt;
        menu.InitOption(&plainOpt, plain);
        const QSize base = QApplication::style()->sizeFromContents(QStyle::CT_MenuItem, &plainOpt, QSize(50, 20), &menu);
        const QSize measured = menu.MeasureItem(CPjMenuText(0, QStringLiteral("Ours")));
        ASSERT_NE(base, measured);
        EXPECT_EQ(size(ours), measured);
        EXPECT_EQ(size(plain), base);
    }
    EXPECT_TRUE(own.isNull()) << "our own submenu goes with the menu";
    EXPECT_FALSE(foreign.isNull()) << "a menu it does not own stays";
    delete foreign;
}
