#pragma once
// The recording commands that the program's hot keys and shut-down reach, provided by the
// recorder; an empty entry means there is no recorder to ask.
#include <functional>

struct CRecordingCommands {
    std::function<void()> start;                // hot key 1
    std::function<void(bool keepFile)> stop;    // hot key 2 passes true
    std::function<void()> togglePause;          // hot key 4
    std::function<void()> stopForExit;          // shut-down: stops a running recording
    std::function<void()> finishInterrupted;    // start-up: finishes what a killed copy left, beside the start
    std::function<void()> stopFinishingInterrupted;  // shut-down: ends that after the file under way
};
