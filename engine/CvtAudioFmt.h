#pragma once
// Sound converter: sample format, channel count and rate changes through the resampler,
// handed out in blocks of one fixed size with millisecond time stamps.
// Not locked: each object belongs to one owner and is used on its thread or under its lock.
#include <cstdint>
#include <vector>

#include "FfmpegPtr.h"

class CCvtAudioFmt {
public:
    CCvtAudioFmt();
    ~CCvtAudioFmt();
    CCvtAudioFmt(const CCvtAudioFmt&) = delete;
    CCvtAudioFmt& operator=(const CCvtAudioFmt&) = delete;

    // Formats are FFmpeg sample formats. 2 (with a log line) when the resampler refuses them.
    int StartCvt(int inChannels, int inRate, int inFmt, int outChannels, int outRate, int outFmt);
    void StopCvt();
    // Fixes the output block at `samples` samples; without force only when none is set yet.
    int SetFrameSamples(int samples, bool force);

    int ConvertSamples(const uint8_t* data, int samples, int ptsMs);
    // 5 when the byte count gives no whole sample.
    int ConvertBytes(const uint8_t* data, int bytes, int ptsMs);

    // The first whole block (planar formats plane after plane), not removed; false before a
    // whole block is there. The data stays valid until the next call on this object.
    bool GetFrame(uint8_t** data, int* bytes, int* ptsMs, int* durationMs);
    void PopFrame();
    // Takes what the resampler still holds back (its filter's delay) into the blocks.
    void Flush();
    // The part block left at the end (planar formats plane after plane), removed: false when
    // there is none. The data stays valid until the next call on this object.
    bool TakeRest(uint8_t** data, int* bytes, int* ptsMs, int* durationMs);
    void Reset();
    int BufferedMs() const;

    int BlockBytes() const { return m_blockBytes; }
    int OutputFormat() const { return m_outFmt; }
    int OutputChannels() const { return m_outChannels; }
    int OutputRate() const { return m_outRate; }

private:
    int Append(int samples);

    SwrContextPtr m_swr;
    std::vector<const uint8_t*> m_inPlanes;
    std::vector<std::vector<uint8_t>> m_outSamples;  // one conversion's output, per plane
    std::vector<uint8_t*> m_outPlanes;
    int m_outCapacity = 0;                           // samples
    std::vector<std::vector<uint8_t>> m_accum;       // converted sound waiting, per plane
    int m_planeCount = 0;
    int m_accumulated = 0;                           // bytes per plane
    std::vector<uint8_t> m_interleave;
    int m_blockBytes = 0;                            // per plane
    int m_blockMs = 0;
    int m_clockMs = 0;                               // time of the first accumulated sample
    int m_inFmt = -1, m_inChannels = 0, m_inRate = 0;
    int m_outFmt = -1, m_outChannels = 0, m_outRate = 0;
};
