#pragma once
// Collects what a decoder delivers, in hook mode or by popping its queues.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "IDecoder.h"

namespace enginetest {

struct Delivery {
    std::mutex mutex;
    std::vector<MediaFrameInfo> pictures;
    std::vector<MediaFrameInfo> sounds;
    std::vector<std::uint8_t> firstPicture;
    std::vector<std::thread::id> hookThreads;
    int endCalls = 0;
    int endError = -1;
    // What had arrived when the end was reported.
    std::size_t picturesAtEnd = 0;
    std::size_t soundsAtEnd = 0;
    int soundHookMs = 0;  // a slow consumer of sound, like an encoder

    static int Hook(MediaFrameInfo* info, std::uint8_t** data, int* len, void* user, bool) {
        auto* d = static_cast<Delivery*>(user);
        if (info->pixFmt == TARQUO_SOUND_MARK && d->soundHookMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(d->soundHookMs));
        std::lock_guard lock(d->mutex);
        if (info->pixFmt == TARQUO_SOUND_MARK) {
            d->sounds.push_back(*info);
        } else {
            if (d->pictures.empty()) d->firstPicture.assign(*data, *data + *len);
            d->pictures.push_back(*info);
        }
        d->hookThreads.push_back(std::this_thread::get_id());
        return 0;
    }
    static void End(int, int error, void* user, int) {
        auto* d = static_cast<Delivery*>(user);
        std::lock_guard lock(d->mutex);
        ++d->endCalls;
        d->endError = error;
        d->picturesAtEnd = d->pictures.size();
        d->soundsAtEnd = d->sounds.size();
    }
    int EndCalls() {
        std::lock_guard lock(mutex);
        return endCalls;
    }
};

// Waits (bounded) until the condition holds.
template <typename Cond>
bool WaitFor(Cond cond, int ms = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Opens in hook mode at startMs and waits for the end. Nothing may arrive after the end is
// reported: an export takes it as the last word of the clip.
inline void DecodeWithHook(IDecoder& dec, Delivery& out, int startMs = 0) {
    dec.SetFrameHook(Delivery::Hook, &out);
    dec.SetEndCallBack(Delivery::End, &out);
    ASSERT_EQ(dec.Open(startMs, false), 0);
    ASSERT_TRUE(WaitFor([&] { return dec.IsEnded(); })) << "the decoder never ended";
    // The end is marked before the callback runs; then give late frames a chance to show.
    WaitFor([&] { return out.EndCalls() > 0; }, 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    dec.Close();
    std::lock_guard lock(out.mutex);
    if (out.endCalls > 0) {
        EXPECT_EQ(out.pictures.size(), out.picturesAtEnd) << "pictures after the end";
        EXPECT_EQ(out.sounds.size(), out.soundsAtEnd) << "sound after the end";
    }
}

// Pops up to n pictures (n < 0: until the end), taking the sound blocks that are queued
// before each without waiting for them; every frame is released. True when the decoder ended.
inline bool PopPictures(IDecoder& dec, Delivery& out, int n = -1) {
    for (int i = 0; n < 0 || i < n; ++i) {
        MediaFrameInfo* info = nullptr;
        std::uint8_t* data = nullptr;
        int len = 0;
        bool ended = false;
        while (dec.PopAudioFrame(&info, &data, &len, nullptr) == 0) {
            out.sounds.push_back(*info);
            dec.ReleaseAudioFrame();
        }
        const int rc = dec.PopVideoFrame(&info, &data, &len, &ended);
        if (ended) {
            out.endError = rc;
            return true;
        }
        EXPECT_EQ(rc, 0);
        if (rc != 0) return false;
        if (out.pictures.empty()) out.firstPicture.assign(data, data + len);
        out.pictures.push_back(*info);
        dec.ReleaseVideoFrame();
    }
    return false;
}

// Opens in queue mode and pops pictures and sound until the decoder has ended.
inline void DecodeWithQueues(IDecoder& dec, Delivery& out, int startMs = 0) {
    ASSERT_EQ(dec.Open(startMs, true), 0);
    PopPictures(dec, out);
    dec.Close();
}

// Queue mode for sound-only sources: pops sound blocks until the decoder has ended.
inline void DecodeAudioWithQueues(IDecoder& dec, Delivery& out, int startMs = 0) {
    ASSERT_EQ(dec.Open(startMs, true), 0);
    for (;;) {
        MediaFrameInfo* info = nullptr;
        std::uint8_t* data = nullptr;
        int len = 0;
        bool ended = false;
        const int rc = dec.PopAudioFrame(&info, &data, &len, &ended);
        if (ended) {
            out.endError = rc;
            break;
        }
        ASSERT_EQ(rc, 0);
        out.sounds.push_back(*info);
        dec.ReleaseAudioFrame();
    }
    dec.Close();
}

}  // namespace enginetest
