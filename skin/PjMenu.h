#pragma once
// CPjMenu: the popup menu of the workspace and its lists. Its items are drawn by the menu itself
// from small item records it owns: a selection fill, a square for the icon or the check mark, the
// text with an optional right-aligned part after a tab. Users build one, set the selection colour
// kPjMenuSelect, show it with exec() and delete it; its records and CPjMenu submenus go with it.
// Actions added without a record are sized and drawn by the base style and never deleted.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QString>

#include <map>
#include <memory>

class QProxyStyle;

// Flags of CPjMenu::AppendItem.
enum : unsigned { PJMENU_GRAYED = 1, PJMENU_CHECKED = 8, PJMENU_DEFAULT = 0x1000 };
// State bits of an item being drawn.
enum : unsigned { PJMENU_DRAW_SELECTED = 1, PJMENU_DRAW_GRAYED = 2, PJMENU_DRAW_CHECKED = 8, PJMENU_DRAW_DEFAULT = 0x20 };

// The selection fill every user of the menu sets.
inline const QColor kPjMenuSelect{6, 153, 0};

class CPjMenuItem {
public:
    virtual ~CPjMenuItem() = default;

    unsigned id = 0;         // the command id; 0 for separators
    bool separator = false;
    QString text;            // a tab separates a right-aligned part
    QIcon icon;
    int size = 20;           // the icon column's base size

protected:
    CPjMenuItem() = default;
};

class CPjMenuText : public CPjMenuItem {
public:
    CPjMenuText(unsigned commandId, const QString& itemText, const QIcon& itemIcon = QIcon());
};

class CPjMenuSeparator : public CPjMenuItem {
public:
    CPjMenuSeparator() { separator = true; }
};

class CPjMenu : public QMenu {
public:
    explicit CPjMenu(QWidget* parent = nullptr);
    ~CPjMenu() override;

    // Appends a command item; the menu owns the record from then on.
    QAction* AppendItem(unsigned flags, std::unique_ptr<CPjMenuItem> item);
    void AppendSeparator();
    // Appends a submenu under the item's text; the submenu belongs to this menu.
    CPjMenu* AppendPopup(std::unique_ptr<CPjMenuItem> item);
    // The record of one of this menu's actions; null for actions added otherwise.
    const CPjMenuItem* Item(const QAction* action) const;
    // The command id of an action (0 for separators and foreign actions).
    unsigned CommandId(const QAction* action) const;

    QSize MeasureItem(const CPjMenuItem& item) const;
    virtual void DrawItem(QPainter& dc, const QRect& r, const CPjMenuItem& item, unsigned state);
    virtual void DrawItemBackground(QPainter& dc, const QRect& r, bool selected, bool grayed);
    virtual void DrawIconBackground(QPainter& dc, const QRect& r, bool selected, bool grayed, bool checked);
    virtual void DrawItemIcon(QPainter& dc, const QRect& r, const QIcon& icon, bool selected, bool grayed, bool checked);
    virtual void DrawItemText(QPainter& dc, const QRect& r, const QString& text, bool selected, bool grayed,
                              bool isDefault);
    virtual void DrawCheckMark(QPainter& dc, const QRect& r, bool selected);
    virtual void DrawTabbedText(QPainter& dc, const QRect& r, const QString& text, const QColor& colour);

    QFont m_font;
    QColor m_clrBack;
    QColor m_clrSelect;
    QColor m_clrText;
    QColor m_clrSelectText;
    QColor m_clrGrayText;
    QColor m_clrLight;   // checked icon square, light edges
    QColor m_clrShadow;  // dark edges

protected:
    void paintEvent(QPaintEvent* e) override;
    // Owned actions carry themselves as the option's style object, so that sizing finds their record.
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

private:
    std::unique_ptr<QProxyStyle> m_style;
    std::map<const QAction*, std::unique_ptr<CPjMenuItem>> m_items;
};
