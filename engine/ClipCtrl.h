#pragma once
// The player behind task type 0: plays a list of sources into a window, or hands the
// processed frames to its owner (the converter).
class CClipCtrl {
public:
    CClipCtrl() = default;
    ~CClipCtrl() = default;
    CClipCtrl(const CClipCtrl&) = delete;
    CClipCtrl& operator=(const CClipCtrl&) = delete;
};
