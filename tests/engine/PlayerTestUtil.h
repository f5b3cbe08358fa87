#pragma once
// Player tests: play windows in memory (one that keeps every presented picture with the time it
// came), and a play-end recorder.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "MediaFixtures.h"
#include "Tarquo.h"
#include "platform/VideoTarget.h"

namespace enginetest {

// A play window the engine draws into: a registered target of a fixed client size that hands
// every presented picture (BGRA, top-down) to `present`, on the engine's draw thread. Its owner
// declares it after what `present` uses, so that it is unregistered before that goes.
class PresentTarget {
public:
    using Present = std::function<void(const std::uint8_t* bits, int w, int h, int stride)>;

    PresentTarget(int w, int h, Present present) : m_width(w), m_height(h), m_present(std::move(present)) {
        platform::VideoTarget t;
        t.user = this;
        t.clientSize = [](void* u, int* cw, int* ch) {
            auto* self = static_cast<PresentTarget*>(u);
            *cw = self->m_width;
            *ch = self->m_height;
            return true;
        };
        t.present = [](void* u, const std::uint8_t* bits, int pw, int ph, int stride) {
            static_cast<PresentTarget*>(u)->m_present(bits, pw, ph, stride);
        };
        t.alive = [](void* u) { return static_cast<PresentTarget*>(u)->m_alive.load(); };
        m_handle = platform::RegisterVideoTarget(t);
    }
    ~PresentTarget() {
        if (m_handle) platform::UnregisterVideoTarget(m_handle);
    }
    PresentTarget(const PresentTarget&) = delete;
    PresentTarget& operator=(const PresentTarget&) = delete;

    TarquoWindow Handle() const { return m_handle; }
    void SetAlive(bool on) { m_alive = on; }

private:
    int m_width, m_height;
    Present m_present;
    std::atomic<bool> m_alive{true};
    TarquoWindow m_handle = 0;
};

// Keeps every presented picture with the time it came.
class MemoryTarget {
public:
    struct Frame {
        std::chrono::steady_clock::time_point at;
        int width, height;
        std::vector<std::uint8_t> bgra;  // top-down
    };

    MemoryTarget(int w, int h, bool keepPixels = true)
        : m_keep(keepPixels), m_target(w, h, [this](const std::uint8_t* bits, int pw, int ph, int stride) {
              Frame f{std::chrono::steady_clock::now(), pw, ph, {}};
              if (m_keep) {
                  f.bgra.resize(std::size_t(pw) * ph * 4);
                  for (int y = 0; y < ph; ++y)
                      std::copy_n(bits + std::size_t(y) * stride, pw * 4, &f.bgra[std::size_t(y) * pw * 4]);
              }
              std::lock_guard lock(m_mutex);
              m_frames.push_back(std::move(f));
          }) {}
    TarquoWindow Handle() const { return m_target.Handle(); }
    void SetAlive(bool on) { m_target.SetAlive(on); }
    std::vector<Frame> Frames() {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    std::size_t Count() {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }

private:
    bool m_keep;
    std::mutex m_mutex;
    std::vector<Frame> m_frames;
    PresentTarget m_target;
};

// Counts play-end calls and keeps their results.
struct PlayEnds {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> results;

    static void Callback(TarquoInstance, int result, void* user, void*) {
        auto* self = static_cast<PlayEnds*>(user);
        {
            std::lock_guard g(self->m);
            self->results.push_back(result);
        }
        self->cv.notify_all();
    }
    bool WaitFor(std::size_t n, int timeoutMs) {
        std::unique_lock g(m);
        return cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return results.size() >= n; });
    }
    std::vector<int> Results() {
        std::lock_guard g(m);
        return results;
    }
};

// A window player into a 64x48 memory target, with its play-end record; stopped and freed when
// it goes.
struct WindowPlayer {
    TarquoInstance p = nullptr;
    PlayEnds ends;
    MemoryTarget target;

    explicit WindowPlayer(bool keepPixels = false) : target(64, 48, keepPixels) {
        if (Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &p) != 0) return;
        Tarquo_RegisterPlayEndCallBack(p, &PlayEnds::Callback, &ends, nullptr);
        Tarquo_SetPlayWnd(p, target.Handle());
    }
    ~WindowPlayer() {
        Tarquo_Stop(p);
        Tarquo_FreeInstance(p);
    }
};

// The clip time of a shown picture of a numbered clip: picture N one grey of luma 16 + 2N,
// read back from the full-range RGB at its centre.
inline int NumberedPictureMs(const MemoryTarget::Frame& f) {
    const std::uint8_t* p = f.bgra.data() + (std::size_t(f.height / 2) * f.width + f.width / 2) * 4;
    const double luma = 16.0 + p[1] * 219.0 / 255.0;
    return int(std::lround((luma - 16.0) / 2.0)) * 40;
}

inline std::string Blank(int durationMs, int w, int h) {
    return "BlankSource:" + std::to_string(durationMs) + ":" + std::to_string(w) + ":" + std::to_string(h);
}

// A 4 s clip of 100 pictures at 25 a second, picture N one grey of luma 16 + 2N (lossless), and
// sound whose sample n (both channels) is floor(n / 8) + 1: never silent, and every sample tells
// its place within 8.
// With soundSeconds below 4 its sound ends before its pictures.
inline std::string CountingClip(int soundSeconds = 4) {
    return MediaFixtures::Get().Make(
        soundSeconds == 4 ? "counting.mov" : "counting_sound" + std::to_string(soundSeconds) + ".mov",
        "-f lavfi -i \"color=c=black:size=64x48:rate=25:duration=4,format=yuv420p,geq=lum='16+2*N':cb=128:cr=128\" "
        "-f lavfi -i \"aevalsrc='(floor(n/8)+1)/32768|(floor(n/8)+1)/32768':s=44100:d=" +
            std::to_string(soundSeconds) +
            "\" "
            "-c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p -c:a pcm_s16le -f mov");
}

// The clip sample a heard sample of the counting clip carries; -1 for silence.
inline int ClipSample(std::int16_t v) { return v > 0 ? 8 * (v - 1) : -1; }
inline double SampleMs(int sample) { return sample / 44.1; }

}  // namespace enginetest
