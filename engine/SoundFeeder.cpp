#include "SoundFeeder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <system_error>
#include <vector>

#include "BgAudioReader.h"
#include "ClipItem.h"
#include "EngineUtil.h"
#include "FfmpegPtr.h"
#include "IDecoder.h"
#include "SoundOut.h"

CSoundFeeder::~CSoundFeeder() {
    EndThread();
    ThreadGone();
}

void CSoundFeeder::SetSink(CSoundOut* sink) {
    std::lock_guard g(m_lock);
    m_sink = sink;
}

void CSoundFeeder::SetClip(CClipItem* clip, int timelineMs, int openMs, bool hasSound, bool catchUp) {
    std::lock_guard g(m_lock);
    // The queued clip's sound written so far is its start; any other queued clip is done with.
    m_following = nullptr;
    m_followingFed = false;
    m_clip = clip;
    m_timelineMs = timelineMs;
    m_openMs = openMs;
    m_hasSound = hasSound;
    m_catchUp = catchUp;
    m_fillNextMs = kNoPicture;
    m_pictureMs = kNoPicture;
}

void CSoundFeeder::CloseClip() {
    std::lock_guard g(m_lock);
    m_clip = nullptr;
}

void CSoundFeeder::QueueFollowingClip(CClipItem* next, int timelineMs) {
    std::lock_guard g(m_lock);
    m_following = next;
    m_followingAt = timelineMs;
}

void CSoundFeeder::WithdrawFollowingClip() {
    std::lock_guard g(m_lock);
    m_following = nullptr;
}

bool CSoundFeeder::StartThread(std::int64_t waitFromUs) {
    EndThread();
    std::lock_guard g(m_threadLock);
    m_stop.reset(new (std::nothrow) StopSem(0));
    if (!m_stop) return false;
    m_running = true;
    try {
        m_thread = std::thread(&CSoundFeeder::Thread, this, m_stop.get(), waitFromUs);
    } catch (const std::system_error&) {
        m_running = false;
        m_stop.reset();
        return false;
    }
    return true;
}

void CSoundFeeder::EndThread() {
    std::thread t;
    std::unique_ptr<StopSem> stop;
    {
        std::lock_guard g(m_threadLock);
        t = std::move(m_thread);
        stop = std::move(m_stop);
    }
    if (!t.joinable()) return;
    stop->release();
    t.join();
}

void CSoundFeeder::Thread(StopSem* stop, std::int64_t waitFromUs) {
    for (;;) {
        int pictureMs = m_pictureMs;
        // The sound starts with the first picture's time (what the catch-up measures against),
        // so that the two begin together. A first picture that is slow to decode (a busy
        // machine) holds the clip's own sound only so long after the call that began the run,
        // the decoder's opening included: then it starts from the opening's time, before which
        // the decoder delivers neither sound nor pictures.
        if (pictureMs == kNoPicture && m_hasSound && EngineMicroClock() - waitFromUs >= kFirstPictureWaitUs)
            pictureMs = m_openMs;
        if (pictureMs != kNoPicture && m_speed == 1.0f) {
            std::lock_guard g(m_lock);
            FeedAhead(pictureMs);
        }
        if (stop->try_acquire_for(std::chrono::milliseconds(kPollMs))) break;
    }
}

bool CSoundFeeder::DropSoundBlock(int pictureMs, const MediaFrameInfo& block) {
    // How far the block ends before the picture starts.
    const int lag = pictureMs - block.durationMs - block.ptsMs;
    if (m_catchUp) {
        if (lag > 200) return true;
        m_catchUp = false;
        return false;
    }
    return lag > 1000;
}

bool CSoundFeeder::WriteSound(const std::uint8_t* data, int len, bool wait, int clipMs) {
    return m_sink->Write(data, len, wait, m_timelineMs + clipMs);
}

bool CSoundFeeder::WriteClipBlock(const std::uint8_t* data, int len, bool wait, int clipMs) {
    return m_sink && WriteSound(data, len, wait, clipMs);
}

void CSoundFeeder::MixBackground(int timelineMs, std::uint8_t* block, int len) {
    CBgAudioReader* background = m_background;
    if (!background) return;
    MediaFrameInfo bi{};
    std::uint8_t* bd = nullptr;
    int bl = 0;
    if (background->Read(timelineMs, &bi, &bd, &bl) && bl == len) MixSoundBlocks(AV_SAMPLE_FMT_S16, block, bd, len);
}

void CSoundFeeder::FeedWithPicture(int frameTime, int frameDuration) {
    std::lock_guard g(m_lock);
    IDecoder* dec = m_clip ? m_clip->Decoder() : nullptr;
    if (!dec || !m_sink) return;
    // Slower speeds wait for room, faster ones drop what finds none.
    const bool wait = m_speed >= 1.0f;
    const int until = frameTime + frameDuration;
    const int place = m_clip->Place();
    CBgAudioReader* background = m_background;
    if (m_hasSound) {
        MediaFrameInfo* ai = nullptr;
        std::uint8_t* ad = nullptr;
        int al = 0;
        while (NextSoundBlock(dec, &frameTime, &ai, &ad, &al)) {
            if (ai->ptsMs > until) break;  // stays queued for a later picture
            MixBackground(place + ai->ptsMs, ad, al);
            WriteSound(ad, al, wait, ai->ptsMs);
            dec->ReleaseAudioFrame();
        }
    } else if (background) {
        const int frameEnd = place + until;
        MediaFrameInfo bi{};
        std::uint8_t* bd = nullptr;
        int bl = 0;
        while (background->Read(place + frameTime, &bi, &bd, &bl)) {
            WriteSound(bd, bl, wait, bi.ptsMs - place);
            if (bi.ptsMs >= frameEnd) break;
        }
    }
}

bool CSoundFeeder::NextSoundBlock(IDecoder* dec, const int* pictureMs, MediaFrameInfo** ai, std::uint8_t** ad,
                                  int* al) {
    bool dropped = false;
    for (;;) {
        const int rc = dec->PopAudioFrame(ai, ad, al, nullptr);
        if (rc == TARQUO_ERR_NO_FRAME || (rc == TARQUO_OK && (!*ai || !*ad || *al <= 0))) return false;
        if (rc != TARQUO_OK) {
            if (m_catchUp && dropped) m_catchUp = false;
            return false;
        }
        if (!pictureMs || !DropSoundBlock(*pictureMs, **ai)) return true;
        dec->ReleaseAudioFrame();
        dropped = true;
    }
}

bool CSoundFeeder::FeedDecoderSound(IDecoder* dec, int place, int timelineMs, const int* pictureMs) {
    MediaFrameInfo* ai = nullptr;
    std::uint8_t* ad = nullptr;
    int al = 0;
    while (m_sink->HasRoom(CSoundOut::kBlockBytes) && NextSoundBlock(dec, pictureMs, &ai, &ad, &al)) {
        if (!m_sink->HasRoom(al)) break;  // stays queued until there is room
        MixBackground(place + ai->ptsMs, ad, al);
        // A block the sink did not take stays queued for the next turn.
        if (!m_sink->Write(ad, al, false, timelineMs + ai->ptsMs)) break;
        dec->ReleaseAudioFrame();
    }
    return !(dec->IsEnded() || dec->SoundDecoded()) || dec->SoundQueued();
}

void CSoundFeeder::FeedAhead(int pictureMs) {
    IDecoder* dec = m_clip ? m_clip->Decoder() : nullptr;
    if (!dec || !m_sink) return;
    const int place = m_clip->Place();
    bool more = true;
    if (m_hasSound) {
        more = FeedDecoderSound(dec, place, m_timelineMs, &pictureMs);
        // A clip whose sound ends before its pictures goes on with the background or silence up
        // to its end, as a clip without sound: the sink never runs dry before the next clip's
        // sound, which would lose that sound's first samples, and the clock runs on.
        // Sound that ends within a block of the clip's end is its whole sound.
        int until = 0, lengthMs = 0;
        if (!more && m_runSound && m_fillNextMs == kNoPicture && m_sink->WrittenUntilMs(&until) &&
            m_clip->GetRangeLength(&lengthMs) == TARQUO_OK)
            m_fillNextMs = lengthMs - (until - m_timelineMs) > CSoundOut::kBlockMs ? until - m_timelineMs : lengthMs;
        if (!more && m_runSound && m_fillNextMs != kNoPicture) more = FillToClipEnd(place);
    } else {
        // Without sound of its own the clip plays the background from its first picture on,
        // block by block, and silence where there is none, so that the sink and its clock run
        // on through it as through any other clip.
        if (m_fillNextMs == kNoPicture) m_fillNextMs = pictureMs;
        more = FillToClipEnd(place);
    }
    // The run's sink is kept across the change: what the clip left room for is the next one's.
    if (!more && m_runSound) FeedFollowing();
}

void CSoundFeeder::FeedFollowing() {
    // A clip played without sound has none queued; a sound-only one plays block by block.
    IDecoder* dec = m_following ? m_following->Decoder() : nullptr;
    if (!dec || m_following->IsAudioOnly()) return;
    // Only straight on from a clip whose sound lasts to its pictures' end (within a block, the
    // sound's precision): after one whose sound ends earlier, the next clip's sound waits for
    // its own start, its place on the time line.
    int until = 0;
    if (!m_sink->WrittenUntilMs(&until) || m_followingAt - until > int(CSoundOut::kBlockMs)) return;
    // From here on the sink holds the next clip's sound: a stop before that clip starts drops
    // it rather than playing it out.
    m_followingFed = true;
    FeedDecoderSound(dec, m_following->Place(), m_followingAt, nullptr);
}

bool CSoundFeeder::FillToClipEnd(int place) {
    // Not past the clip's end: the next clip's sound follows on from there.
    int lengthMs = 0;
    if (m_clip->GetRangeLength(&lengthMs) != TARQUO_OK) lengthMs = 0;
    MediaFrameInfo bi{};
    std::uint8_t* bd = nullptr;
    int bl = 0;
    CBgAudioReader* background = m_background;
    static const std::vector<std::uint8_t> silence(CSoundOut::kBlockBytes, 0);
    while (m_fillNextMs < lengthMs && m_sink->HasRoom(CSoundOut::kBlockBytes)) {
        const int at = int(std::floor(m_fillNextMs));
        if (background && background->Read(place + at, &bi, &bd, &bl)) {
            WriteSound(bd, bl, false, bi.ptsMs - place);
            m_fillNextMs = std::max(m_fillNextMs + 1, double(bi.ptsMs - place + bi.durationMs));
            continue;
        }
        // The last block of silence ends with the clip, to the sample.
        const int frames = int(std::lround((lengthMs - m_fillNextMs) * CSoundOut::kBytesPerMs / 4));
        const int len = std::min(CSoundOut::kBlockBytes, frames * 4);
        if (len <= 0) {
            m_fillNextMs = lengthMs;
            break;
        }
        if (!WriteSound(silence.data(), len, false, at)) break;
        m_fillNextMs += len / CSoundOut::kBytesPerMs;
    }
    return lengthMs <= 0 || m_fillNextMs < lengthMs;
}
