/*
 * Passes frames from one producer to one consumer through a ring of equal slots. The push methods
 * share PushCopied, which picks a slot under the lock, copies without it and commits under it
 * again; PopOldest then hands out a pointer into the slot instead of a copy. A released frame
 * keeps its slot until the next PopOldest, so the consumer has to come back before a full ring has
 * room again. The generation number ties a copy in progress to the ring it began in. Waits and
 * state changes share one lock and one condition variable.
 */
#include "FrameQueue.h"

#include <chrono>
#include <cstring>
#include <new>

#include "Tarquo.h"

// Keeps the slot memory but sets the depth to 0, so pushes are refused until a Prepare succeeds.
// The new generation makes a push that is still copying fail at its commit. Waking first is
// harmless: waiters can't look before the caller lets go of the lock.
void CFrameQueue::ResetLocked() {
    ++m_generation;
    m_changed.notify_all();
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
    // Comes before the checks, so a failed Prepare leaves an empty queue, not the old frames.
    ResetLocked();
    if (slotSize <= 0 || depth < 2) {
        m_slots.Free();
        return TARQUO_ERR_PARAM;
    }
    // The first picture prepares again what the opening prepared: the same bytes serve.
    if (!m_slots.Resize(static_cast<std::size_t>(slotSize) * static_cast<std::size_t>(depth))) return TARQUO_ERR_NOMEM;
    m_slotSize = slotSize;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_records.assign(static_cast<std::size_t>(depth), SlotRecord{});
    return TARQUO_OK;
}

// Doesn't move m_write; CommitLocked does. Released frames still count towards the depth. With
// depth 3, m_write -1 gives slot 0, and so does m_write 2. A depth of 0 returns null before the
// modulo could divide by it.
std::uint8_t* CFrameQueue::NextSlotLocked(int len, bool shorter) {
    if (!m_slots || (shorter ? len <= 0 || len > m_slotSize : len != m_slotSize) || m_count >= m_depth) return nullptr;
    return m_slots.Data() + static_cast<std::size_t>((m_write + 1) % m_depth) * m_slotSize;
}

// After a frame at 1000, one at 1040 given as 33 ms is stored with 40. An equal or earlier time,
// or a gap of 5000 ms or more, keeps the 33.
int CFrameQueue::StoredDuration(int lastPts, int ptsMs, int durationMs) {
    return lastPts >= 0 && lastPts < ptsMs && ptsMs - lastPts < 5000 ? ptsMs - lastPts : durationMs;
}

void CFrameQueue::CommitLocked(int ptsMs, int durationMs, int frameNo, int len) {
    m_write = (m_write + 1) % m_depth;
    m_records[static_cast<std::size_t>(m_write)] =
        SlotRecord{ptsMs, StoredDuration(m_lastPts, ptsMs, durationMs), frameNo, len == m_slotSize ? 0 : len};
    ++m_count;
    m_lastPts = ptsMs;
    m_changed.notify_all();
}

void CFrameQueue::CopyFrame(std::uint8_t* slot, const std::uint8_t* data, int len, bool swapChroma) {
    if (swapChroma) {
        // For a 4x2 picture len is 12: 8 bytes of luma, then 2 of each chroma plane, at 8 and at
        // 10, which trade places.
        const int luma = len * 2 / 3;
        const int chroma = len / 6;
        std::memcpy(slot, data, static_cast<std::size_t>(luma));
        std::memcpy(slot + luma, data + len * 5 / 6, static_cast<std::size_t>(chroma));
        std::memcpy(slot + len * 5 / 6, data + luma, static_cast<std::size_t>(chroma));
    } else {
        std::memcpy(slot, data, static_cast<std::size_t>(len));
    }
}

void CFrameQueue::CopyPlanes(std::uint8_t* slot, const std::uint8_t* const planes[3], const int strides[3], int width,
                             int height) {
    // Moves slot on by the bare width, so the stride's padding is dropped and the order of the
    // calls below sets the order of the planes.
    auto copyPlane = [&](const std::uint8_t* src, int stride, int w, int h) {
        for (int y = 0; y < h; ++y, slot += w, src += stride) std::memcpy(slot, src, static_cast<std::size_t>(w));
    };
    copyPlane(planes[0], strides[0], width, height);
    copyPlane(planes[2], strides[2], width / 2, height / 2);
    copyPlane(planes[1], strides[1], width / 2, height / 2);
}

template <typename Copy>
bool CFrameQueue::PushCopied(int len, int width, int height, int ptsMs, int durationMs, int frameNo,
                             const Copy& copy, bool shorter) {
    std::uint8_t* slot = nullptr;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_lock);
        // The byte count can't tell 640x360 from 360x640, both 345600 bytes. A width of 0 skips
        // this check.
        if (width > 0 && (width != m_width || height != m_height)) return false;
        slot = NextSlotLocked(len, shorter);
        if (!slot) return false;
        generation = m_generation;
    }
    copy(slot);
    std::lock_guard lock(m_lock);
    // After a reset the copied slot belongs to the old ring; committing it would count a frame the
    // new one never received.
    if (generation != m_generation) return false;
    // Lands on the slot picked above: only the producer moves m_write, and the consumer can only
    // lower m_count meanwhile.
    CommitLocked(ptsMs, durationMs, frameNo, shorter ? len : 0);
    return true;
}

bool CFrameQueue::Push(const std::uint8_t* data, int len, int ptsMs, int durationMs, int frameNo, bool swapChroma) {
    // The source range is not probed for readability: Linux has no such check, and the callers
    // are the engine's own decoders handing over buffers of the stated length.
    if (!data) return false;
    return PushCopied(len, 0, 0, ptsMs, durationMs, frameNo,
                      [&](std::uint8_t* slot) { CopyFrame(slot, data, len, swapChroma); });
}

bool CFrameQueue::PushLast(const std::uint8_t* data, int len, int ptsMs, int durationMs) {
    if (!data) return false;
    return PushCopied(
        len, 0, 0, ptsMs, durationMs, 0, [&](std::uint8_t* slot) { CopyFrame(slot, data, len, false); }, true);
}

bool CFrameQueue::PushPlanes(const std::uint8_t* const planes[3], const int strides[3], int width, int height,
                             int ptsMs, int durationMs, int frameNo) {
    // Odd sizes are refused because the chroma planes are exactly half as wide and high.
    if (!planes || !planes[0] || !planes[1] || !planes[2] || width <= 0 || height <= 0 || width % 2 || height % 2)
        return false;
    return PushCopied(width * height * 3 / 2, width, height, ptsMs, durationMs, frameNo,
                      [&](std::uint8_t* slot) { CopyPlanes(slot, planes, strides, width, height); });
}

int CFrameQueue::PopOldest(std::uint8_t** data, int* len, int* ptsMs, int* durationMs, int* frameNo) {
    std::lock_guard lock(m_lock);
    // The released frame is dropped even when no other follows, and this, not Release, makes room
    // for a waiting producer. Without a Release in between, a second call returns the same frame
    // again.
    if (m_consumed) {
        m_read = (m_read + 1) % (m_depth > 0 ? m_depth : 1);
        --m_count;
        m_consumed = false;
        m_changed.notify_all();
    }
    if (m_count <= 0 || !m_slots) return TARQUO_ERR_NO_OBJECT;
    const SlotRecord& rec = m_records[static_cast<std::size_t>(m_read)];
    if (data) *data = m_slots.Data() + static_cast<std::size_t>(m_read) * m_slotSize;
    if (len) *len = rec.len > 0 ? rec.len : m_slotSize;
    if (ptsMs) *ptsMs = rec.ptsMs;
    if (durationMs) *durationMs = rec.durationMs;
    if (frameNo) *frameNo = rec.frameNo;
    return TARQUO_OK;
}

// Marks the oldest frame whether or not it was taken, so call it after a successful PopOldest;
// otherwise a frame is lost unread. The wake-up serves WaitForDrain, which counts a released frame
// as gone.
void CFrameQueue::Release() {
    std::lock_guard lock(m_lock);
    if (m_count > 0) m_consumed = true;
    m_changed.notify_all();
}

// A released frame still fills its slot here. An unprepared queue, with 0 of 0, reads as full.
bool CFrameQueue::IsFull() const {
    std::lock_guard lock(m_lock);
    return m_count == m_depth;
}

int CFrameQueue::Pending() const {
    std::lock_guard lock(m_lock);
    return m_consumed ? m_count - 1 : m_count;
}

bool CFrameQueue::IsEmpty() const {
    std::lock_guard lock(m_lock);
    return IsEmptyLocked();
}

// Both callbacks run with m_lock held, so they must not call the queue's locking methods. ready is
// asked first and wins when stop is true as well. A negative timeout waits without limit; when
// time runs out, the condition gets one last look.
bool CFrameQueue::WaitLocked(const std::function<bool()>& ready, const std::function<bool()>& stop, int timeoutMs) {
    std::unique_lock lock(m_lock);
    bool ok = false;
    const auto done = [&] { return (ok = ready()) || stop(); };
    if (timeoutMs < 0)
        m_changed.wait(lock, done);
    else
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    return ok;
}

bool CFrameQueue::WaitForFrame(const std::function<bool()>& stop) {
    return WaitLocked([this] { return m_slots && !IsEmptyLocked(); }, stop);
}

bool CFrameQueue::WaitForFrameFor(const std::function<bool()>& stop, int timeoutMs) {
    return WaitLocked([this] { return m_slots && !IsEmptyLocked(); }, stop, timeoutMs);
}

// Also sleeps through an unprepared queue, until a Prepare brings slots or stop() ends the wait.
bool CFrameQueue::WaitForRoom(const std::function<bool()>& stop) {
    return WaitLocked([this] { return m_slots && m_count < m_depth; }, stop);
}

// Returns true at once for a queue that was reset or never prepared.
bool CFrameQueue::WaitForDrain(const std::function<bool()>& stop) {
    return WaitLocked([this] { return IsEmptyLocked(); }, stop);
}

void CFrameQueue::Wake() {
    // Taking the lock orders the caller's flag before the waiter's next look at it.
    std::lock_guard lock(m_lock);
    m_changed.notify_all();
}

bool CFrameQueue::IsPrepared() const {
    std::lock_guard lock(m_lock);
    return static_cast<bool>(m_slots);
}

void CFrameQueue::Free() {
    std::lock_guard lock(m_lock);
    ResetLocked();
    m_slots.Free();
}

// This and the getters below give 0 after Free or a failed Prepare.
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
