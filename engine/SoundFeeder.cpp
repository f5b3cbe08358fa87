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

namespace {

std::atomic<int> g_turnDelayMs{0};

}  // namespace

CSoundFeeder::~CSoundFeeder() {
    EndThread();
    ThreadGone();
}

void CSoundFeeder::SetSink(CSoundOut* sink) {
    std::lock_guard g(m_lock);
    m_sink = sink;
}

void CSoundFeeder::SetClip(CClipItem* clip, int timelineMs, int openMs, bool hasSound, bool catchUp,
                           bool soundOnly) {
    std::lock_guard g(m_lock);
    // The queued clip's sound written so far is its start; any other queued clip is done with.
    m_clipEnd = clip && clip == m_following ? m_followingEnd : SoundEndOf(clip);
    m_following = nullptr;
    m_clip = clip;
    m_timelineMs = timelineMs;
    m_openMs = openMs;
    m_hasSound = hasSound;
    m_soundOnly = soundOnly;
    m_catchUp = catchUp;
    m_clipDone = false;
    m_fillNextMs = kNoPicture;
    m_pictureMs = kNoPicture;
    m_presentedUntil = kNoPicture;
    m_firstShownMs = kNoPicture;
}

void CSoundFeeder::CloseClip() {
    std::lock_guard g(m_lock);
    m_clip = nullptr;
}

void CSoundFeeder::QueueFollowingClip(CClipItem* next, int timelineMs) {
    std::lock_guard g(m_lock);
    m_following = next;
    m_followingAt = timelineMs;
    m_followingEnd = SoundEndOf(next);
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

void CSoundFeeder::SetTurnDelayForTests(int ms) { g_turnDelayMs = ms; }

void CSoundFeeder::Thread(StopSem* stop, std::int64_t waitFromUs) {
    do {
        std::lock_guard g(m_lock);
        Feed(waitFromUs);
    } while (!stop->try_acquire_for(std::chrono::milliseconds(kPollMs + g_turnDelayMs.load())));
}

void CSoundFeeder::Feed(std::int64_t waitFromUs) {
    IDecoder* dec = m_clip ? m_clip->Decoder() : nullptr;
    if (!dec || !m_sink) return;
    if (!m_sink->Alive()) {
        DropUnheard(dec);
        return;
    }
    if (m_speed != 1.0f && !m_soundOnly) {
        FeedWithPictures(dec);
        return;
    }
    int pictureMs = m_soundOnly ? int(m_openMs) : int(m_pictureMs);
    // The sound starts with the first picture's time (what the catch-up measures against),
    // so that the two begin together. A first picture that is slow to decode (a busy
    // machine) holds the clip's own sound only so long after the call that began the run,
    // the decoder's opening included: then it starts from the opening's time, before which
    // the decoder delivers neither sound nor pictures.
    if (pictureMs == kNoPicture && m_hasSound && EngineMicroClock() - waitFromUs >= kFirstPictureWaitUs)
        pictureMs = m_openMs;
    if (pictureMs != kNoPicture) FeedAhead(pictureMs);
}

void CSoundFeeder::DropUnheard(IDecoder* dec) {
    // A sound-only clip has nothing else to go on with: its sound waits for the sink to come back.
    if (m_soundOnly) return;
    const int pictureMs = m_pictureMs;
    MediaFrameInfo* ai = nullptr;
    std::uint8_t* ad = nullptr;
    int al = 0;
    while (pictureMs != kNoPicture && m_hasSound && NextSoundBlock(dec, nullptr, &ai, &ad, &al)) {
        if (ai->ptsMs > pictureMs) break;
        // The clip's sound still ends at its length once the sink is back.
        if (m_clipEnd.limitBytes >= 0) m_clipEnd.atBytes = BytesAt(ai->ptsMs) + al;
        dec->ReleaseAudioFrame();
    }
    if ((dec->IsEnded() || dec->SoundDecoded()) && !dec->SoundQueued()) m_clipDone = true;
}

void CSoundFeeder::FeedWithPictures(IDecoder* dec) {
    int until = m_presentedUntil;
    int pictureMs = m_pictureMs;
    if (until == kNoPicture || pictureMs == kNoPicture) return;
    // Slower than normal, what finds no room waits for the next turn; faster, it is dropped.
    const bool dropWhenFull = m_speed < 1.0f;
    const int place = m_clip->Place();
    if (m_hasSound) {
        MediaFrameInfo* ai = nullptr;
        std::uint8_t* ad = nullptr;
        int al = 0;
        while (NextSoundBlock(dec, &pictureMs, &ai, &ad, &al)) {
            if (ai->ptsMs > until) break;  // stays queued for a later picture
            // A thread held up past the silence ahead finds the sink run dry: the block goes in
            // behind new silence, which is what the server's restart takes instead of its head.
            if (m_speed > 1.0f) KeepFromRunningDry();
            if (!m_sink->HasRoom(al)) {
                if (!dropWhenFull) break;
                dec->ReleaseAudioFrame();
                continue;
            }
            MixBackground(place + ai->ptsMs, ad, al);
            if (!WriteSound(ad, al, ai->ptsMs)) break;
            dec->ReleaseAudioFrame();
        }
        if (m_speed > 1.0f) KeepFromRunningDry();
        return;
    }
    CBgAudioReader* background = m_background;
    if (!background) return;
    // From the first picture shown: the one last taken may be the next, not shown yet.
    if (m_fillNextMs == kNoPicture) m_fillNextMs = m_firstShownMs;
    MediaFrameInfo bi{};
    std::uint8_t* bd = nullptr;
    int bl = 0;
    while (m_fillNextMs < until) {
        if (m_speed > 1.0f) KeepFromRunningDry();  // as for the clip's own sound above
        if (!m_sink->HasRoom(CSoundOut::kBlockBytes) ||
            !background->Read(place + int(std::floor(m_fillNextMs)), &bi, &bd, &bl))
            break;
        if (!WriteSound(bd, bl, bi.ptsMs - place)) break;
        m_fillNextMs = std::max(m_fillNextMs + 1, double(bi.ptsMs - place + bi.durationMs));
    }
    if (m_speed > 1.0f) KeepFromRunningDry();
}

void CSoundFeeder::KeepFromRunningDry() {
    // A sink that runs dry does not take up where it stopped: the server lets part of the next
    // sound go. Slower than normal the pictures' sound comes with gaps between, which are played
    // as silence, a little at a time, so that the next picture's sound waits behind little of it.
    static const std::vector<std::uint8_t> silence(kGapBytes, 0);
    while (m_sink->QueuedMs() < kGapFillMs && m_sink->Write(silence.data(), kGapBytes)) {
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

bool CSoundFeeder::WriteSound(const std::uint8_t* data, int len, int clipMs) {
    return m_sink->Write(data, len, m_timelineMs + clipMs);
}

void CSoundFeeder::MixBackground(int timelineMs, std::uint8_t* block, int len) {
    CBgAudioReader* background = m_background;
    if (!background) return;
    MediaFrameInfo bi{};
    std::uint8_t* bd = nullptr;
    int bl = 0;
    if (background->Read(timelineMs, &bi, &bd, &bl) && bl == len) MixSoundBlocks(AV_SAMPLE_FMT_S16, block, bd, len);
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

CSoundFeeder::SoundEnd CSoundFeeder::SoundEndOf(CClipItem* clip) {
    SoundEnd end;
    int lengthMs = 0;
    if (clip && !clip->IsAudioOnly() && clip->GetRangeLength(&lengthMs) == TARQUO_OK && lengthMs > 0)
        end.limitBytes = BytesAt(lengthMs);
    return end;
}

std::int64_t CSoundFeeder::BytesAt(int ms) { return std::llround(ms * (CSoundOut::kRate / 1000.0)) * 4; }

bool CSoundFeeder::FeedDecoderSound(IDecoder* dec, int place, int timelineMs, const int* pictureMs, SoundEnd& end) {
    MediaFrameInfo* ai = nullptr;
    std::uint8_t* ad = nullptr;
    int al = 0;
    while (m_sink->HasRoom(CSoundOut::kBlockBytes) && NextSoundBlock(dec, pictureMs, &ai, &ad, &al)) {
        int len = al;
        if (end.limitBytes >= 0) {
            if (end.atBytes < 0) end.atBytes = BytesAt(ai->ptsMs);
            len = int(std::clamp<std::int64_t>(end.limitBytes - end.atBytes, 0, al));
            if (len == 0) {
                dec->ReleaseAudioFrame();  // past the clip's end
                continue;
            }
        }
        if (!m_sink->HasRoom(len)) break;  // stays queued until there is room
        MixBackground(place + ai->ptsMs, ad, al);
        // A block the sink did not take stays queued for the next turn.
        if (!m_sink->Write(ad, len, timelineMs + ai->ptsMs)) break;
        if (end.atBytes >= 0) end.atBytes += len;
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
        more = FeedDecoderSound(dec, place, m_timelineMs, &pictureMs, m_clipEnd);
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
    m_clipDone = !more;
    // The run's sink is kept across the change: what the clip left room for is the next one's.
    if (!more && m_runSound) FeedFollowing();
}

void CSoundFeeder::FeedFollowing() {
    // A clip played without sound has none queued.
    IDecoder* dec = m_following ? m_following->Decoder() : nullptr;
    if (!dec) return;
    // Only straight on from a clip whose sound lasts to its pictures' end (within a block, the
    // sound's precision): after one whose sound ends earlier, the next clip's sound waits for
    // its own start, its place on the time line.
    int until = 0;
    if (!m_sink->WrittenUntilMs(&until) || m_followingAt - until > int(CSoundOut::kBlockMs)) return;
    FeedDecoderSound(dec, m_following->Place(), m_followingAt, nullptr, m_followingEnd);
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
            // Not taken: the fill stands where it is (the block is lost with the sink).
            if (!WriteSound(bd, bl, bi.ptsMs - place)) break;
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
        if (!WriteSound(silence.data(), len, at)) break;
        m_fillNextMs += len / CSoundOut::kBytesPerMs;
    }
    return lengthMs <= 0 || m_fillNextMs < lengthMs;
}
