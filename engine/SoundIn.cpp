#include "SoundIn.h"

#include <SoundTouch.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "EngineLog.h"
#include "EngineUtil.h"
#include "platform/SoundDevices.h"

namespace {

constexpr int kDeviceBuffers = 6;
constexpr int kFramesPerBuffer = 1024;
constexpr int kDenoiseRate = 32000;
constexpr int kDenoiseBlock = kDenoiseRate / 100;  // 10 ms
constexpr int kReadWaitMs = 100;
// Between the buffer's time and the frames handed on, up to this much is made up by the rate:
// a device clock that drifts moves the buffers' times smoothly, by far less. More is sound that
// was lost (the capture's times jump past it only then, by 15 ms or more), or the wait for the
// first.
constexpr int kSlackMs = 10;
// The rate follows the device's clock: a difference is made up over this long, by a change of
// the rate of at most 0.4 % (seven cents of pitch, reached only by a clock that far off; a
// sound card's 100-500 ppm need under one cent, which no ear hears).
constexpr int kFollowSeconds = 2;
constexpr int kFollowMaxPpm = 4000;
// The follower's rate is given over this many seconds of sound (its resolution is one frame
// in that stretch).
constexpr int kFollowDistanceSeconds = 10;
// While the sound server is away: how often the stream is tried again, and how far behind
// the clock the silence runs meanwhile (the returning stream's first sound lands after it).
constexpr int kReconnectMs = 250;
constexpr int64_t kGapLagUs = 300000;

int BytesPerSample(int sampleFmt) { return sampleFmt == AV_SAMPLE_FMT_U8 ? 1 : 2; }

// The clock that stamps captured sound (platform::SoundCapture).
int64_t SteadyMicros() { return EngineMicroClock(); }

}  // namespace

const WaveFormat kWaveFormats[kWaveFormatCount] = {
    {2, 16, 44100}, {2, 16, 22050}, {2, 16, 11025}, {2, 16, 48000}, {2, 16, 96000},
    {2, 8, 44100},  {2, 8, 22050},  {2, 8, 11025},  {2, 8, 48000},  {2, 8, 96000},
    {1, 16, 44100}, {1, 16, 22050}, {1, 16, 11025}, {1, 16, 48000}, {1, 16, 96000},
    {1, 8, 44100},  {1, 8, 22050},  {1, 8, 11025},  {1, 8, 48000},  {1, 8, 96000},
};

uint32_t WaveFormatsOf(int bits, int rate, int channels) {
    if (channels < 1 || rate <= 0 || bits <= 0) return 0;
    // The server converts anything; a source offers its own channel count (a stereo one
    // also mono), 16 and 8 bits unless it is an 8-bit device, and its own rate when that
    // is a listed one, else every listed rate.
    bool rateListed = false;
    for (const WaveFormat& f : kWaveFormats) rateListed |= f.rate == rate;
    uint32_t mask = 0;
    for (int i = 0; i < kWaveFormatCount; ++i) {
        const WaveFormat& f = kWaveFormats[i];
        if (f.channels > channels) continue;
        if (f.bits == 16 && bits < 16) continue;
        if (rateListed && f.rate != rate) continue;
        mask |= 1u << i;
    }
    return mask;
}

bool PickWaveFormat(uint32_t offered, int* channels, int* rate, int* sampleFmt) {
    for (int i = 0; i < kWaveFormatCount; ++i) {
        if (!(offered & (1u << i))) continue;
        if (channels) *channels = kWaveFormats[i].channels;
        if (rate) *rate = kWaveFormats[i].rate;
        if (sampleFmt) *sampleFmt = kWaveFormats[i].bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_U8;
        return true;
    }
    return false;
}

int SetMixerMicVolume(int percent) {
    if (percent < 0) return 0;
    return platform::SetAllSoundSourcesVolume(percent);
}

void CSoundIn::ApmFree::operator()(webrtc::AudioProcessing* p) const { delete p; }

CSoundIn::CSoundIn() { m_info.frameNo = -1; }

CSoundIn::~CSoundIn() { StopMic(); }

void CSoundIn::SetFrameCallBack(SoundFrameCallBack fn, void* user) {
    m_frameFn = fn;
    m_frameUser = user;
}

void CSoundIn::SetRawCallBack(CheckSoundCallBack fn, void* user, TarquoSoundCheck handle) {
    m_rawFn = fn;
    m_rawUser = user;
    m_rawHandle = handle;
}

void CSoundIn::SetGapCallBack(MicGapCallBack fn, void* user) {
    m_gapFn = fn;
    m_gapUser = user;
}

void CSoundIn::SetEnd(int64_t endUs) {
    {
        std::lock_guard g(m_endLock);
        m_endUs = endUs;
    }
    m_endCv.notify_all();
}

void CSoundIn::SetOutputFormat(int sampleFmt, int channels, int rate, int frameSize) {
    m_info.frameNo = sampleFmt;
    m_info.width = channels;
    m_info.reserved = rate;
    m_frameSize = frameSize;
}

int CSoundIn::StartMic(int devId, int channels, int rate, int sampleFmt, int volume) {
    if (devId < -1) {
        TQ_LOG(TARQUO_LOG_ERROR, "StartMic  nDevId  error.");
        return TARQUO_ERR_CODEC_OPEN;
    }
    StopMic();
    // The level goes over a connection of its own to the sound server, which takes as long as
    // opening the device: both go at once, and the level is in place before the capture starts.
    const int level = volume < 0 ? 70 : std::min(volume, 95);
    m_level = level;
    m_devId = devId;
    std::jthread levelSetter;
    try {
        levelSetter = std::jthread([level] { SetMixerMicVolume(level); });
    } catch (const std::system_error&) {
        SetMixerMicVolume(level);
    }

    const int rc = [&]() -> int {
        if (channels < 1 || rate <= 0 || (sampleFmt != AV_SAMPLE_FMT_U8 && sampleFmt != AV_SAMPLE_FMT_S16))
            return TARQUO_ERR_PARAM;
        m_channels = channels;
        m_rate = rate;
        m_sampleFmt = sampleFmt;
        m_blockAlign = channels * BytesPerSample(sampleFmt);
        m_stop = false;

        m_bufferLen = m_blockAlign * kFramesPerBuffer;
        const bool convert = m_info.frameNo >= 0;
        if (convert && m_frameSize > 0 && m_info.reserved > 0) {
            // One device buffer makes one output block.
            const int64_t frames = (int64_t(m_frameSize) * rate + m_info.reserved - 1) / m_info.reserved;
            m_bufferLen = int(frames) * m_blockAlign;
        }
        const platform::SoundStatus st =
            m_capture.Open(devId, 8 * BytesPerSample(sampleFmt), rate, channels, m_bufferLen, kDeviceBuffers);
        // A recording whose sound server is not there (yet) starts in silence and takes the
        // sound once the server comes, as after a server that went away.
        m_awaitServer = st == platform::SoundStatus::NoServer && m_frameFn && m_waitForOrigin && m_gapFn;
        if (m_awaitServer) {
            TQ_LOG(TARQUO_LOG_WARNING, "waveInOpen error(%d): no sound server, recording silence until it comes.", int(st));
        } else if (st != platform::SoundStatus::Ok) {
            TQ_LOG(TARQUO_LOG_ERROR, "waveInOpen error(%d).", int(st));
            return TARQUO_ERR_WAVE_OPEN;
        }

        if (convert) {
            m_cvt.reset(new (std::nothrow) CCvtAudioFmt);
            if (!m_cvt) return TARQUO_ERR_NOMEM;
            // With noise suppression the converter takes the suppressor's 32 kHz blocks.
            const bool denoise = m_effect == TARQUO_EFFECT_DENOISE;
            const int err = m_cvt->StartCvt(channels, denoise ? kDenoiseRate : rate,
                                            denoise ? int(AV_SAMPLE_FMT_S16) : sampleFmt, m_info.width, m_info.reserved,
                                            m_info.frameNo);
            if (err) return err;
            if (m_frameSize > 0) m_cvt->SetFrameSamples(m_frameSize, true);
        }
        m_info.pixFmt = TARQUO_SOUND_MARK;
        m_info.ptsMs = 0;
        m_info.durationMs = 0;
        m_info.height = 0;

        if (m_effect == TARQUO_EFFECT_DENOISE) {
            const int err = StartDenoise();
            if (err) return err;
        }
        if ((m_effect == TARQUO_EFFECT_VOICE1 || m_effect == TARQUO_EFFECT_VOICE2) && m_frameFn && m_cvt)
            StartVoiceChange();

        m_origin = m_waitForOrigin ? -1 : SteadyMicros();
        m_started = false;
        m_sent = 0;
        m_filledFrames = m_cutFrames = m_followedFrames = 0;
        m_followPpm = 0;
        if (convert && m_waitForOrigin && !StartFollower()) return TARQUO_ERR_NOMEM;
        m_resync = false;
        m_gapFromUs = -1;
        // Silence flows at once while the server is awaited.
        m_flowing = m_awaitServer;
        m_endUs = -1;
        m_endReached = false;
        m_inputEnded = false;
        if (levelSetter.joinable()) levelSetter.join();
        if (!m_awaitServer && !m_capture.Start()) return TARQUO_ERR_WAVE_START;
        try {
            m_waveThread = std::thread(&CSoundIn::WaveInThreadProc, this);
        } catch (const std::system_error&) {
            return TARQUO_ERR_THREAD;
        }
        return TARQUO_OK;
    }();
    if (rc != TARQUO_OK) {
        m_stop = true;
        StopMic();
    }
    return rc;
}

int CSoundIn::StartDenoise() {
    m_denoise.reset(webrtc::AudioProcessing::Create());
    if (!m_denoise) {
        std::printf("Noise_Suppression WebRtcNs_Create err! \n");
        return TARQUO_ERR_DENOISE;
    }
    webrtc::NoiseSuppression* ns = m_denoise->noise_suppression();
    m_denoiseCvt.reset(new (std::nothrow) CCvtAudioFmt);
    if (!ns || ns->set_level(webrtc::NoiseSuppression::kHigh) != webrtc::AudioProcessing::kNoError ||
        ns->Enable(true) != webrtc::AudioProcessing::kNoError || !m_denoiseCvt ||
        m_denoiseCvt->StartCvt(m_channels, m_rate, m_sampleFmt, m_channels, kDenoiseRate, AV_SAMPLE_FMT_S16) != 0 ||
        m_denoiseCvt->SetFrameSamples(kDenoiseBlock, true) != 0) {
        std::printf("Noise_Suppression WebRtcNs_Init err! \n");
        return TARQUO_ERR_DENOISE;
    }
    m_planes.assign(std::size_t(kDenoiseBlock) * std::size_t(m_channels), 0.0f);
    m_denoised.assign(std::size_t(kDenoiseBlock) * std::size_t(m_channels), 0);
    return TARQUO_OK;
}

void CSoundIn::StartVoiceChange() {
    {
        std::lock_guard g(m_touchLock);
        m_touch = std::make_unique<soundtouch::SoundTouch>();
        m_touch->setSampleRate(unsigned(m_rate));
        m_touch->setChannels(unsigned(m_channels));
        m_touch->setPitch(m_effect == TARQUO_EFFECT_VOICE1 ? std::sqrt(2.0) : 1.5);
        m_touchIn = 0;
        m_touchFlushed = false;
    }
    try {
        m_touchThread = std::thread(&CSoundIn::DoneSoundTouch, this);
    } catch (const std::system_error&) {
        TQ_LOG(TARQUO_LOG_ERROR, "start ThreadSoundTouch error.");
        std::lock_guard g(m_touchLock);
        m_touch.reset();
    }
}

void CSoundIn::StopMic() {
    {
        std::lock_guard g(m_touchLock);
        if (m_touch) m_touch->flush();
    }
    {
        std::lock_guard g(m_endLock);
        m_stop = true;
    }
    m_endCv.notify_all();
    m_capture.Interrupt();
    if (m_waveThread.joinable()) m_waveThread.join();
    // Where the device's own times and its sample count parted: for telling a lost stretch of
    // sound from a late picture.
    if (m_rate > 0 && (m_filledFrames > 0 || m_cutFrames > 0 || m_followedFrames != 0))
        TQ_LOG(TARQUO_LOG_DEBUG,
               "Sound kept on its capture times: %lld ms of silence filled in, %lld ms cut, %+lld ms followed by "
               "the rate (%+d ppm at the end).",
               static_cast<long long>(m_filledFrames * 1000 / m_rate),
               static_cast<long long>(m_cutFrames * 1000 / m_rate),
               static_cast<long long>(m_followedFrames * 1000 / m_rate), m_followPpm);
    m_filledFrames = m_cutFrames = m_followedFrames = 0;
    m_follower.reset();
    if (m_touchThread.joinable()) m_touchThread.join();
    m_capture.Close();
    m_denoise.reset();
    m_denoiseCvt.reset();
    m_cvt.reset();
    std::lock_guard g(m_touchLock);
    m_touch.reset();
}

void CSoundIn::WaveInThreadProc() {
    std::vector<uint8_t> buf(static_cast<std::size_t>(m_bufferLen));
    if (m_awaitServer && !Reconnect()) return;
    while (!m_stop) {
        int64_t captureUs = 0;
        const int n = m_capture.Read(buf.data(), m_bufferLen, kReadWaitMs, &captureUs);
        if (n < 0) {
            TQ_LOG(TARQUO_LOG_ERROR, "waveIn device lost.");
            // The recorder's sound goes on from the returning server; the microphone test ends.
            if (m_frameFn && m_waitForOrigin && Reconnect()) continue;
            break;
        }
        if (n == 0 || m_stop) continue;
        m_flowing = true;
        if (m_frameFn) {
            const uint8_t* data = buf.data();
            int frames = n / m_blockAlign;
            if (!m_waitForOrigin) {
                HandOn(data, frames, int((SteadyMicros() - m_origin.load()) / 1000));
                continue;
            }
            // A source may hand over sound ahead of its time; it is taken when its time comes.
            const int64_t dueUs = captureUs + int64_t(frames) * 1000000 / m_rate;
            if (dueUs > SteadyMicros()) {
                std::unique_lock g(m_endLock);
                m_endCv.wait_for(g, std::chrono::microseconds(dueUs - SteadyMicros()), [&] { return m_stop.load(); });
            }
            if (m_stop) break;
            int64_t lead = 0;
            bool last = false;
            if (KeepAligned(data, frames, captureUs, &lead, &last)) {
                if (FillSilence(lead)) last = true;
                else if (frames > 0) HandOnFollowed(data, frames);
            }
            if (last) EndInput();
        } else if (m_rawFn) {
            m_rawFn(m_rawHandle, buf.data(), n, m_rawUser);
        }
    }
}

void CSoundIn::HandOn(const uint8_t* data, int frames, int ptsMs) {
    {
        std::lock_guard g(m_touchLock);
        if (m_touch) {
            ToFloat(data, frames);
            m_touch->putSamples(m_floats.data(), unsigned(frames));
            m_touchIn += frames;
            return;
        }
    }
    ProcessBlock(data, frames, ptsMs);
}

int64_t CSoundIn::SentUs() const { return m_origin.load() + m_sent * 1000000 / m_rate; }

bool CSoundIn::FillSilence(int64_t frames) {
    const int64_t origin = m_origin;
    const int64_t end = m_endUs;
    bool last = false;
    if (end >= 0 && origin >= 0) {
        const int64_t endAt = (end - origin) * m_rate / 1000000;
        if (m_sent + frames >= endAt) {
            frames = std::max<int64_t>(0, endAt - m_sent);
            last = true;
        }
    }
    if (frames > 0)
        m_silence.assign(std::size_t(m_rate / 10) * std::size_t(m_blockAlign), m_sampleFmt == AV_SAMPLE_FMT_U8 ? 0x80 : 0);
    while (frames > 0 && !m_stop) {
        const int piece = int(std::min<int64_t>(frames, m_rate / 10));
        HandOnFollowed(m_silence.data(), piece);
        m_filledFrames += piece;
        frames -= piece;
    }
    return last;
}

bool CSoundIn::Reconnect() {
    m_capture.Close();
    // Sound lost before the recording's start leaves no gap in it: a gap starts once there is
    // an origin, where the frames handed on end.
    const auto markGap = [this] {
        if (m_origin.load() < 0 || m_gapFromUs >= 0) return;
        m_gapFromUs = SentUs();
        if (m_gapFn) m_gapFn(m_gapFromUs, -1, m_gapUser);
    };
    markGap();
    const int bits = 8 * BytesPerSample(m_sampleFmt);
    while (!m_stop) {
        {
            std::unique_lock g(m_endLock);
            m_endCv.wait_for(g, std::chrono::milliseconds(kReconnectMs), [&] { return m_stop.load(); });
        }
        if (m_stop) return false;
        // Meanwhile the sound stays on the pictures' clock, in silence, up to the end once one is set.
        if (const int64_t o = m_origin; o >= 0) {
            markGap();
            const int64_t behind = (SteadyMicros() - kGapLagUs - o) * m_rate / 1000000 - m_sent;
            const int64_t end = m_endUs;
            if (FillSilence(end >= 0 ? std::numeric_limits<int64_t>::max() / 2 : std::max<int64_t>(behind, 0))) {
                EndInput();
                return false;
            }
        }
        bool open = m_capture.Open(m_devId, bits, m_rate, m_channels, m_bufferLen, kDeviceBuffers) ==
                    platform::SoundStatus::Ok;
        if (!open && m_devId != platform::kDefaultSoundSource)
            open = m_capture.Open(platform::kDefaultSoundSource, bits, m_rate, m_channels, m_bufferLen, kDeviceBuffers) ==
                   platform::SoundStatus::Ok;
        if (open && m_capture.Start()) {
            // A server that starts afresh has its own microphone level.
            SetMixerMicVolume(m_level);
            TQ_LOG(TARQUO_LOG_INFO, "waveIn device back.");
            m_resync = true;
            return true;
        }
        m_capture.Close();
    }
    return false;
}

bool CSoundIn::KeepAligned(const uint8_t*& data, int& frames, int64_t captureUs, int64_t* lead, bool* last) {
    *lead = 0;
    const int64_t origin = m_origin;
    if (origin < 0 || m_inputEnded) return false;  // captured before the recording's start, or after its end
    // Where this buffer belongs by its capture time, against where the frames handed on so far
    // end. The first frame kept is the one captured at the origin, and after the stream was
    // opened again the first is placed by its time too; later, sound lost before a buffer is
    // filled with silence, and a small difference (the device's clock drifting against the
    // machine's) is made up by the rate at which the frames are handed on.
    const int64_t at = (captureUs - origin) * m_rate / 1000000;
    // What the rate follower still holds comes out before this buffer.
    const int64_t held = m_follower ? swr_get_delay(m_follower.get(), m_rate) : 0;
    const int64_t off = at - (m_sent + held);
    const bool placed = !m_started || m_resync;
    const int64_t spread = placed ? 0 : int64_t(m_rate) * kSlackMs / 1000;
    if (off < -spread) {
        m_cutFrames += std::min<int64_t>(-off, frames);
        if (-off >= frames) return false;
        data += -off * m_blockAlign;
        frames -= int(-off);
    } else if (off > spread) {
        *lead = off;
    } else if (!placed) {
        FollowClock(off);
    }
    m_started = true;
    if (m_resync) {
        m_resync = false;
        if (m_gapFromUs >= 0) {
            const int64_t from = m_gapFromUs;
            m_gapFromUs = -1;
            if (m_gapFn) m_gapFn(from, origin + (m_sent + *lead) * 1000000 / m_rate, m_gapUser);
        }
    }
    const int64_t end = m_endUs;
    if (end >= 0) {
        const int64_t endAt = (end - origin) * m_rate / 1000000;
        *lead = std::clamp<int64_t>(endAt - m_sent, 0, *lead);
        const int64_t left = std::max<int64_t>(0, endAt - m_sent - *lead);
        if (left <= frames) {
            frames = int(left);
            *last = true;
        }
    }
    return *lead > 0 || frames > 0 || *last;
}

bool CSoundIn::StartFollower() {
    SwrContext* swr = nullptr;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, m_channels);
    const auto fmt = static_cast<AVSampleFormat>(m_sampleFmt);
    int r = swr_alloc_set_opts2(&swr, &layout, fmt, m_rate, &layout, fmt, m_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    m_follower.reset(swr);
    if (r >= 0 && swr) r = swr_init(swr);
    // A change of rate needs the resampler, which the same rate on both sides would leave out;
    // set up now, it starts with the first frame rather than mid-stream.
    if (r >= 0 && swr) r = swr_set_compensation(swr, 0, 0);
    if (r < 0 || !swr) {
        m_follower.reset();
        return false;
    }
    return true;
}

void CSoundIn::FollowClock(int64_t offFrames) {
    if (!m_follower) return;
    const int64_t ppm = std::clamp<int64_t>(offFrames * 1000000 / (int64_t(m_rate) * kFollowSeconds), -kFollowMaxPpm,
                                            kFollowMaxPpm);
    const int64_t distance = int64_t(m_rate) * kFollowDistanceSeconds;
    if (swr_set_compensation(m_follower.get(), int(ppm * distance / 1000000), int(distance)) >= 0)
        m_followPpm = int(ppm);
}

void CSoundIn::HandOnFollowed(const uint8_t* data, int frames) {
    if (!m_follower) {
        if (!data) return;
        HandOn(data, frames, int(m_sent * 1000 / m_rate));
        m_sent += frames;
        return;
    }
    const int room = swr_get_out_samples(m_follower.get(), frames);
    if (room <= 0) return;
    m_followed.resize(std::size_t(room) * std::size_t(m_blockAlign));
    uint8_t* out = m_followed.data();
    const uint8_t* in = data;
    const int got = swr_convert(m_follower.get(), &out, room, data ? &in : nullptr, data ? frames : 0);
    if (got <= 0) return;
    HandOn(m_followed.data(), got, int(m_sent * 1000 / m_rate));
    m_sent += got;
    m_followedFrames += got - (data ? frames : 0);
}

void CSoundIn::EndInput() {
    m_inputEnded = true;
    // The few frames the rate follower holds go out too.
    HandOnFollowed(nullptr, 0);
    if (m_denoise) {
        // The suppressor works in whole 10 ms blocks: silence completes the last one.
        const std::vector<uint8_t> silence(std::size_t(m_rate / 100 + 1) * std::size_t(m_blockAlign),
                                           m_sampleFmt == AV_SAMPLE_FMT_U8 ? 0x80 : 0);
        ProcessBlock(silence.data(), m_rate / 100 + 1, int(m_sent * 1000 / m_rate));
    }
    {
        std::lock_guard g(m_touchLock);
        if (m_touch) {
            // What the shifter holds back goes out now; its thread says when it is out.
            m_touch->flush();
            m_touchFlushed = true;
            return;
        }
    }
    SignalEnd();
}

void CSoundIn::SignalEnd() {
    {
        std::lock_guard g(m_endLock);
        m_endReached = true;
    }
    m_endCv.notify_all();
}

void CSoundIn::FinishAt(int64_t endUs, int waitMs) {
    SetEnd(endUs);
    std::unique_lock g(m_endLock);
    m_endCv.wait_for(g, std::chrono::milliseconds(waitMs), [&] { return m_endReached || m_stop; });
}

void CSoundIn::DoneSoundTouch() {
    if (!m_cvt) return;
    // Sized in sample frames, whatever the device's sample width.
    std::vector<float> shifted(std::size_t(kFramesPerBuffer) * std::size_t(m_channels));
    std::vector<uint8_t> samples(std::size_t(kFramesPerBuffer) * std::size_t(m_blockAlign));
    // Frames handed on: the shifter keeps their places, so their count is their time.
    int64_t out = 0;
    bool ended = false;
    while (!m_stop) {
        unsigned got = 0;
        bool drained = false;
        {
            std::lock_guard g(m_touchLock);
            if (!m_touch) return;
            got = m_touch->receiveSamples(shifted.data(), kFramesPerBuffer);
            // Never more than went in: a flush pads the last stretch out.
            got = unsigned(std::clamp<int64_t>(m_touchIn - out, 0, got));
            drained = m_touchFlushed && m_touch->numSamples() == 0;
        }
        if (got > 0) {
            FromFloat(shifted.data(), int(got), samples.data());
            ProcessBlock(samples.data(), int(got), int(out * 1000 / m_rate));
            out += got;
        }
        if (drained && !ended) {
            ended = true;
            SignalEnd();
        }
        if (got == 0) {
            // Nothing ready: wait a little, or less when stopping.
            for (int i = 0; i < 10 && !m_stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void CSoundIn::ProcessBlock(const uint8_t* data, int samples, int ptsMs) {
    if (!m_cvt) return;
    if (m_denoise) {
        Denoise(data, samples, ptsMs);
    } else {
        m_cvt->ConvertSamples(data, samples, ptsMs);
    }
    DeliverFrames();
}

void CSoundIn::Denoise(const uint8_t* data, int samples, int ptsMs) {
    m_denoiseCvt->ConvertSamples(data, samples, ptsMs);
    uint8_t* block = nullptr;
    int bytes = 0, pts = 0, dur = 0;
    const std::size_t ch = std::size_t(m_channels);
    while (!m_stop && m_denoiseCvt->GetFrame(&block, &bytes, &pts, &dur)) {
        const auto* in = reinterpret_cast<const int16_t*>(block);
        std::vector<float*> planes(ch);
        for (std::size_t c = 0; c < ch; ++c) planes[c] = m_planes.data() + c * kDenoiseBlock;
        for (std::size_t i = 0; i < std::size_t(kDenoiseBlock); ++i)
            for (std::size_t c = 0; c < ch; ++c) planes[c][i] = float(in[i * ch + c]) / 32768.0f;
        const webrtc::StreamConfig config(kDenoiseRate, m_channels);
        if (m_denoise->ProcessStream(planes.data(), config, config, planes.data()) == webrtc::AudioProcessing::kNoError) {
            for (std::size_t i = 0; i < std::size_t(kDenoiseBlock); ++i)
                for (std::size_t c = 0; c < ch; ++c)
                    m_denoised[i * ch + c] = int16_t(std::lround(std::clamp(planes[c][i] * 32768.0f, -32768.0f, 32767.0f)));
            m_cvt->ConvertSamples(reinterpret_cast<const uint8_t*>(m_denoised.data()), kDenoiseBlock, pts);
        } else {
            m_cvt->ConvertSamples(block, kDenoiseBlock, pts);
        }
        m_denoiseCvt->PopFrame();
    }
}

void CSoundIn::DeliverFrames() {
    uint8_t* data = nullptr;
    int bytes = 0, pts = 0, dur = 0;
    while (!m_stop && m_cvt->GetFrame(&data, &bytes, &pts, &dur)) {
        m_info.ptsMs = pts;
        if (m_frameFn) m_frameFn(&m_info, data, bytes, m_frameUser);
        m_cvt->PopFrame();
    }
}

void CSoundIn::ToFloat(const uint8_t* data, int frames) {
    const std::size_t n = std::size_t(frames) * std::size_t(m_channels);
    m_floats.resize(n);
    if (m_sampleFmt == AV_SAMPLE_FMT_U8) {
        for (std::size_t i = 0; i < n; ++i) m_floats[i] = (float(data[i]) - 128.0f) / 128.0f;
    } else {
        const auto* s = reinterpret_cast<const int16_t*>(data);
        for (std::size_t i = 0; i < n; ++i) m_floats[i] = float(s[i]) / 32768.0f;
    }
}

void CSoundIn::FromFloat(const float* src, int frames, uint8_t* dst) const {
    const std::size_t n = std::size_t(frames) * std::size_t(m_channels);
    if (m_sampleFmt == AV_SAMPLE_FMT_U8) {
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = uint8_t(std::lround(std::clamp(src[i] * 128.0f + 128.0f, 0.0f, 255.0f)));
    } else {
        auto* d = reinterpret_cast<int16_t*>(dst);
        for (std::size_t i = 0; i < n; ++i) d[i] = int16_t(std::lround(std::clamp(src[i] * 32768.0f, -32768.0f, 32767.0f)));
    }
}

bool CSoundIn::GetWaveFmt(int devId, int* channels, int* rate, int* sampleFmt) {
    std::vector<platform::SoundSourceInfo> list;
    if (platform::ListSoundSources(list) != platform::SoundStatus::Ok || list.empty()) {
        TQ_LOG(TARQUO_LOG_DEBUG, "No Sound Device");
        return false;
    }
    platform::SoundSourceInfo source;
    uint32_t offered = 0;
    if (platform::FindSoundSource(devId, source) == platform::SoundStatus::Ok)
        offered = WaveFormatsOf(source.bits, source.rate, source.channels);
    return PickWaveFormat(offered, channels, rate, sampleFmt);
}

int CSoundIn::GetVolume(int* percent) {
    if (!percent || *percent < 0) return TARQUO_ERR_PARAM;
    int level = 0;
    bool muted = false;
    const platform::SoundStatus st = platform::GetSoundSourceVolume(platform::kDefaultSoundSource, &level, &muted);
    if (st != platform::SoundStatus::Ok) {
        TQ_LOG(TARQUO_LOG_ERROR, "GetDefaultAudioEndpoint error(0x%x).", unsigned(st));
        return TARQUO_FAIL;
    }
    // Reading the level always leaves the microphone unmuted.
    if (muted && platform::SetSoundSourceMute(platform::kDefaultSoundSource, false) != platform::SoundStatus::Ok) {
        TQ_LOG(TARQUO_LOG_ERROR, "GetMute error(0x%x).", unsigned(platform::SoundStatus::Failed));
        return TARQUO_FAIL;
    }
    *percent = level;
    return TARQUO_OK;
}
