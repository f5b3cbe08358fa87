#pragma once
// Sound written into a sound server's pipe source in real time, as a microphone hands it over:
// block n (441 mono samples, 10 ms at 44100 Hz) at n block periods after the start. A block
// that finds no server reading the pipe, or no room in it, is lost, as a device's would be; a
// server that comes (back) later reads from the block of its time on.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class PipeFeeder {
public:
    PipeFeeder() = default;
    ~PipeFeeder() { Stop(); }
    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;

    // sample(n, i) is sample i of block n; keep(n) runs when block n is due and says whether
    // it is written (false: lost on the way).
    template <typename Sample, typename Keep>
    void Start(const std::string& fifo, std::chrono::microseconds period, Sample sample, Keep keep) {
        thread_ = std::thread([this, fifo, period, sample, keep] {
            std::vector<std::int16_t> block(441);
            const auto t0 = std::chrono::steady_clock::now();
            int fd = -1;
            for (int n = 0; !stop_; ++n) {
                std::this_thread::sleep_until(t0 + n * period);
                if (!keep(n)) continue;
                if (fd < 0) {
                    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd < 0) continue;
                    // What waits in the pipe is unknown to the server: keep it to one page.
                    fcntl(fd, F_SETPIPE_SZ, 4096);
                }
                for (int i = 0; i < 441; ++i) block[std::size_t(i)] = sample(n, i);
                if (write(fd, block.data(), sizeof(std::int16_t) * block.size()) < 0 && errno != EAGAIN) {
                    close(fd);
                    fd = -1;
                }
            }
            if (fd >= 0) close(fd);
        });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testsupport
