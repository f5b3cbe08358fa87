#pragma once
// A menu as the skin document describes it: items by position, each with a command id, a
// text, a state and an optional submenu. Windows build their menu widgets from it.
#include <QString>

#include <memory>
#include <vector>

// Item state bits.
enum : unsigned {
    ZB_MENU_STATE_DISABLED = 3,      // greyed and disabled
    ZB_MENU_STATE_INACTIVE = 2,      // disabled but not greyed: the state of an item without State
    ZB_MENU_STATE_CHECKED = 8,
    ZB_MENU_STATE_DEFAULT = 0x1000,
};

struct ZBMenu;

struct ZBMenuItem {
    unsigned id = 0;
    bool separator = false;
    unsigned state = 0;
    QString text;
    std::shared_ptr<ZBMenu> submenu;
};

struct ZBMenu {
    std::vector<ZBMenuItem> items;

    int ItemCount() const { return int(items.size()); }
    // Command id of the item at `pos`; -1 when out of range or when it opens a submenu.
    int GetMenuItemID(int pos) const
    {
        if (pos < 0 || pos >= ItemCount() || items[pos].submenu)
            return -1;
        return int(items[pos].id);
    }
    ZBMenu* GetSubMenu(int pos) const
    {
        return (pos >= 0 && pos < ItemCount()) ? items[pos].submenu.get() : nullptr;
    }
};
