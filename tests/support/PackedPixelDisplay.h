#pragma once
// An X display of its own in front of the test's server that shows its clients a screen of
// 24 bits per pixel (B,G,R packed, rows padded to 32 bits), as some real servers have and
// Xvfb cannot make: the depth-24 pixmap format is announced with 24 bits per pixel, the
// images of get_image are repacked from the server's 32 bits, and MIT-SHM is announced as
// missing (a shared image would bypass the repacking). All else is relayed as it is.
// Little-endian clients only (the byte order of this machine's xcb).
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ProxyDisplaySocket.h"

namespace testsupport {

class PackedPixelDisplay {
public:
    PackedPixelDisplay() {
        signal(SIGPIPE, SIG_IGN);
        target_ = RealDisplaySocket();
        if (target_.empty()) return;
        listen_ = ListenOnFreeDisplay(850 + getpid() % 50, 900, 8, &path_, &display_);
        if (listen_ >= 0) acceptor_ = std::thread([this] { Accept(); });
    }
    ~PackedPixelDisplay() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        {
            std::lock_guard g(lock_);
            for (int fd : fds_) shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : relays_) t.join();
        for (int fd : fds_) close(fd);
        if (listen_ >= 0) {
            close(listen_);
            unlink(path_.c_str());
        }
    }
    PackedPixelDisplay(const PackedPixelDisplay&) = delete;
    PackedPixelDisplay& operator=(const PackedPixelDisplay&) = delete;

    bool ok() const { return listen_ >= 0; }
    const std::string& Display() const { return display_; }
    // get_image replies repacked so far.
    int Repacked() const { return repacked_; }

private:
    struct Pending {
        std::uint8_t opcode = 0;
        int width = 0;
        bool shm = false;  // a query for MIT-SHM
    };
    struct Connection {
        int client = -1, server = -1;
        std::mutex lock;  // guards pending
        std::map<std::uint16_t, Pending> pending;  // by sequence number
    };
    static constexpr std::uint8_t kGetImage = 73;
    static constexpr std::uint8_t kQueryExtension = 98;

    static std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
    static std::uint32_t U32(const std::uint8_t* p) { return std::uint32_t(p[0] | p[1] << 8 | p[2] << 16) | std::uint32_t(p[3]) << 24; }
    static void Put32(std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
    }
    static bool ReadAll(int fd, std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t r = read(fd, p, n);
            if (r <= 0) return false;
            p += r;
            n -= std::size_t(r);
        }
        return true;
    }
    static bool WriteAll(int fd, const std::vector<std::uint8_t>& b) {
        std::size_t done = 0;
        while (done < b.size()) {
            const ssize_t r = write(fd, b.data() + done, b.size() - done);
            if (r <= 0) return false;
            done += std::size_t(r);
        }
        return true;
    }

    void Accept() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un a = UnixAddress(target_);
            if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
                close(s);
                close(c);
                continue;
            }
            auto& conn = connections_.emplace_back(std::make_unique<Connection>());
            conn->client = c;
            conn->server = s;
            std::lock_guard g(lock_);
            fds_.push_back(c);
            fds_.push_back(s);
            Connection* k = conn.get();
            relays_.emplace_back([this, k] { Requests(*k); });
            relays_.emplace_back([this, k] { Replies(*k); });
        }
    }

    // Client to server: the set-up, then requests, each noted by its sequence number.
    void Requests(Connection& k) {
        std::vector<std::uint8_t> b(12);
        if (!ReadAll(k.client, b.data(), 12)) return;
        const std::size_t auth = (U16(&b[6]) + 3u) / 4 * 4 + (U16(&b[8]) + 3u) / 4 * 4;
        b.resize(12 + auth);
        if (!ReadAll(k.client, b.data() + 12, auth) || !WriteAll(k.server, b)) return;
        for (std::uint16_t seq = 1;; ++seq) {
            b.resize(4);
            if (!ReadAll(k.client, b.data(), 4)) return;
            std::size_t words = U16(&b[2]);
            if (words == 0) {  // big request: the length follows
                b.resize(8);
                if (!ReadAll(k.client, b.data() + 4, 4)) return;
                words = U32(&b[4]);
            }
            const std::size_t have = b.size();
            if (words * 4 < have) return;
            b.resize(words * 4);
            if (!ReadAll(k.client, b.data() + have, b.size() - have)) return;
            if (b[0] == kGetImage || b[0] == kQueryExtension) {
                Pending p{b[0], 0, false};
                if (b[0] == kGetImage && b[1] == 2 && b.size() >= 20) p.width = U16(&b[12]);
                if (b[0] == kQueryExtension && b.size() >= 8)
                    p.shm = std::string(reinterpret_cast<const char*>(&b[8]), std::min<std::size_t>(U16(&b[4]), b.size() - 8)) ==
                            "MIT-SHM";
                std::lock_guard g(k.lock);
                k.pending[seq] = p;
            }
            if (!WriteAll(k.server, b)) return;
        }
    }

    // Server to client: the set-up reply with its depth-24 format changed, then replies,
    // errors and events, rewriting the replies noted above.
    void Replies(Connection& k) {
        std::vector<std::uint8_t> b(8);
        if (!ReadAll(k.server, b.data(), 8)) return;
        b.resize(8 + std::size_t(U16(&b[6])) * 4);
        if (!ReadAll(k.server, b.data() + 8, b.size() - 8)) return;
        if (b[0] == 1 && b.size() >= 40) {
            const std::size_t formats = 40 + (U16(&b[24]) + 3u) / 4 * 4;
            for (int i = 0; i < b[29] && formats + std::size_t(i) * 8 + 8 <= b.size(); ++i) {
                std::uint8_t* f = &b[formats + std::size_t(i) * 8];
                if (f[0] == 24) f[1] = 24;
            }
        }
        if (!WriteAll(k.client, b)) return;
        for (;;) {
            b.resize(32);
            if (!ReadAll(k.server, b.data(), 32)) return;
            const bool long_ = b[0] == 1 || (b[0] & 0x7F) == 35;  // reply, generic event
            if (long_) {
                b.resize(32 + std::size_t(U32(&b[4])) * 4);
                if (!ReadAll(k.server, b.data() + 32, b.size() - 32)) return;
            }
            if (b[0] <= 1) {
                Pending p;
                {
                    std::lock_guard g(k.lock);
                    const auto it = k.pending.find(U16(&b[2]));
                    if (it != k.pending.end()) {
                        p = it->second;
                        k.pending.erase(it);
                    }
                }
                if (b[0] == 1 && p.opcode == kQueryExtension && p.shm) b[8] = 0;
                if (b[0] == 1 && p.opcode == kGetImage && p.width > 0 && b[1] == 24) Repack(b, p.width);
            }
            if (!WriteAll(k.client, b)) return;
        }
    }

    // 32-bit pixel rows to 24-bit ones, each padded to 32 bits.
    void Repack(std::vector<std::uint8_t>& b, int width) {
        const std::size_t in = std::size_t(width) * 4, out = (std::size_t(width) * 3 + 3) / 4 * 4;
        const std::size_t rows = (b.size() - 32) / in;
        std::vector<std::uint8_t> r(32 + rows * out, 0);
        std::memcpy(r.data(), b.data(), 32);
        for (std::size_t y = 0; y < rows; ++y)
            for (std::size_t x = 0; x < std::size_t(width); ++x)
                std::memcpy(&r[32 + y * out + x * 3], &b[32 + y * in + x * 4], 3);
        Put32(&r[4], std::uint32_t(rows * out / 4));
        b.swap(r);
        ++repacked_;
    }

    std::string target_, path_, display_;
    int listen_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> repacked_{0};
    std::thread acceptor_;
    std::mutex lock_;  // guards fds_
    std::vector<int> fds_;
    // Written by the acceptor only; read after it has been joined.
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<std::thread> relays_;
};

}  // namespace testsupport
