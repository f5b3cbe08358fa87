/*
 * Converts sound to another sample format, channel count and rate, and deals it out in blocks of
 * one size. After StartCvt, ConvertSamples resamples into scratch planes and Append adds the
 * result to the accumulators, where GetFrame shows the first block and PopFrame removes it. At the
 * end Flush draws out the resampler's remainder, and once the whole blocks are gone TakeRest hands
 * over what is left. Fill levels count bytes per plane, and the clock is the time of the first
 * waiting sample, so taking sound out moves it on.
 */
#include "CvtAudioFmt.h"

#include <algorithm>
#include <cstring>

#include "EngineLog.h"
#include "Tarquo.h"

CCvtAudioFmt::CCvtAudioFmt() = default;
CCvtAudioFmt::~CCvtAudioFmt() { StopCvt(); }

int CCvtAudioFmt::StartCvt(int inChannels, int inRate, int inFmt, int outChannels, int outRate, int outFmt) {
    StopCvt();
    const auto in = static_cast<AVSampleFormat>(inFmt);
    const auto out = static_cast<AVSampleFormat>(outFmt);
    SwrContext* swr = nullptr;
    AVChannelLayout inLayout{}, outLayout{};
    int r = -1;
    // Values that fail this test leave r at -1 and end in the same error path as a refusal by the
    // resampler.
    if (inChannels > 0 && outChannels > 0 && inRate > 0 && outRate > 0 && av_get_bytes_per_sample(in) > 0 &&
        av_get_bytes_per_sample(out) > 0) {
        av_channel_layout_default(&inLayout, inChannels);
        av_channel_layout_default(&outLayout, outChannels);
        r = swr_alloc_set_opts2(&swr, &outLayout, out, outRate, &inLayout, in, inRate, 0, nullptr);
        if (r < 0 && !swr) {
            av_channel_layout_uninit(&inLayout);
            av_channel_layout_uninit(&outLayout);
            return TARQUO_ERR_NOMEM;
        }
        // Owned from here on, so that StopCvt frees it when swr_init fails.
        m_swr.reset(swr);
        if (r >= 0) r = swr_init(swr);
    }
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (r < 0) {
        TQ_LOG(TARQUO_LOG_ERROR, "swr_init error. source audio format(%d,%d,%d), dest audio format(%d,%d,%d).", inFmt,
               inChannels, inRate, outFmt, outChannels, outRate);
        StopCvt();
        return TARQUO_ERR_PARAM;
    }
    m_inFmt = inFmt;
    m_inChannels = inChannels;
    m_inRate = inRate;
    m_outFmt = outFmt;
    m_outChannels = outChannels;
    m_outRate = outRate;
    // Interleaved sound has all its channels in one plane: stereo needs one accumulator there, but
    // two in a planar format.
    m_planeCount = av_sample_fmt_is_planar(out) ? outChannels : 1;
    m_inPlanes.assign(av_sample_fmt_is_planar(in) ? inChannels : 1, nullptr);
    m_accum.assign(m_planeCount, {});
    m_outSamples.assign(m_planeCount, {});
    m_outPlanes.assign(m_planeCount, nullptr);
    m_accumulated = 0;
    m_clockMs = 0;
    return TARQUO_OK;
}

void CCvtAudioFmt::StopCvt() {
    m_swr.reset();
    m_inPlanes.clear();
    m_outSamples.clear();
    m_outPlanes.clear();
    // Makes the next conversion allocate its scratch planes again.
    m_outCapacity = 0;
    m_accum.clear();
    m_interleave.clear();
    m_accumulated = 0;
    m_blockBytes = 0;
    m_blockMs = 0;
    m_planeCount = 0;
    // Format -1 marks the object as not started, which the other methods test before they divide
    // by a rate or sample size.
    m_inFmt = m_outFmt = -1;
    m_inChannels = m_inRate = m_outChannels = m_outRate = 0;
}

int CCvtAudioFmt::SetFrameSamples(int samples, bool force) {
    if (m_blockBytes > 0 && !force) return TARQUO_OK;
    if (m_outFmt < 0 || m_outRate <= 0) return TARQUO_ERR_NO_OBJECT;
    int lineSize = 0;
    // The line size is per plane: 1024 samples of 16-bit stereo take 4096 bytes interleaved, or
    // 2048 in each plane when planar.
    if (av_samples_get_buffer_size(&lineSize, m_outChannels, samples, static_cast<AVSampleFormat>(m_outFmt), 1) < 0 ||
        lineSize <= 0)
        lineSize = 1;
    m_blockBytes = lineSize;
    // The fraction is dropped: 1024 samples at 44100 count as 23 ms. ConvertSamples moves the
    // clock forward when it falls behind the time stamps.
    m_blockMs = static_cast<int>(static_cast<int64_t>(samples) * 1000 / m_outRate);
    // A forced change of block size discards the sound still waiting.
    m_accumulated = 0;
    return TARQUO_OK;
}

int CCvtAudioFmt::BufferedMs() const {
    const int sampleBytes = m_outFmt < 0 ? 0 : av_get_bytes_per_sample(static_cast<AVSampleFormat>(m_outFmt)) * m_outChannels;
    if (m_accumulated <= 0 || m_planeCount <= 0 || sampleBytes <= 0 || m_outRate <= 0) return 0;
    // Total bytes over the size of one sample in all channels, so both layouts agree: 4800 bytes
    // in each of two 16-bit planes make 9600 / 4 = 2400 samples, 50 ms at 48000.
    const int64_t samples = static_cast<int64_t>(m_accumulated) * m_planeCount / sampleBytes;
    return static_cast<int>(samples * 1000 / m_outRate);
}

int CCvtAudioFmt::ConvertBytes(const uint8_t* data, int bytes, int ptsMs) {
    const int sampleBytes = m_inFmt < 0 ? 0 : av_get_bytes_per_sample(static_cast<AVSampleFormat>(m_inFmt)) * m_inChannels;
    // Bytes after the last whole sample are ignored: 1002 bytes of 16-bit stereo convert as 250
    // samples.
    if (sampleBytes <= 0 || bytes / sampleBytes <= 0) return TARQUO_ERR_NO_OBJECT;
    return ConvertSamples(data, bytes / sampleBytes, ptsMs);
}

int CCvtAudioFmt::ConvertSamples(const uint8_t* data, int samples, int ptsMs) {
    if (!m_swr) return TARQUO_ERR_NO_OBJECT;
    if (!data || samples <= 0) return TARQUO_ERR_NO_OBJECT;
    // Rounded up: 1024 samples from 44100 to 48000 give 1115. This also becomes the block size if
    // none was set before.
    const int64_t n64 = (static_cast<int64_t>(samples) * m_outRate + m_inRate - 1) / m_inRate;
    if (n64 > INT32_MAX / 16) return TARQUO_ERR_PARAM;
    const int n = static_cast<int>(n64);
    // Room for this block plus what the resampler still holds from earlier ones.
    const int room = std::max(n, swr_get_out_samples(m_swr.get(), samples));
    // The scratch planes only grow during a run. Resizing can move them, so their pointers are
    // taken again.
    if (room > m_outCapacity) {
        int lineSize = 0;
        if (av_samples_get_buffer_size(&lineSize, m_outChannels, room, static_cast<AVSampleFormat>(m_outFmt), 1) < 0)
            return TARQUO_ERR_NOMEM;
        for (int p = 0; p < m_planeCount; ++p) {
            m_outSamples[p].resize(lineSize);
            m_outPlanes[p] = m_outSamples[p].data();
        }
        m_outCapacity = room;
    }
    if (m_blockBytes <= 0) SetFrameSamples(n, true);

    // The output clock follows the input's time stamps forward, never back.
    const int buffered = BufferedMs();
    // With 30 ms waiting, a clock at 100 and a stamp of 150, the clock moves to 120, so that the
    // new sound starts at 150.
    if (buffered + m_clockMs < ptsMs) m_clockMs = ptsMs - buffered;

    const auto inFmt = static_cast<AVSampleFormat>(m_inFmt);
    // Planar input comes with its planes right after one another (alignment 1): padded
    // planes would read the next channel from the wrong place, and past the end.
    if (av_samples_fill_arrays(const_cast<uint8_t**>(m_inPlanes.data()), nullptr, data, m_inChannels, samples, inFmt,
                               1) < 0)
        return TARQUO_ERR_PARAM;
    // The resampler keeps its filter delay (a few samples) between blocks: flushing it after
    // every block would restart the filter and click at every block join.
    const int got = swr_convert(m_swr.get(), m_outPlanes.data(), m_outCapacity, m_inPlanes.data(), samples);
    if (got < 0) return TARQUO_ERR_PARAM;
    return Append(got);
}

int CCvtAudioFmt::Append(int samples) {
    // The resampler may take input and give nothing back yet, which is no error.
    if (samples <= 0) return TARQUO_OK;
    int lineSize = 0;
    if (av_samples_get_buffer_size(&lineSize, m_outChannels, samples, static_cast<AVSampleFormat>(m_outFmt), 1) < 0)
        return TARQUO_ERR_PARAM;
    for (int p = 0; p < m_planeCount; ++p) {
        auto& region = m_accum[p];
        // The accumulators do not shrink when blocks are taken, so m_accumulated, not their size,
        // tells how much is valid.
        if (static_cast<int>(region.size()) < m_accumulated + lineSize) region.resize(m_accumulated + lineSize);
        std::memcpy(region.data() + m_accumulated, m_outPlanes[p], lineSize);
    }
    m_accumulated += lineSize;
    return TARQUO_OK;
}

bool CCvtAudioFmt::GetFrame(uint8_t** data, int* bytes, int* ptsMs, int* durationMs) {
    if (m_blockBytes <= 0 || m_accumulated < m_blockBytes || m_planeCount <= 0) return false;
    // A single plane is handed out in place, so PopFrame overwrites it; several planes are first
    // joined in a copy.
    uint8_t* block = m_accum[0].data();
    if (m_planeCount > 1) {
        m_interleave.resize(static_cast<size_t>(m_blockBytes) * m_planeCount);
        for (int p = 0; p < m_planeCount; ++p)
            std::memcpy(m_interleave.data() + static_cast<size_t>(p) * m_blockBytes, m_accum[p].data(), m_blockBytes);
        block = m_interleave.data();
    }
    if (data) *data = block;
    if (bytes) *bytes = m_blockBytes * m_planeCount;
    if (ptsMs) *ptsMs = m_clockMs;
    if (durationMs) *durationMs = m_blockMs;
    return true;
}

void CCvtAudioFmt::PopFrame() {
    if (m_blockBytes <= 0 || m_accumulated < m_blockBytes) return;
    // The remainder moves to the front of each plane and the clock goes on by one block, so that
    // it still names the first waiting sample.
    m_accumulated -= m_blockBytes;
    for (auto& region : m_accum)
        std::memmove(region.data(), region.data() + m_blockBytes, m_accumulated);
    m_clockMs += m_blockMs;
}

void CCvtAudioFmt::Flush() {
    if (!m_swr || m_outCapacity <= 0) return;
    for (;;) {
        // Null input asks for the held samples, repeated until none come because one pass may not
        // fit them all.
        const int got = swr_convert(m_swr.get(), m_outPlanes.data(), m_outCapacity, nullptr, 0);
        if (got <= 0 || Append(got) != TARQUO_OK) return;
    }
}

bool CCvtAudioFmt::TakeRest(uint8_t** data, int* bytes, int* ptsMs, int* durationMs) {
    // Refuses while a whole block is waiting: those have to be popped first.
    if (m_accumulated <= 0 || m_accumulated >= m_blockBytes || m_planeCount <= 0 || m_outRate <= 0) return false;
    const int sampleBytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(m_outFmt)) * m_outChannels;
    if (sampleBytes <= 0) return false;
    const int rest = m_accumulated;
    // The planes lie rest bytes apart, not m_blockBytes, so a reader has to find them from the
    // size returned.
    m_interleave.resize(static_cast<size_t>(rest) * m_planeCount);
    for (int p = 0; p < m_planeCount; ++p)
        std::memcpy(m_interleave.data() + static_cast<size_t>(p) * rest, m_accum[p].data(), rest);
    const int ms = static_cast<int>(static_cast<int64_t>(rest) * m_planeCount / sampleBytes * 1000 / m_outRate);
    if (data) *data = m_interleave.data();
    if (bytes) *bytes = rest * m_planeCount;
    if (ptsMs) *ptsMs = m_clockMs;
    if (durationMs) *durationMs = ms;
    m_accumulated = 0;
    m_clockMs += ms;
    return true;
}

// Keeps the formats, the block size and the samples inside the resampler; the next stamp above 0
// sets the clock again.
void CCvtAudioFmt::Reset() {
    m_accumulated = 0;
    m_clockMs = 0;
}
