#pragma once
// CDeskMenuBar: the desktop palette's tool bar of choices (pen kinds, line kinds, text options,
// shapes, line widths, teaching aids), the same popup as the right panel's.
#include "WBMenuBar.h"

class CDeskMenuBar : public CWBMenuBar {
public:
    using CWBMenuBar::CWBMenuBar;
};
