#pragma once
// The background sound of a player: its background clips, read as blocks of one sample
// format by timeline time, so that the renderer and the player's frame handler can mix them
// under the sound of the main clips. One background clip's decoder is open at a time.
// Used by one thread at a time.
#include <cstdint>
#include <vector>

#include "Tarquo.h"

class CClipItem;

class CBgAudioReader {
public:
    explicit CBgAudioReader(std::vector<CClipItem*> clips);
    ~CBgAudioReader();
    CBgAudioReader(const CBgAudioReader&) = delete;
    CBgAudioReader& operator=(const CBgAudioReader&) = delete;

    // The block format asked of the decoders (FFmpeg sample format, channels, rate, samples per block).
    void SetFormat(int sampleFormat, int channels, int sampleRate, int samplesPerBlock);
    int SampleFormat() const { return m_sampleFmt; }
    int BlockBytes() const { return int(m_buffer.size()); }

    // One block that ends after timeline time t. False in a gap between clips, at the call
    // that opens a clip (its blocks come from the next call on) and after a clip has ended.
    // The block (time moved to the timeline) stays valid until the next call. Without wait,
    // false also when the clip's decoder has no block ready (a clip with pictures holds its
    // sound back once nobody takes its pictures).
    bool Read(int timeMs, MediaFrameInfo* info, std::uint8_t** data, int* len, bool wait = true);

    // The earliest place of a clip that starts after timeline time t; INT_MAX when none does.
    int NextPlace(int t) const;

private:
    void CloseCurrent();

    std::vector<CClipItem*> m_clips;  // not owned
    int m_sampleFmt = 1;
    int m_channels = 2;
    int m_sampleRate = 44100;
    int m_samplesPerBlock = 1152;
    CClipItem* m_current = nullptr;
    int m_windowStart = 0;
    int m_windowEnd = 0;
    std::vector<std::uint8_t> m_buffer;
};
