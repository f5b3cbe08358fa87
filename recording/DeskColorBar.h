#pragma once
// CDeskColorBar: the desktop palette's 16-colour popup, the same popup as the right panel's.
#include "WBColorBar.h"

class CDeskColorBar : public CWBColorBar {
public:
    using CWBColorBar::CWBColorBar;
};
