#include "ConvertTask.h"

#include <new>

CConvertTask::CConvertTask() {
    // The task exists without a player when it cannot be created; the exports then answer 4 or 5.
    try {
        m_player = std::make_unique<CClipCtrl>();
    } catch (const std::bad_alloc&) {
    }
}

CConvertTask::~CConvertTask() = default;
