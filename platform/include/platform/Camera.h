#pragma once
// The cameras of the machine: V4L2 capture devices, plus simulated cameras for tests and demos
// from the environment variable TARQUO_SIMULATED_CAMERAS ("Name=lavfi graph" pairs separated
// by ";"), which open through FFmpeg's lavfi input.
#include <string>
#include <vector>

#include "platform/Export.h"

namespace platform {

struct CameraDevice {
    std::string name;  // unique: a repeated card name gets " (2)", " (3)", ...
    std::string path;  // /dev/videoN; empty for a simulated camera
    std::string graph; // the lavfi graph of a simulated camera; empty for a real one
    bool Simulated() const { return path.empty(); }
};

// Real devices in /dev/videoN order, then the simulated ones.
PLATFORM_API std::vector<CameraDevice> ListCameras();
// The camera of that listed name; false when there is none.
PLATFORM_API bool FindCamera(const std::string& name, CameraDevice& out);

// Splits "name[:WxH]" at its last colon when what follows reads WxH (names may hold colons).
// size is empty when the text carries none.
PLATFORM_API void SplitCameraText(const std::string& text, std::string& name, std::string& size);

}  // namespace platform
