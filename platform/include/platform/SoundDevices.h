#pragma once
// Microphones on the sound server. Device ids: -1 the default source, 0..n-1 the position
// in the list of sources that are not monitors, ordered by the server's index (the same
// order everywhere). Every call makes its own short connection and never throws.
#include <string>
#include <vector>

#include "platform/Export.h"

namespace platform {

enum class SoundStatus {
    Ok,
    NoServer,   // no sound server answered
    NoDevice,   // the id names no source
    Failed,     // the server refused or did not answer in time
};

constexpr int kDefaultSoundSource = -1;
constexpr int kNoSoundSource = -2;

struct SoundSourceInfo {
    unsigned serverIndex = 0;
    std::string name;         // the server's name of the source
    std::string description;  // what a user sees
    int bits = 16;            // sample width of its native format: 8, 16, 24 or 32
    bool floatSamples = false;
    int rate = 44100;
    int channels = 2;
};

// Sources that are not monitors, in the device-id order.
PLATFORM_API SoundStatus ListSoundSources(std::vector<SoundSourceInfo>& out);
// The source behind a device id (-1: the server's default source).
PLATFORM_API SoundStatus FindSoundSource(int devId, SoundSourceInfo& out);

// Volume in percent of the source's normal level (every channel alike).
PLATFORM_API SoundStatus SetSoundSourceVolume(int devId, int percent);
// The loudest channel's volume in percent, and the mute switch.
PLATFORM_API SoundStatus GetSoundSourceVolume(int devId, int* percent, bool* muted);
PLATFORM_API SoundStatus SetSoundSourceMute(int devId, bool mute);
// Sets every listed source; returns how many were set (0 without a server).
PLATFORM_API int SetAllSoundSourcesVolume(int percent);

}  // namespace platform
