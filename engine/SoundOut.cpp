#include "SoundOut.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "EngineLog.h"
#include "FfmpegPtr.h"
#include "Tarquo.h"
#include "platform/SoundPlayback.h"

namespace {

template <typename T, typename Mean>
void MixAs(std::uint8_t* own, const std::uint8_t* bg, int len, Mean mean) {
    const std::size_t n = std::size_t(len) / sizeof(T);
    for (std::size_t i = 0; i < n; ++i) {
        T a, b;
        std::memcpy(&a, own + i * sizeof(T), sizeof(T));
        std::memcpy(&b, bg + i * sizeof(T), sizeof(T));
        const T m = mean(a, b);
        std::memcpy(own + i * sizeof(T), &m, sizeof(T));
    }
}

}  // namespace

bool MixSoundBlocks(int sampleFmt, std::uint8_t* own, const std::uint8_t* background, int len) {
    if (!own || !background || len <= 0) return false;
    // Planar and packed blocks mix alike: sample by sample at the same offsets.
    switch (av_get_packed_sample_fmt(AVSampleFormat(sampleFmt))) {
        case AV_SAMPLE_FMT_U8:
            MixAs<std::uint8_t>(own, background, len, [](std::uint8_t a, std::uint8_t b) {
                return std::uint8_t((unsigned(a) + unsigned(b)) / 2);
            });
            return true;
        case AV_SAMPLE_FMT_S16:
            MixAs<std::int16_t>(own, background, len, [](std::int16_t a, std::int16_t b) {
                return std::int16_t((b >> 1) + (a >> 1));
            });
            return true;
        case AV_SAMPLE_FMT_S32:
            MixAs<std::int32_t>(own, background, len, [](std::int32_t a, std::int32_t b) {
                return std::int32_t((b >> 1) + (a >> 1));
            });
            return true;
        case AV_SAMPLE_FMT_S64:
            MixAs<std::int64_t>(own, background, len, [](std::int64_t a, std::int64_t b) {
                return std::int64_t((b >> 1) + (a >> 1));
            });
            return true;
        case AV_SAMPLE_FMT_FLT:
            MixAs<float>(own, background, len, [](float a, float b) { return 0.5f * a + 0.5f * b; });
            return true;
        case AV_SAMPLE_FMT_DBL:
            MixAs<double>(own, background, len, [](double a, double b) { return 0.5 * a + 0.5 * b; });
            return true;
        default:
            return false;
    }
}

// Plays silence into a new stream for up to kWarmMs while goOn holds; the blocks written, or
// -1 when the stream failed.
namespace {

template <typename GoOn>
int PlayWarmingSilence(platform::SoundPlayback& playback, GoOn goOn) {
    static const std::vector<std::uint8_t> silence(CSoundOut::kBlockBytes, 0);
    int blocks = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(CSoundOut::kWarmMs);
    while (goOn() && std::chrono::steady_clock::now() < until) {
        if (playback.Write(silence.data(), CSoundOut::kBlockBytes, 10) < 0) return -1;
        ++blocks;
    }
    return blocks;
}

}  // namespace

CSoundOut::CSoundOut() = default;

CSoundOut::~CSoundOut() {
    m_warmStop = true;
    JoinWarm();
    // Ended before the stream goes: the keeper may be swapping one in.
    m_keeper.End();
    Close();
}

std::unique_ptr<platform::SoundPlayback> CSoundOut::NewPlayback() {
    auto playback = std::make_unique<platform::SoundPlayback>();
    playback->SetLostHook(&CSoundOut::OnLost, this);
    return playback;
}

void CSoundOut::ResetClockLocked() {
    m_written.clear();
    m_writtenBytes = 0;
    m_writtenUntilMs = -1;
    m_lastPlayed = -1;
}

void CSoundOut::SetStateHook(StateHook hook, void* user) {
    std::lock_guard g(m_hookLock);
    m_stateHook = hook;
    m_stateUser = user;
}

void CSoundOut::TellState(SinkState state) {
    StateHook hook = nullptr;
    void* user = nullptr;
    {
        std::lock_guard g(m_hookLock);
        hook = m_stateHook;
        user = m_stateUser;
    }
    if (hook) hook(user, state);
}

CSoundOut::SinkState CSoundOut::State() const {
    if (m_lost) return SinkState::Lost;
    return IsOpen() ? SinkState::Open : SinkState::Closed;
}

void CSoundOut::OnLost(void* user) { static_cast<CSoundOut*>(user)->NoteLost(); }

void CSoundOut::NoteLost() {
    // On the lost stream's thread, its lock held: only noted here; the keeper does the rest.
    // Without a keeper the sink stays lost until the next Start opens a stream.
    m_keeper.Wake();
}

void CSoundOut::KeepTurn() {
    // A loss told of a stream that is no longer the sink's changes nothing.
    if (Alive() || !IsOpen()) return;
    m_lost = true;
    TellState(SinkState::Lost);
    bool back = Return();
    while (!back && !m_keeper.WaitEnded(std::chrono::milliseconds(kRetryMs)) && m_lost) back = Return();
    if (back || !m_lost) TellState(State());
}

bool CSoundOut::Return() {
    // A Start or a Close meanwhile has ended the loss.
    if (!m_lost) return true;
    auto playback = NewPlayback();
    if (playback->Open(kRate, kChannels, kBlockBytes, kBlocks) != platform::SoundStatus::Ok) return false;
    // A server that comes back is a sink that no stream has played to: it renders far ahead
    // (see Warm). While no run plays into the sink the new stream plays silence a while first,
    // so that the resume or the next run is heard at once.
    const int warmed =
        PlayWarmingSilence(*playback, [this] { return (m_paused || m_parked) && m_lost && !m_keeper.Ended(); });
    if (warmed < 0 || (warmed > 0 && !playback->Restart())) return false;
    if (m_paused) playback->Pause(true);
    std::unique_ptr<platform::SoundPlayback> old;
    {
        std::unique_lock s(m_streamLock);
        // Not over a stream that a Start opened meanwhile, nor after a Close.
        if (!m_lost || !m_playback || m_playback->Alive()) return true;
        old = std::exchange(m_playback, std::move(playback));
        std::lock_guard c(m_clockLock);
        ResetClockLocked();
        m_lost = false;
    }
    ++m_returns;
    return true;
}

void CSoundOut::JoinWarm() {
    std::thread t;
    {
        std::lock_guard g(m_warmLock);
        t = std::move(m_warm);
    }
    if (t.joinable()) t.join();
}

void CSoundOut::Warm() {
    std::lock_guard g(m_warmLock);
    if (m_warm.joinable() || IsOpen()) return;
    m_warmStop = false;
    try {
        m_warm = std::thread([this] {
            auto playback = NewPlayback();
            if (playback->Open(kRate, kChannels, kBlockBytes, kBlocks) != platform::SoundStatus::Ok) return;
            // A sink that no stream has played to renders far ahead (more than half a second), and
            // a new stream's first sound waits behind that; once a stream has played a while, the
            // sink keeps to the stream's pace. A second of silence played now does what a first
            // run would, so that the first run starts as a later one. A Start cuts it short.
            PlayWarmingSilence(*playback, [this] { return !m_warmStop.load(); });
            playback->Flush();
            std::unique_lock s(m_streamLock);
            if (!m_playback) {
                m_playback = std::move(playback);
                m_parked = true;
            }
        });
    } catch (const std::system_error&) {
        // The first Start opens the stream itself.
    }
}

int CSoundOut::Start(int volume, bool mute) {
    m_warmStop = true;
    JoinWarm();
    // A parked stream starts over (its format is the device format, always the same); a sink
    // left without streams renders seconds ahead, and a new stream is heard only after that.
    bool restarted = false;
    {
        std::shared_lock s(m_streamLock);
        restarted = m_playback && m_playback->Restart();
    }
    if (!restarted) {
        // Made aside and swapped in whole: readers meanwhile keep the old stream.
        auto playback = NewPlayback();
        const platform::SoundStatus st = playback->Open(kRate, kChannels, kBlockBytes, kBlocks);
        if (st != platform::SoundStatus::Ok) {
            TQ_LOG(TARQUO_LOG_ERROR, "waveOutOpen error(%d).", int(st));
            return TARQUO_ERR_WAVE_OPEN;
        }
        std::unique_lock s(m_streamLock);
        std::swap(m_playback, playback);
    }
    {
        std::lock_guard g(m_clockLock);
        ResetClockLocked();
    }
    // A stream that plays: any loss before it is over.
    m_lost = false;
    m_paused = m_parked = false;
    m_abort = false;
    SetVolume(volume);
    m_mute = mute;
    return TARQUO_OK;
}

// The samples are scaled by volume / 100, so that every step of the player's volume is heard;
// a factor of volume / 400 that only silences at 0 would make 1 and 100 sound alike.
void CSoundOut::SetVolume(int volume) {
    m_level = volume <= 0 ? 0.0f : volume >= 100 ? 1.0f : float(volume) / 100.0f;
}

bool CSoundOut::IsOpen() const {
    std::shared_lock s(m_streamLock);
    return m_playback && m_playback->IsOpen();
}

bool CSoundOut::Alive() const {
    std::shared_lock s(m_streamLock);
    return m_playback && m_playback->Alive();
}

bool CSoundOut::HasRoom(int len) const {
    std::shared_lock s(m_streamLock);
    return m_playback && m_playback->IsOpen() && m_playback->FreeBytes() >= len;
}

bool CSoundOut::HeardMs(int* ms) {
    std::int64_t played = -1;
    {
        std::shared_lock s(m_streamLock);
        if (!m_playback || !m_playback->IsOpen()) return false;
        played = m_playback->PlayedBytes();
    }
    if (played <= 0) return false;
    // A position that stands still is no clock: the device stalled or ran out of sound.
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard g(m_clockLock);
    if (played != m_lastPlayed) {
        m_lastPlayed = played;
        m_lastPlayedAt = now;
    } else if (now - m_lastPlayedAt > std::chrono::milliseconds(kStallMs)) {
        return false;
    }
    while (!m_written.empty() && m_written.front().startByte + m_written.front().len <= played) m_written.pop_front();
    if (m_written.empty() || m_written.front().startByte > played || m_written.front().timeMs < 0) return false;
    const Written& w = m_written.front();
    *ms = w.timeMs + int(double(played - w.startByte) / kBytesPerMs);
    return true;
}

bool CSoundOut::WrittenUntilMs(int* ms) {
    std::lock_guard g(m_clockLock);
    if (m_writtenUntilMs < 0) return false;
    *ms = m_writtenUntilMs;
    return true;
}

bool CSoundOut::Write(const std::uint8_t* data, int len, int timeMs) {
    std::shared_lock s(m_streamLock);
    if (!m_playback || !m_playback->IsOpen() || !data || len <= 0) return false;
    const std::uint8_t* block = data;
    const float level = m_level.load();
    if (m_mute || level < 1.0f) {
        m_scaled.resize(std::size_t(len));
        if (m_mute || level <= 0.0f) {
            std::memset(m_scaled.data(), 0, m_scaled.size());
        } else {
            const std::size_t n = std::size_t(len) / 2;
            for (std::size_t i = 0; i < n; ++i) {
                std::int16_t s;
                std::memcpy(&s, data + 2 * i, 2);
                const long v = std::lround(float(s) * level);
                s = std::int16_t(std::clamp(v, -32768L, 32767L));
                std::memcpy(m_scaled.data() + 2 * i, &s, 2);
            }
            if (len % 2) m_scaled[std::size_t(len) - 1] = data[len - 1];
        }
        block = m_scaled.data();
    }
    if (m_playback->Write(block, len, 0) != 1) return false;
    std::lock_guard g(m_clockLock);
    // Far more than the ring holds: what falls off the front has long been heard.
    if (m_written.size() >= 256) m_written.pop_front();
    m_written.push_back(Written{m_writtenBytes, len, timeMs});
    m_writtenBytes += len;
    m_writtenUntilMs = timeMs < 0 ? -1 : timeMs + int(double(len) / kBytesPerMs);
    return true;
}

int CSoundOut::QueuedMs() const {
    std::shared_lock s(m_streamLock);
    if (!m_playback || !m_playback->IsOpen()) return 0;
    const int room = m_playback->FreeBytes();
    if (room < 0) return 0;
    return int(std::max(0, kBlocks * kBlockBytes - room) / kBytesPerMs);
}

void CSoundOut::Abort() {
    {
        std::lock_guard a(m_abortLock);
        m_abort = true;
    }
    m_abortCv.notify_all();
}

void CSoundOut::PlayOut(int boundMs) {
    // The position must keep moving: a stalled or paused sink ends the wait well before the bound.
    constexpr auto kStall = std::chrono::milliseconds(300);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    std::int64_t last = -1;
    auto movedAt = std::chrono::steady_clock::now();
    for (;;) {
        std::int64_t played = -1;
        {
            std::shared_lock s(m_streamLock);
            if (!m_playback || !m_playback->Alive() || m_playback->Corked()) return;
            played = m_playback->PlayedBytes();
        }
        {
            std::lock_guard g(m_clockLock);
            if (m_writtenBytes <= 0 || played >= m_writtenBytes) return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (played != last) {
            last = played;
            movedAt = now;
        } else if (now - movedAt > kStall) {
            return;
        }
        if (now >= until) return;
        std::unique_lock a(m_abortLock);
        if (m_abortCv.wait_for(a, std::chrono::milliseconds(10), [this] { return m_abort.load(); })) return;
    }
}

void CSoundOut::Pause(bool on) {
    std::shared_lock s(m_streamLock);
    m_paused = on;
    if (m_playback) m_playback->Pause(on);
}

void CSoundOut::Park() {
    std::shared_lock s(m_streamLock);
    if (!m_playback || !m_playback->IsOpen()) return;
    m_parked = true;
    m_paused = false;
    m_playback->Flush();
}

void CSoundOut::Close(bool playOut) {
    std::unique_ptr<platform::SoundPlayback> playback;
    {
        std::unique_lock s(m_streamLock);
        playback = std::move(m_playback);
        m_lost = false;
    }
    if (!playback) return;
    // The queued sound plays out, but a stalled device cannot hold the caller.
    if (playOut && playback->IsOpen()) playback->Drain(kCloseWaitMs);
}
