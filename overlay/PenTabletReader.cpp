/*
 * Runs a thread that turns raw tablet packets into screen positions and pressure and notifies the
 * target object. Start takes the device and launches Run, which lets Prepare open it and read its
 * extents, then loops until Stop. The posted message carries only the block's address, so a
 * receiver that lags reads the newest values, not those current at posting.
 */
#include "PenTabletReader.h"

#include "DrawKind.h"
#include "platform/qt/WindowMessage.h"

PenTabletReader::PenTabletReader(QObject* target, QSize screen)
{
    m_block.target = target;
    m_block.screenWidth = screen.width();
    m_block.screenHeight = screen.height();
}

PenTabletReader::~PenTabletReader() { Stop(); }

bool PenTabletReader::Start(std::shared_ptr<IPenTabletDevice> device)
{
    // The thread stays joinable after Run has returned by itself, so a reader whose Prepare failed
    // needs Stop before another Start.
    if (!device || m_thread.joinable()) return false;
    m_device = std::move(device);
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void PenTabletReader::Stop()
{
    m_stop = true;
    if (m_device) m_device->Cancel();
    {
        // Taking the mutex after setting m_stop means the retry pause either sees the flag or is
        // already waiting when the notification comes; otherwise the wake-up could be lost.
        std::lock_guard lock(m_mutex);
        m_wake.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
}

bool PenTabletReader::Prepare()
{
    IPenTabletDevice& d = *m_device;
    int state = 0;
    const int r = d.getDeviceInfo(1, &state);
    if (r == 0 || r == -1 || state == 1) return false;
    if (d.openDevice() != 1) return false;
    d.changeMode(3);
    if (d.getDeviceInfo(2, m_block.xRange) < 1 || d.getDeviceInfo(3, m_block.yRange) < 1 ||
        d.getDeviceInfo(4, &m_block.pressureInfo) < 1)
        return false;
    // Positions are scaled by the extents: a device without extents cannot be read.
    return m_block.xRange[1] > 0 && m_block.yRange[1] > 0;
}

void PenTabletReader::Run()
{
    if (Prepare()) {
        int lastX = 0, lastY = 0;
        while (!m_stop) {
            PenPacket packet;
            const auto start = std::chrono::steady_clock::now();
            const int r = m_device->getPackets(&packet, kPacketWait);
            if (r == -1) {
                // A device that fails without waiting would otherwise take a whole core.
                if (std::chrono::steady_clock::now() - start < kRetryPause) {
                    std::unique_lock lock(m_mutex);
                    m_wake.wait_for(lock, kRetryPause, [this] { return m_stop.load(); });
                }
                continue;
            }
            if (packet.x == lastX && packet.y == lastY) continue;
            // The product is formed in 64 bits so large extents cannot overflow it. With a width
            // of 1920 and an extent of 10000, packet.x 5000 becomes 960.
            const int x = int(std::int64_t(m_block.screenWidth) * packet.x / m_block.xRange[1]);
            const int y = int(std::int64_t(m_block.screenHeight) * packet.y / m_block.yRange[1]);
            m_block.x = x;
            m_block.y = y;
            m_block.pressure = packet.pressure;
            lastX = packet.x, lastY = packet.y;
            platform::PostObjectMessage(m_block.target, WM_PEN_PACKET, 0, &m_block);
        }
    }
    m_running = false;
}
