#include "PlayerClock.h"

bool CPlayerClock::Mark::StandsAt(std::int64_t nowUs, int* ms) const {
    if (!anchored) return false;
    *ms = paused ? anchorMs : anchorMs + int(double(nowUs - anchorUs) / 1000.0 / (rate > 0 ? rate : 1.0));
    return true;
}

void CPlayerClock::Start() {
    m_anchored = m_soundFresh = false;
    m_anchorUs = m_lastUs = m_takeUs = m_lastTakeUs = 0;
    m_anchorMs = m_lastMs = 0;
    m_speed = 1.0f;
    Publish(Mark{});
}

void CPlayerClock::Pause(std::int64_t nowUs) {
    Mark mark = Published();
    if (mark.StandsAt(nowUs, &mark.anchorMs)) mark.anchorUs = nowUs;
    mark.paused = true;
    Publish(mark);
}

void CPlayerClock::MarkBehind(std::int64_t nowUs, float speed) {
    Mark mark;
    if (!ClockMs(nowUs + m_takeUs, &mark.anchorMs)) return;
    mark.anchored = true;
    mark.anchorUs = nowUs;
    mark.rate = speed;
    Publish(mark);
}

CPlayerClock::Mark CPlayerClock::Published() const {
    std::lock_guard g(m_markLock);
    return m_mark;
}

void CPlayerClock::Publish(const Mark& mark) {
    std::lock_guard g(m_markLock);
    m_mark = mark;
}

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
