#pragma once
// Player tests: an in-memory play window that keeps every presented picture with the time it
// came, and a play-end recorder.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Tarquo.h"
#include "platform/VideoTarget.h"

namespace enginetest {

class MemoryTarget {
public:
    struct Frame {
        std::chrono::steady_clock::time_point at;
        int width, height;
        std::vector<std::uint8_t> bgra;  // top-down
    };

    MemoryTarget(int w, int h, bool keepPixels = true) : m_width(w), m_height(h), m_keep(keepPixels) {
        platform::VideoTarget t;
        t.user = this;
        t.clientSize = [](void* u, int* w, int* h) {
            auto* self = static_cast<MemoryTarget*>(u);
            *w = self->m_width;
            *h = self->m_height;
            return true;
        };
        t.present = [](void* u, const std::uint8_t* bits, int w, int h, int stride) {
            auto* self = static_cast<MemoryTarget*>(u);
            Frame f{std::chrono::steady_clock::now(), w, h, {}};
            if (self->m_keep) {
                f.bgra.resize(std::size_t(w) * h * 4);
                for (int y = 0; y < h; ++y)
                    std::copy_n(bits + std::size_t(y) * stride, w * 4, &f.bgra[std::size_t(y) * w * 4]);
            }
            std::lock_guard lock(self->m_mutex);
            self->m_frames.push_back(std::move(f));
        };
        t.alive = [](void* u) { return static_cast<MemoryTarget*>(u)->m_alive.load(); };
        m_handle = platform::RegisterVideoTarget(t);
    }
    ~MemoryTarget() {
        if (m_handle) platform::UnregisterVideoTarget(m_handle);
    }
    TarquoWindow Handle() const { return m_handle; }
    void SetAlive(bool on) { m_alive = on; }
    std::vector<Frame> Frames() {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    std::size_t Count() {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }

private:
    int m_width, m_height;
    bool m_keep;
    std::atomic<bool> m_alive{true};
    TarquoWindow m_handle = 0;
    std::mutex m_mutex;
    std::vector<Frame> m_frames;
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

inline std::string Blank(int durationMs, int w, int h) {
    return "BlankSource:" + std::to_string(durationMs) + ":" + std::to_string(w) + ":" + std::to_string(h);
}

}  // namespace enginetest
