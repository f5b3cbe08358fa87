#pragma once
// Master volume of the default sound output (the PulseAudio default sink).
#include <string>

#include "platform/Export.h"

namespace platform {

// Sets every channel of the default sink so that the loudest one is at percent (clamped to
// 0..100) of the normal volume; the balance between channels is kept. On failure returns false
// and, when failedStep is given, names the step that failed.
PLATFORM_API bool SetDefaultSinkVolume(int percent, std::string* failedStep = nullptr);

// The loudest channel of the default sink in percent of the normal volume, rounded to the
// nearest integer and clamped to 0..100.
PLATFORM_API bool GetDefaultSinkVolume(int* percent, std::string* failedStep = nullptr);

}  // namespace platform
