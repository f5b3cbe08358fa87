#pragma once
// Sound written into a sound server's pipe source in real time, as a microphone hands it over:
// block n (441 mono samples, 10 ms at 44100 Hz) is due n block periods after the start. The
// feeder never drops a block of its own accord: one that finds the pipe full waits for room,
// and a feeder that was held up (a busy machine) writes what is due at once, ahead of the
// reader. A block is lost only where a device would lose it: no server reads the pipe, or the
// server has not read it for kOverrun (nobody records from the source, or the server is held):
// then it is counted, so that a test tells what the source lost from what the engine did.
// A server that comes (back) later reads from the block of its time on.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class PipeFeeder {
public:
    // How long a block waits for room before it is lost, as a device's buffer overruns.
    static constexpr std::chrono::milliseconds kOverrun{200};

    PipeFeeder() = default;
    ~PipeFeeder() { Stop(); }
    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;

    // sample(n, i) is sample i of block n; keep(n) runs when block n is due and says whether
    // it is written (false: lost on the way, not counted). pipeBytes sets the pipe's size: what
    // waits in it while nobody records is the source's backlog when a recording starts.
    template <typename Sample, typename Keep>
    void Start(const std::string& fifo, std::chrono::microseconds period, Sample sample, Keep keep,
               int pipeBytes = 4096) {
        stop_ = false;
        thread_ = std::thread([this, fifo, period, sample, keep, pipeBytes] {
            std::vector<std::int16_t> block(441);
            const auto t0 = std::chrono::steady_clock::now();
            int fd = -1;
            for (int n = 0; !stop_; ++n) {
                const auto due = t0 + n * period;
                std::this_thread::sleep_until(due);
                if (!keep(n)) continue;
                if (fd < 0) {
                    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd < 0) {
                        Lose(n);
                        continue;
                    }
                    fcntl(fd, F_SETPIPE_SZ, pipeBytes);
                }
                for (int i = 0; i < 441; ++i) block[std::size_t(i)] = sample(n, i);
                const auto* p = reinterpret_cast<const std::uint8_t*>(block.data());
                std::size_t left = sizeof(std::int16_t) * block.size();
                bool broken = false;
                // A pipe write of less than a page is whole or nothing.
                while (left > 0 && !stop_) {
                    const ssize_t w = write(fd, p, left);
                    if (w > 0) {
                        p += w;
                        left -= std::size_t(w);
                        continue;
                    }
                    if (w < 0 && errno != EAGAIN) {
                        broken = true;
                        break;
                    }
                    if (std::chrono::steady_clock::now() - due > kOverrun) break;
                    pollfd pfd{fd, POLLOUT, 0};
                    poll(&pfd, 1, 20);
                }
                if (left > 0 && !stop_) {
                    Lose(n);
                    if (broken) {
                        close(fd);
                        fd = -1;
                    }
                }
            }
            if (fd >= 0) close(fd);
        });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // The blocks lost since Start, in order.
    std::vector<int> Lost() const {
        std::lock_guard g(lock_);
        return lost_;
    }
    // The lost blocks from block `from` on.
    int LostFrom(int from) const {
        std::lock_guard g(lock_);
        int count = 0;
        for (int n : lost_) count += n >= from;
        return count;
    }

private:
    void Lose(int n) {
        std::lock_guard g(lock_);
        lost_.push_back(n);
    }

    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<int> lost_;
    std::thread thread_;
};

}  // namespace testsupport
