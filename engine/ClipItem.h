#pragma once
// One source in a player's main or background list: its decoder, the part of it that is
// played, its place on the timeline, its sound switch and the host's two values. The
// address of a clip item is the TarquoFile handle of the exports.
//
// No lock of its own: the player stops playback before it changes a range or removes a clip.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "IDecoder.h"

class CClipItem;

// Index progress of the clip's decoder, handed on to the player: (clip, durationMs,
// frameCount, done, user).
using ClipIndexTrampoline = void (*)(CClipItem* clip, int durationMs, int frameCount, int done, void* user);

class CClipItem {
public:
    CClipItem() = default;
    ~CClipItem();
    CClipItem(const CClipItem&) = delete;
    CClipItem& operator=(const CClipItem&) = delete;

    // Makes the decoder for the source text (syncIndex builds the seek index on this thread).
    int Load(const char* source, bool syncIndex);

    // 4 while the duration is not known; 2 for a range outside the media or a start not
    // before a set end. An end equal to the duration is stored as 0 (to the end); a place
    // above 0 moves the clip on the timeline.
    int SetRange(int startMs, int endMs, int placeMs);
    // (end if > 0, else the duration) - (start if > 0, else 0); 4 while the duration is unknown.
    int GetRangeLength(int* ms) const;
    // The picture size: 4 without decoder or description, 7 for a picture the engine does not show.
    int GetResolution(int* width, int* height) const;
    // Pixel format, size and frame duration, with the errors of GetResolution.
    int GetVideoDescription(int* pixFmt, int* width, int* height, int* frameMs) const;
    bool IsAudioOnly() const;
    bool IsIndexComplete() const;
    // The media duration, when it is known.
    bool GetDuration(int* ms) const;

    // The host's name bytes (a NUL is added); null or len <= 0 clears it. 1 without memory.
    int SetName(const void* bytes, int len);
    const char* Name() const { return m_name.get(); }
    int NameLength() const { return m_nameLen; }

    // A second item over its own decoder of the same source and range. 5 for a null source or
    // one without decoder; the decoder's clone errors otherwise.
    static int Clone(const CClipItem* source, std::unique_ptr<CClipItem>& out);
    // Same source text and same range.
    static bool IsSame(const CClipItem* a, const CClipItem* b);

    // One picture query at a time on the item's own decoder.
    std::mutex& QueryLock() { return m_queryLock; }

    // Index progress goes to fn from now on; the latest report made before (the index
    // starts while loading, before the player has listed the clip) is handed on at once.
    void SetTrampoline(ClipIndexTrampoline fn, void* user);

    IDecoder* Decoder() const { return m_decoder.get(); }
    const std::string& Source() const { return m_source; }
    int Place() const { return m_place; }
    int RangeStart() const { return m_rangeStart; }
    int RangeEnd() const { return m_rangeEnd; }
    // The source is a local file (not a camera or a generated picture).
    bool IsLocalFile() const;
    bool IsBlank() const;

    bool SoundOn() const { return m_sound.load(); }
    void SetSoundOn(bool on) { m_sound = on; }
    void* UserValue() const { return m_userValue.load(); }
    void SetUserValue(void* v) { m_userValue = v; }

private:
    static void OnIndex(int durationMs, int frameCount, int done, void* user);
    // Hands on the pending reports, one thread at a time and in order, outside the lock.
    void DeliverIndexReports(std::unique_lock<std::mutex>& lock);

    struct IndexReport {
        int durationMs, frameCount, done;
    };
    std::mutex m_queryLock;
    std::mutex m_indexLock;  // guards the four below
    ClipIndexTrampoline m_trampoline = nullptr;
    void* m_trampolineUser = nullptr;
    std::optional<IndexReport> m_pendingReport;
    bool m_delivering = false;
    std::atomic<void*> m_userValue{nullptr};
    std::unique_ptr<char[]> m_name;
    int m_nameLen = 0;
    std::string m_source;
    DecoderPtr m_decoder;
    int m_place = 0;
    int m_rangeStart = -1;
    int m_rangeEnd = -1;
    std::atomic<bool> m_sound{true};
};
