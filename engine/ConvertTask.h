#pragma once
// The converter behind task type 2: renders a source list into a new file through a
// player of its own in frame-output mode.
#include <memory>

#include "ClipCtrl.h"

class CConvertTask {
public:
    CConvertTask();
    ~CConvertTask();
    CConvertTask(const CConvertTask&) = delete;
    CConvertTask& operator=(const CConvertTask&) = delete;

    // Null only when creating the player failed.
    CClipCtrl* GetPlayer() const { return m_player.get(); }

private:
    std::unique_ptr<CClipCtrl> m_player;
};
