#include "PlayerClock.h"

std::int64_t CPlayerClock::DueUs(int ptsMs) const {
    return m_anchorUs + std::int64_t(double(ptsMs - m_anchorMs) * 1000.0 * double(m_speed));
}

std::int64_t CPlayerClock::WaitUs(std::int64_t nowUs, int ptsMs, float speed) {
    if (!m_anchored) return 0;
    if (speed != m_speed) {
        // A new speed counts from the picture on screen.
        m_anchorUs = m_lastUs;
        m_anchorMs = m_lastMs;
        m_speed = speed;
    }
    std::int64_t due = DueUs(ptsMs);
    if (!m_soundFresh) due = std::min(due, m_lastUs + kMaxWaitUs);
    return std::max<std::int64_t>(0, due - nowUs);
}

bool CPlayerClock::TooLate(std::int64_t nowUs, int ptsMs, int durationMs, float speed) const {
    if (!m_anchored) return false;
    // A new speed counts from the picture on screen (as WaitUs will take it).
    const std::int64_t due = speed != m_speed
                                 ? m_lastUs + std::int64_t(double(ptsMs - m_lastMs) * 1000.0 * double(speed))
                                 : DueUs(ptsMs);
    return nowUs + m_takeUs - due > std::int64_t(double(std::max(durationMs, 1)) * 1000.0 * double(speed));
}

bool CPlayerClock::ClockMs(std::int64_t nowUs, int* ms) const {
    if (!m_anchored) return false;
    const double elapsedMs = double(nowUs - m_anchorUs) / 1000.0 / double(m_speed > 0 ? m_speed : 1.0f);
    *ms = m_anchorMs + int(elapsedMs);
    return true;
}

void CPlayerClock::Presented(std::int64_t nowUs, int ptsMs, float speed) {
    // Without the sound to follow, a picture shown far before its target (a capped wait, a jump
    // in the times) starts the count again rather than rushing the next ones. A late one does
    // not: the pictures after it are dropped until one is in time, so that the run keeps to
    // its clock.
    if (!m_anchored || (!m_soundFresh && DueUs(ptsMs) - nowUs > kRebaseUs)) {
        m_anchored = true;
        m_anchorUs = nowUs;
        m_anchorMs = ptsMs;
        m_speed = speed;
    }
    m_lastUs = nowUs;
    m_lastMs = ptsMs;
    m_soundFresh = false;
}

void CPlayerClock::OnSound(std::int64_t nowUs, int heardMs) {
    m_anchored = m_soundFresh = true;
    m_anchorUs = nowUs;
    m_anchorMs = heardMs;
    m_speed = 1.0f;
}
