#include "FrameQueue.h"

#include <cstring>
#include <new>

#include "Tarquo.h"

void CFrameQueue::ResetLocked() {
    m_slots.reset();
    m_records.clear();
    m_read = 0;
    m_write = -1;
    m_count = 0;
    m_consumed = false;
    m_lastPts = -1;
    m_depth = m_slotSize = m_width = m_height = 0;
}

int CFrameQueue::Prepare(int slotSize, int depth, int width, int height) {
    std::lock_guard lock(m_lock);
    ResetLocked();
    if (slotSize <= 0 || depth < 2) return TARQUO_ERR_PARAM;
    m_slots.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(slotSize) * depth]);
    if (!m_slots) return TARQUO_ERR_NOMEM;
    m_slotSize = slotSize;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_records.assign(static_cast<std::size_t>(depth), SlotRecord{});
    return TARQUO_OK;
}

bool CFrameQueue::Push(const std::uint8_t* data, int len, int ptsMs, int durationMs, int frameNo, bool swapChroma) {
    if (!data) return false;
    std::lock_guard lock(m_lock);
    if (!m_slots || len != m_slotSize || m_count >= m_depth) return false;
    m_write = (m_write + 1) % m_depth;
    std::uint8_t* slot = m_slots.get() + static_cast<std::size_t>(m_write) * m_slotSize;
    if (swapChroma) {
        const int luma = len * 2 / 3;
        const int chroma = len / 6;
        std::memcpy(slot, data, static_cast<std::size_t>(luma));
        std::memcpy(slot + luma, data + len * 5 / 6, static_cast<std::size_t>(chroma));
        std::memcpy(slot + len * 5 / 6, data + luma, static_cast<std::size_t>(chroma));
    } else {
        std::memcpy(slot, data, static_cast<std::size_t>(len));
    }
    int stored = durationMs;
    if (m_lastPts >= 0 && m_lastPts < ptsMs && ptsMs - m_lastPts < 5000) stored = ptsMs - m_lastPts;
    m_records[static_cast<std::size_t>(m_write)] = SlotRecord{ptsMs, stored, frameNo};
    ++m_count;
    m_lastPts = ptsMs;
    return true;
}

int CFrameQueue::PopOldest(std::uint8_t** data, int* len, int* ptsMs, int* durationMs, int* frameNo) {
    std::lock_guard lock(m_lock);
    if (m_consumed) {
        m_read = (m_read + 1) % (m_depth > 0 ? m_depth : 1);
        --m_count;
        m_consumed = false;
    }
    if (m_count <= 0 || !m_slots) return TARQUO_ERR_NO_OBJECT;
    const SlotRecord& rec = m_records[static_cast<std::size_t>(m_read)];
    if (data) *data = m_slots.get() + static_cast<std::size_t>(m_read) * m_slotSize;
    if (len) *len = m_slotSize;
    if (ptsMs) *ptsMs = rec.ptsMs;
    if (durationMs) *durationMs = rec.durationMs;
    if (frameNo) *frameNo = rec.frameNo;
    return TARQUO_OK;
}

void CFrameQueue::Release() {
    std::lock_guard lock(m_lock);
    if (m_count > 0) m_consumed = true;
}

bool CFrameQueue::IsFull() const {
    std::lock_guard lock(m_lock);
    return m_count == m_depth;
}

bool CFrameQueue::IsEmpty() const {
    std::lock_guard lock(m_lock);
    return m_consumed ? m_count <= 1 : m_count <= 0;
}

bool CFrameQueue::IsPrepared() const {
    std::lock_guard lock(m_lock);
    return m_slots != nullptr;
}

void CFrameQueue::Free() {
    std::lock_guard lock(m_lock);
    ResetLocked();
}

int CFrameQueue::SlotSize() const {
    std::lock_guard lock(m_lock);
    return m_slotSize;
}
int CFrameQueue::Depth() const {
    std::lock_guard lock(m_lock);
    return m_depth;
}
int CFrameQueue::Width() const {
    std::lock_guard lock(m_lock);
    return m_width;
}
int CFrameQueue::Height() const {
    std::lock_guard lock(m_lock);
    return m_height;
}
