#pragma once
// A pen tablet as Qt sees it (X input devices with pressure): the drawing window hands its tablet
// events to Feed, the reader takes them as packets. Positions are screen pixels, pressure runs
// 0..kPressureMax.
#include <QPointF>

#include <deque>
#include <mutex>
#include <condition_variable>

#include "PenTabletReader.h"

class QtTabletDevice : public IPenTabletDevice {
public:
    static constexpr int kPressureMax = 2047;
    // Packets kept for the reader; with none running (no tablet when the window was made) only
    // the newest stay.
    static constexpr size_t kQueueMax = 256;

    // `present`: whether the system has a tablet (StylusPresent() at start).
    QtTabletDevice(bool present, QSize screen);
    // Whether any pen device is known to Qt.
    static bool StylusPresent();

    // One tablet event: its global position and pressure 0..1.
    void Feed(QPointF globalPos, double pressure);

    int getDeviceInfo(int item, int* out) override;
    int openDevice() override { return m_present ? 1 : 0; }
    int getPackets(PenPacket* packet, std::chrono::milliseconds wait) override;
    int changeMode(int) override { return 1; }
    void Cancel() override;

private:
    bool m_present;
    QSize m_screen;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<PenPacket> m_queue;
    bool m_cancelled = false;
};
