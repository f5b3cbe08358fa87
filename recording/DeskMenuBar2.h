#pragma once
// CDeskMenuBar2: the desktop palette's transparency slider popup, the same popup as the right
// panel's.
#include "WBMenuBar2.h"

class CDeskMenuBar2 : public CWBMenuBar2 {
public:
    using CWBMenuBar2::CWBMenuBar2;
};
