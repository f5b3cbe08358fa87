/*
 * Builds popup menus from item records and paints them itself. Appending stores a record in
 * m_items under its QAction, and that map is what sizing, painting and command lookup share. For
 * sizing, initStyleOption passes the action on to a private style, which finds the record and asks
 * MeasureItem. For painting, paintEvent turns an action's state into bits and hands them with the
 * record to the virtual Draw methods. Actions without a record go to the base style in both cases.
 */
#include "PjMenu.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace {

constexpr int kSeparatorHeight = 7;  // half a check box

// Sizes the items from their records; the menu paints them itself.
class CPjMenuStyle : public QProxyStyle {
public:
    // The option carries the action as its style object only when the menu has a record for it, so
    // a foreign action, another widget or another contents type ends in the base style's size.
    // CPjMenu declares no Q_OBJECT, hence the dynamic_cast.
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        const auto* menu = dynamic_cast<const CPjMenu*>(widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        const CPjMenuItem* record =
            menu && item && type == CT_MenuItem ? menu->Item(qobject_cast<const QAction*>(item->styleObject)) : nullptr;
        if (!record) return QProxyStyle::sizeFromContents(type, option, size, widget);
        return menu->MeasureItem(*record);
    }
    // One pixel of panel width keeps the items clear of the outline that paintEvent draws; with
    // zero margins the selection fill reaches that outline.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
        case PM_MenuPanelWidth: return 1;
        case PM_MenuHMargin:
        case PM_MenuVMargin:
        case PM_MenuDesktopFrameWidth: return 0;
        default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

}  // namespace

CPjMenuText::CPjMenuText(unsigned commandId, const QString& itemText, const QIcon& itemIcon) {
    id = commandId;
    text = itemText;
    icon = itemIcon;
}

// The colours are copied from the palette here, so a later palette change does not reach a living
// menu. A submenu starts from the same defaults, not from its parent's colours: a changed
// m_clrSelect has to be set on it too.
CPjMenu::CPjMenu(QWidget* parent) : QMenu(parent), m_style(std::make_unique<CPjMenuStyle>()) {
    m_font = QApplication::font("QMenu");
    const QPalette pal = QApplication::palette("QMenu");
    m_clrBack = pal.color(QPalette::Active, QPalette::Window);
    m_clrSelect = pal.color(QPalette::Active, QPalette::Highlight);
    m_clrText = pal.color(QPalette::Active, QPalette::WindowText);
    m_clrSelectText = pal.color(QPalette::Active, QPalette::HighlightedText);
    m_clrGrayText = pal.color(QPalette::Disabled, QPalette::WindowText);
    m_clrLight = pal.color(QPalette::Active, QPalette::Light);
    m_clrShadow = pal.color(QPalette::Active, QPalette::Dark);
    // setStyle takes no ownership; m_style keeps the style alive.
    setStyle(m_style.get());
    setFont(m_font);
}

CPjMenu::~CPjMenu() {
    // The submenus go first: the style they share with nothing else dies with this object. Only
    // our own kind is ours to delete.
    for (QAction* a : actions())
        if (auto* sub = dynamic_cast<CPjMenu*>(a->menu())) delete sub;
    // m_style is destroyed before the QMenu base, which must not be left pointing at it.
    setStyle(nullptr);
}

void CPjMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    if (Item(action)) option->styleObject = const_cast<QAction*>(action);
}

// A null record adds nothing and returns null. Flags combine: 0x1008 gives a checked default item.
QAction* CPjMenu::AppendItem(unsigned flags, std::unique_ptr<CPjMenuItem> item) {
    if (!item) return nullptr;
    QAction* a = addAction(item->text);
    a->setData(item->id);
    a->setEnabled(!(flags & PJMENU_GRAYED));
    if (flags & PJMENU_CHECKED) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    if (flags & PJMENU_DEFAULT) setDefaultAction(a);
    m_items[a] = std::move(item);
    return a;
}

void CPjMenu::AppendSeparator() {
    QAction* a = addSeparator();
    m_items[a] = std::make_unique<CPjMenuSeparator>();
}

// The submenu's own menuAction serves as the item, so its record sits in this menu's map, while
// the submenu keeps the records of its own entries.
CPjMenu* CPjMenu::AppendPopup(std::unique_ptr<CPjMenuItem> item) {
    if (!item) return nullptr;
    auto* sub = new CPjMenu(this);
    QAction* a = sub->menuAction();
    a->setText(item->text);
    a->setData(item->id);
    addAction(a);
    m_items[a] = std::move(item);
    return sub;
}

const CPjMenuItem* CPjMenu::Item(const QAction* action) const {
    const auto it = m_items.find(action);
    return it == m_items.end() ? nullptr : it->second.get();
}

// Null is accepted, so the result of exec() can be passed straight in: a dismissed menu gives 0.
unsigned CPjMenu::CommandId(const QAction* action) const {
    const CPjMenuItem* item = Item(action);
    return item && !item->separator ? item->id : 0;
}

// Measures in bold, so that the default item fits as well, and with the tab as a space, so that
// both parts count. With size 20 and a text 100 wide and 16 high: 2 * 20 + 100 + 12 = 152 wide,
// max(24, 16) = 24 high.
QSize CPjMenu::MeasureItem(const CPjMenuItem& item) const {
    if (item.separator) return QSize(1, kSeparatorHeight);
    QFont bold = m_font;
    bold.setWeight(QFont::Bold);
    const QSize text = QFontMetrics(bold).size(Qt::TextSingleLine, QString(item.text).replace(QLatin1Char('\t'), QLatin1Char(' ')));
    return QSize(2 * item.size + text.width() + 12, std::max(item.size + 4, text.height()));
}

void CPjMenu::DrawItem(QPainter& dc, const QRect& r, const CPjMenuItem& item, unsigned state) {
    const bool selected = state & PJMENU_DRAW_SELECTED, grayed = state & PJMENU_DRAW_GRAYED;
    const bool checked = state & PJMENU_DRAW_CHECKED, isDefault = state & PJMENU_DRAW_DEFAULT;
    if (item.separator) {
        DrawItemBackground(dc, r, false, false);
        const int y = r.top() + r.height() / 2;
        dc.setPen(m_clrShadow);
        dc.drawLine(r.left(), y, r.right(), y);
        dc.setPen(m_clrLight);
        dc.drawLine(r.left(), y + 1, r.right(), y + 1);
        return;
    }
    DrawItemBackground(dc, r, selected, grayed);
    // The square is as wide as the row is high: in a row of 24 pixels the icon gets 20 by 20.
    const QRect square(r.left(), r.top(), r.height(), r.height());
    // An icon takes the place of the check mark; a checked item with an icon shows its state by
    // the square alone.
    if (!item.icon.isNull() || checked) DrawIconBackground(dc, square, selected, grayed, checked);
    if (!item.icon.isNull()) DrawItemIcon(dc, square.adjusted(2, 2, -2, -2), item.icon, selected, grayed, checked);
    else if (checked) DrawCheckMark(dc, square.adjusted(2, 2, -2, -2), selected);
    // right() is the last pixel inside the square, hence the + 1, then a gap of 2. On the right a
    // column of item.size stays free for the submenu arrow.
    DrawItemText(dc, QRect(QPoint(square.right() + 1 + 2, r.top()), QPoint(r.right() - item.size, r.bottom())), item.text,
                 selected, grayed, isDefault);
}

void CPjMenu::DrawItemBackground(QPainter& dc, const QRect& r, bool selected, bool) {
    dc.fillRect(r, selected ? m_clrSelect : m_clrBack);
}

void CPjMenu::DrawIconBackground(QPainter& dc, const QRect& r, bool selected, bool grayed, bool checked) {
    dc.fillRect(r, checked && !selected ? m_clrLight : m_clrBack);
    // A grayed item keeps the fill but gets no edges.
    if (grayed || (!checked && !selected)) return;
    // Sunken for a check, raised under the selection.
    const QColor topLeft = checked ? m_clrShadow : m_clrLight;
    const QColor bottomRight = checked ? m_clrLight : m_clrShadow;
    dc.setPen(topLeft);
    dc.drawLine(r.topLeft(), r.topRight());
    dc.drawLine(r.topLeft(), r.bottomLeft());
    dc.setPen(bottomRight);
    dc.drawLine(r.bottomLeft(), r.bottomRight());
    dc.drawLine(r.topRight(), r.bottomRight());
}

void CPjMenu::DrawItemIcon(QPainter& dc, const QRect& r, const QIcon& icon, bool, bool grayed, bool) {
    icon.paint(&dc, r, Qt::AlignCenter, grayed ? QIcon::Disabled : QIcon::Normal);
}

void CPjMenu::DrawCheckMark(QPainter& dc, const QRect& r, bool) {
    const int x = r.left() + (r.width() - 8) / 2, y = r.top() + (r.height() - 8) / 2;
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.setPen(QPen(Qt::black, 1));
    // Three strokes, each one pixel lower, thicken the mark; together they fill rows y to y + 7 of
    // the centred 8 by 8 box.
    for (int i = 0; i < 3; ++i) {
        const QPoint a(x, y + 3 + i), b(x + 2, y + 5 + i), c(x + 7, y + i);
        dc.drawLine(a, b);
        dc.drawLine(b, c);
    }
    dc.restore();
}

void CPjMenu::DrawItemText(QPainter& dc, const QRect& r, const QString& text, bool selected, bool grayed,
                           bool isDefault) {
    dc.save();
    QFont font = m_font;
    if (isDefault) font.setWeight(QFont::Bold);
    dc.setFont(font);
    if (grayed) {
        // Grey text keeps its light shadow off the selection fill.
        if (!selected) DrawTabbedText(dc, r.translated(1, 1), text, m_clrSelectText);
        DrawTabbedText(dc, r, text, m_clrGrayText);
    } else {
        DrawTabbedText(dc, r, text, selected ? m_clrSelectText : m_clrText);
    }
    dc.restore();
}

// Splits at the first tab: "Copy", a tab and "Ctrl+C" put Copy at the left and Ctrl+C at the right
// of the same rectangle.
void CPjMenu::DrawTabbedText(QPainter& dc, const QRect& r, const QString& text, const QColor& colour) {
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    dc.setPen(colour);
    dc.drawText(r, Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignLeft, tab < 0 ? text : text.left(tab));
    if (tab > 0) dc.drawText(r, Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignRight, text.mid(tab + 1));
}

void CPjMenu::paintEvent(QPaintEvent* e) {
    QPainter dc(this);
    dc.fillRect(rect(), m_clrBack);
    for (QAction* a : actions()) {
        const QRect r = actionGeometry(a);
        if (!r.isValid() || !e->rect().intersects(r)) continue;
        const CPjMenuItem* item = Item(a);
        if (!item) {
            QStyleOptionMenuItem opt;
            initStyleOption(&opt, a);
            opt.rect = r;
            style()->drawControl(QStyle::CE_MenuItem, &opt, &dc, this);
            continue;
        }
        unsigned state = 0;
        if (a == activeAction()) state |= PJMENU_DRAW_SELECTED;
        if (!a->isEnabled()) state |= PJMENU_DRAW_GRAYED;
        if (a->isChecked()) state |= PJMENU_DRAW_CHECKED;
        if (a == defaultAction()) state |= PJMENU_DRAW_DEFAULT;
        DrawItem(dc, r, *item, state);
        if (a->menu()) {
            // The submenu arrow, as the system adds it to drawn items.
            const int cx = r.right() - item->size / 2, cy = r.center().y();
            const QPoint arrow[3] = {{cx - 2, cy - 4}, {cx + 2, cy}, {cx - 2, cy + 4}};
            dc.setPen(Qt::NoPen);
            dc.setBrush(state & PJMENU_DRAW_SELECTED ? m_clrSelectText : m_clrText);
            dc.drawPolygon(arrow, 3);
        }
    }
    // An arrow may have left a brush that would fill the whole menu. The outline comes last, over
    // the item fills; drawRect reaches one pixel past the given size, hence the -1.
    dc.setPen(m_clrShadow);
    dc.setBrush(Qt::NoBrush);
    dc.drawRect(rect().adjusted(0, 0, -1, -1));
}
