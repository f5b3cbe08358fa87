/*
 * Serves the background clips as blocks of sound by timeline time. SetFormat sizes the buffer for
 * one block; Read picks the clip for a time, opens its decoder and, from the next call on, copies
 * blocks into that buffer before handing them back to the decoder. The window of the clip last
 * chosen stays set after CloseCurrent, so while the times asked for stay inside it, a clip that
 * ended or failed to open is not tried again.
 */
#include "BgAudioReader.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ClipItem.h"
#include "FfmpegPtr.h"

CBgAudioReader::CBgAudioReader(std::vector<CClipItem*> clips) : m_clips(std::move(clips)) {
    SetFormat(m_sampleFmt, m_channels, m_sampleRate, m_samplesPerBlock);
}

CBgAudioReader::~CBgAudioReader() { CloseCurrent(); }

void CBgAudioReader::SetFormat(int sampleFormat, int channels, int sampleRate, int samplesPerBlock) {
    m_sampleFmt = sampleFormat;
    m_channels = channels;
    m_sampleRate = sampleRate;
    m_samplesPerBlock = samplesPerBlock;
    // Alignment 1 means no padding: 1152 samples of 16-bit stereo take 1152 * 2 * 2 = 4608 bytes.
    const int size = av_samples_get_buffer_size(nullptr, channels, samplesPerBlock, AVSampleFormat(sampleFormat), 1);
    if (size > 0 && std::size_t(size) != m_buffer.size()) {
        try {
            m_buffer.assign(std::size_t(size), 0);
        } catch (const std::bad_alloc&) {
        }
    }
}

void CBgAudioReader::CloseCurrent() {
    if (m_current && m_current->Decoder()) m_current->Decoder()->Close();
    m_current = nullptr;
}

int CBgAudioReader::NextPlace(int t) const {
    int next = INT_MAX;
    for (const CClipItem* clip : m_clips)
        if (clip && clip->Place() > t) next = std::min(next, clip->Place());
    return next;
}

bool CBgAudioReader::Read(int t, MediaFrameInfo* info, std::uint8_t** data, int* len, bool wait) {
    if (t < m_windowStart || t >= m_windowEnd) {
        CClipItem* clip = nullptr;
        // From the back: of the clips placed at or before t the one listed last is taken, even
        // when its range is already over.
        for (auto it = m_clips.rbegin(); it != m_clips.rend(); ++it) {
            if (*it && (*it)->Place() <= t) {
                clip = *it;
                break;
            }
        }
        if (!clip) return false;
        int length = 0;
        IDecoder* dec = clip->Decoder();
        if (dec && dec->GetStream() && dec->GetInfo() && clip->GetRangeLength(&length) == TARQUO_OK && length > 0) {
            CloseCurrent();
            m_windowStart = clip->Place();
            m_windowEnd = clip->Place() + length;
            if (t < m_windowEnd) {
                dec->SetSoundOutFormat(m_sampleFmt, m_sampleRate, m_channels, m_samplesPerBlock);
                dec->SetRange(clip->RangeStart(), clip->RangeEnd());
                const int offset = t - clip->Place();
                // A clip placed at 10000 whose range starts at 2000, read at 12500, opens at 2500
                // + 2000 = 4500.
                if (dec->Open(offset + std::max(clip->RangeStart(), 0), true) == TARQUO_OK) m_current = clip;
            }
        }
        return false;
    }
    if (!m_current || m_buffer.empty()) return false;
    IDecoder* dec = m_current->Decoder();
    for (;;) {
        MediaFrameInfo* fi = nullptr;
        std::uint8_t* bytes = nullptr;
        int n = 0;
        bool ended = false;
        const int rc = dec ? dec->PopAudioFrame(&fi, &bytes, &n, wait ? &ended : nullptr) : TARQUO_ERR_NO_OBJECT;
        // Nothing ready yet is not an end: the clip stays open for a later call.
        if (!wait && rc == TARQUO_ERR_NO_FRAME) return false;
        if (rc != TARQUO_OK || ended || !fi || !bytes || n <= 0) {
            CloseCurrent();
            return false;
        }
        *info = *fi;
        info->ptsMs += m_current->Place();
        // A block of 26 ms at 1000 serves t = 1025; for t = 1026 it is over and the next one is
        // popped.
        if (info->ptsMs + info->durationMs > t) {
            const int copy = std::min(n, int(m_buffer.size()));
            std::memcpy(m_buffer.data(), bytes, std::size_t(copy));
            dec->ReleaseAudioFrame();
            *data = m_buffer.data();
            *len = copy;
            return true;
        }
        dec->ReleaseAudioFrame();
    }
}
