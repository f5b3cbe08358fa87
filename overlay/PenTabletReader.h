#pragma once
// Pen pressure for a drawing window. A reader thread per window takes packets from a pen-tablet
// device, keeps the last pressure and position in the window's block and posts WM_PEN_PACKET.
// The pen also moves the pointer, so strokes still arrive as mouse events; the tablet adds only
// the pressure. The reader is stopped and joined before its block goes away.
#include <QSize>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

struct PenPacket {
    std::int32_t reserved = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t pressure = 0;
};

// The operations a tablet offers the reader.
class IPenTabletDevice {
public:
    virtual ~IPenTabletDevice() = default;
    // Item 1: the device state (1 = none); 2, 3: x and y range (two ints, the second the extent);
    // 4: pressure information. Item 1 answers 0 or -1 without a device, the others at least 1 when
    // they filled `out`.
    virtual int getDeviceInfo(int item, int* out) = 0;
    // 1 when the device was opened.
    virtual int openDevice() = 0;
    // Fills the packet and returns 0, or -1 when none came within `wait`.
    virtual int getPackets(PenPacket* packet, std::chrono::milliseconds wait) = 0;
    virtual int changeMode(int mode) = 0;
    // Wakes a getPackets that is waiting, so a stopping reader does not wait for the pen.
    virtual void Cancel() {}
};

// Written by the reader thread, read by the UI thread.
struct PenTabletBlock {
    QObject* target = nullptr;
    std::atomic<int> pressure{0};
    std::atomic<int> x{0};
    std::atomic<int> y{0};
    int xRange[2]{};
    int yRange[2]{};
    int pressureInfo = 0;
    int screenWidth = 0;
    int screenHeight = 0;
};

class PenTabletReader {
public:
    // Packets that fail at once are retried after this pause, so a broken device cannot spin.
    static constexpr std::chrono::milliseconds kRetryPause{20};
    static constexpr std::chrono::milliseconds kPacketWait{100};

    PenTabletReader(QObject* target, QSize screen);
    ~PenTabletReader();
    PenTabletReader(const PenTabletReader&) = delete;
    PenTabletReader& operator=(const PenTabletReader&) = delete;

    // Starts the reader on `device`; without one (or a second time) nothing starts.
    bool Start(std::shared_ptr<IPenTabletDevice> device);
    // Stops and joins the reader; safe to call more than once.
    void Stop();
    bool Running() const { return m_running.load(); }
    int Pressure() const { return m_block.pressure.load(std::memory_order_relaxed); }
    PenTabletBlock* Block() { return &m_block; }
    IPenTabletDevice* Device() const { return m_device.get(); }

private:
    void Run();
    bool Prepare();

    PenTabletBlock m_block;
    std::shared_ptr<IPenTabletDevice> m_device;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};
