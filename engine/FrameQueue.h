#pragma once
// The locked ring of decoded frames between a decoder thread and its consumer. All slots of
// one queue have the same size. A frame the consumer takes stays in its slot, read in place,
// until the consumer releases it; the next take then drops it. Both sides wait on one condition
// variable: every change of the queue and every Wake wakes them, so a stop is seen at once.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "MappedBuffer.h"

class CFrameQueue {
public:
    CFrameQueue() = default;
    CFrameQueue(const CFrameQueue&) = delete;
    CFrameQueue& operator=(const CFrameQueue&) = delete;

    // Drops everything and makes depth slots of slotSize bytes (the memory of the same number
    // of bytes is kept). 0; 2 for a slot size of 0 or less or a depth below 2; 1 when the memory
    // cannot be had.
    int Prepare(int slotSize, int depth, int width, int height);
    // Copies one frame into the next slot. Refused for no data, a length other than the slot
    // size, an unprepared queue or a full one (the slot may still be read by the consumer).
    // With swapChroma the two chroma planes of a 4:2:0 picture change places during the copy.
    // The stored duration is the gap to the previous frame when that is known, positive and
    // under 5000 ms, else the given one.
    bool Push(const std::uint8_t* data, int len, int ptsMs, int durationMs, int frameNo, bool swapChroma);
    // A block shorter than the slots, the last of its stream (a sound's part block): popped with
    // its own length.
    bool PushLast(const std::uint8_t* data, int len, int ptsMs, int durationMs);
    // The same for a 4:2:0 picture in three planes (Y, U, V with their strides) of exactly
    // width x height: stored luma, V, U, so it is copied once, straight from the decoder.
    bool PushPlanes(const std::uint8_t* const planes[3], const int strides[3], int width, int height, int ptsMs,
                    int durationMs, int frameNo);
    // Hands out the oldest frame (first dropping the one taken last when it was released).
    // 0, or 5 when empty. The data stays valid until the frame is released and dropped.
    int PopOldest(std::uint8_t** data, int* len, int* ptsMs, int* durationMs, int* frameNo);
    // The consumer is done with the frame it took last.
    void Release();
    bool IsFull() const;
    // Frames the consumer has not released (the one taken last included, unless released).
    int Pending() const;
    // No frame that the consumer has not released.
    bool IsEmpty() const;
    bool IsPrepared() const;
    void Free();

    // Wait until the condition holds (true) or stop() is true (false). stop() is checked
    // whenever the queue changes or Wake is called, so whoever sets what it reads calls Wake.
    bool WaitForFrame(const std::function<bool()>& stop);  // not IsEmpty()
    // The same, giving up (false) after timeoutMs as well.
    bool WaitForFrameFor(const std::function<bool()>& stop, int timeoutMs);
    bool WaitForRoom(const std::function<bool()>& stop);   // not IsFull()
    bool WaitForDrain(const std::function<bool()>& stop);  // IsEmpty()
    void Wake();

    // The copies Push and PushPlanes make into a slot of len (width x height x 3 / 2) bytes, for
    // whoever keeps a picture in the queue's layout without a queue.
    static void CopyFrame(std::uint8_t* slot, const std::uint8_t* data, int len, bool swapChroma);
    static void CopyPlanes(std::uint8_t* slot, const std::uint8_t* const planes[3], const int strides[3], int width,
                           int height);

    // The duration stored for a frame at ptsMs after one at lastPts (-1: none).
    static int StoredDuration(int lastPts, int ptsMs, int durationMs);

    int SlotSize() const;
    int Depth() const;
    int Width() const;
    int Height() const;

private:
    struct SlotRecord {
        int ptsMs = 0;
        int durationMs = 0;
        int frameNo = 0;
        int len = 0;  // 0: the slot's size
    };

    void ResetLocked();
    bool IsEmptyLocked() const { return m_consumed ? m_count <= 1 : m_count <= 0; }
    // The next slot to write, or null when the queue cannot take a frame of len bytes.
    std::uint8_t* NextSlotLocked(int len, bool shorter = false);
    void CommitLocked(int ptsMs, int durationMs, int frameNo, int len = 0);
    bool WaitLocked(const std::function<bool()>& ready, const std::function<bool()>& stop, int timeoutMs = -1);
    // The copy into the next slot is made without the lock, so that the consumer can take and
    // release its frames meanwhile: the slot is no frame of the consumer's until it is committed.
    // One producer writes at a time; a Prepare or Free in between (generation changed) refuses
    // the commit.
    template <typename Copy>
    bool PushCopied(int len, int width, int height, int ptsMs, int durationMs, int frameNo, const Copy& copy,
                    bool shorter = false);

    mutable std::mutex m_lock;  // guards everything below
    std::condition_variable m_changed;
    CMappedBuffer m_slots;  // a play makes one per clip, on the decoder's thread
    int m_depth = 0;
    int m_slotSize = 0;
    int m_width = 0;
    int m_height = 0;
    std::vector<SlotRecord> m_records;
    int m_read = 0;
    int m_write = -1;
    int m_count = 0;
    bool m_consumed = false;
    int m_lastPts = -1;
    std::uint64_t m_generation = 0;  // counts the resets
};
