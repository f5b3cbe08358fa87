#pragma once
// Window messages of the video library and the editor.
#include <cstdint>

enum : std::uint32_t {
    // Export runner: wParam the engine result (0 success).
    WM_EXPORT_END = 0x8001,
    // Export runner: wParam the duration in ms of one more source.
    WM_EXPORT_FILE_DURATION = 0x8002,
    // Export runner: the worker handed its set-up result (wParam) over and ends.
    WM_EXPORT_STARTED = 0x8003,
    // Search bar to the library page: lParam a const QString* (null for an empty search).
    WM_LIBRARY_SEARCH = 0x826,
    // Search edit to its owner.
    WM_SEARCH_EDIT_LEAVE = 10905,
    WM_SEARCH_EDIT_ESCAPE = 10906,
    WM_SEARCH_EDIT_ENTER = 10907,
};
