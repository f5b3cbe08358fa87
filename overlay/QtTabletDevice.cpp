/*
 * Turns pen events into packets through a bounded queue: Feed appends, getPackets waits and
 * removes, and m_mutex guards both the queue and the cancel flag.
 */
#include "QtTabletDevice.h"

#include <QInputDevice>

#include <algorithm>
#include <cmath>

QtTabletDevice::QtTabletDevice(bool present, QSize screen) : m_present(present), m_screen(screen) {}

bool QtTabletDevice::StylusPresent()
{
    for (const QInputDevice* d : QInputDevice::devices())
        if (d->type() == QInputDevice::DeviceType::Stylus || d->type() == QInputDevice::DeviceType::Airbrush)
            return true;
    return false;
}

void QtTabletDevice::Feed(QPointF globalPos, double pressure)
{
    PenPacket p;
    p.x = int(std::lround(globalPos.x()));
    p.y = int(std::lround(globalPos.y()));
    // A pressure of 0.5 gives 1023.5, which rounds to 1024.
    p.pressure = int(std::lround(std::clamp(pressure, 0.0, 1.0) * kPressureMax));
    std::lock_guard lock(m_mutex);
    // When the queue is full the oldest packet goes, so Feed never waits for a reader.
    if (m_queue.size() >= kQueueMax) m_queue.pop_front();
    m_queue.push_back(p);
    m_ready.notify_one();
}

int QtTabletDevice::getDeviceInfo(int item, int* out)
{
    switch (item) {
    case 1: *out = m_present ? 0 : 1; return 1;
    // The extents are the screen size itself, so a reader built with the same size leaves
    // positions unscaled.
    case 2: out[0] = 0, out[1] = m_screen.width(); return 1;
    case 3: out[0] = 0, out[1] = m_screen.height(); return 1;
    case 4: *out = kPressureMax; return 1;
    default: return 0;
    }
}

int QtTabletDevice::getPackets(PenPacket* packet, std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    // Packets still queued after Cancel are handed out first; then each call returns -1 at once.
    if (!m_ready.wait_for(lock, wait, [this] { return m_cancelled || !m_queue.empty(); }) || m_queue.empty())
        return -1;
    *packet = m_queue.front();
    m_queue.pop_front();
    return 0;
}

void QtTabletDevice::Cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_ready.notify_all();
}
