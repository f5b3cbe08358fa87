/*
 * Turns a source list or a single clip into a media file by running a private player whose output
 * goes to an encoder. Run clears away the last run, opens the encoder and starts the player;
 * frames then come in through EncodeFrame or EncodePicture, and OnPlayEnd closes the file before
 * the caller is told. The other player events are passed on under the task's own handle. Finish is
 * the common way down, and it frees the encoder only after the player has stopped.
 */
#include "ConvertTask.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <new>

#include "ClipItem.h"
#include "EngineLog.h"
#include "EngineUtil.h"

namespace {

// Up to 1920 x 1080 the default is 25 frames a second, above it 15.
int DefaultRate(int w, int h) { return static_cast<int64_t>(w) * h <= 1920 * 1080 ? 25 : 15; }

// How much shorter than its source a conversion may end: index times are those of the last
// key frames and packets, not of their ends.
constexpr int kShortfallMs = 1000;

}  // namespace

CConvertTask::CConvertTask() {
    // The task exists without a player when it cannot be created; a run then answers 4 and
    // the list exports 5.
    m_player.reset(new (std::nothrow) CClipCtrl);
    // Registered once for the life of the task: the player calls the static functions here, which
    // look up the caller's own callbacks at each event.
    if (m_player) {
        m_player->SetSizeChgCallBack(&CConvertTask::OnSizeChg, this);
        m_player->SetPlayEndCallBack(&CConvertTask::OnPlayEnd, this, nullptr);
        m_player->SetMarkingCallBack(&CConvertTask::OnMarking, this);
        m_player->SetFileRefCallBack(&CConvertTask::OnFileRef, this);
    }
}

CConvertTask::~CConvertTask() {
    Finish();
    m_player.reset();
}

// Also works with nothing running. The order matters: a held thread is let go and the current
// write cut short before the player is stopped, and the encoder is closed last because frames may
// arrive until then.
void CConvertTask::Finish() {
    m_paused = false;
    m_pauseCv.notify_all();
    // Whatever a decoder thread is writing ends at once, so that the stop does not wait for it.
    if (m_encoder) m_encoder->CutShort();
    if (m_player) m_player->Stop();
    if (m_encoder) {
        m_encoder->StopEncode();
        // Skipped when OnPlayEnd has already stored the length.
        if (m_keptMs < 0) m_keptMs = int(std::min<int64_t>(m_encoder->KeptMs(), INT_MAX));
        m_encoder.reset();
    }
}

bool CConvertTask::KeptMs(int* ms) const {
    // Read once, so that the test and the answer use the same value even if an engine thread
    // stores a new one in between.
    const int kept = m_keptMs;
    if (kept < 0 || !ms) return false;
    *ms = kept;
    return true;
}

int CConvertTask::Run(CClipItem* file) {
    // The previous player run may still be writing to the encoder that Start replaces.
    Finish();
    if (!m_player) return TARQUO_ERR_NOT_READY;
    const int rc = Start(file);
    if (rc != TARQUO_OK) Finish();
    return rc;
}

int CConvertTask::Stop() {
    Finish();
    return TARQUO_OK;
}

int CConvertTask::Pause(bool pause) {
    {
        // Changing the flag under the lock keeps the wakeup from falling between AfterWrite's test
        // and its wait.
        std::lock_guard g(m_pauseLock);
        m_paused = pause;
    }
    m_pauseCv.notify_all();
    return TARQUO_OK;
}

int CConvertTask::Start(CClipItem* file) {
    const VideoFileParam p = m_param;
    // An AVI with a width or height of 0 starts at the reported size and may change size on the
    // way. Other output types then also take the reported size, but keep it.
    const bool sizeFromFirstClip = (p.outWidth == 0 || p.outHeight == 0) && m_outputType == TARQUO_OUTPUT_AVI;
    int w = 0, h = 0, frameMs = 0;
    bool soundOnly = false;
    if (const int rc = m_player->GetOutputVideoInfo(file, sizeFromFirstClip, &w, &h, &frameMs, &soundOnly)) return rc;

    m_encoder.reset(new (std::nothrow) CMediaEncode);
    if (!m_encoder) return TARQUO_ERR_NOMEM;

    // The default holds only if nothing better is known: a set rate from 1 to 1000 wins, then the
    // source's frame time, where 40 ms gives 1000 / 40 = 25.
    int rate = DefaultRate(w, h);
    bool withAudio = p.recordAudio;
    if (soundOnly) {
        // No picture at all: the file gets a sound stream only.
        w = 0;
        h = 0;
    } else {
        m_encoder->SetAllowSizeChange(sizeFromFirstClip);
        if (withAudio) withAudio = m_player->HasSound(file);
        if (!sizeFromFirstClip && p.outWidth > 0 && p.outHeight > 0) {
            w = p.outWidth;
            h = p.outHeight;
        }
        w = EncodedSide(w);
        h = EncodedSide(h);
        // A set rate of 10 means 100 ms a frame: a source at 40 ms is thinned to that, one at 200
        // ms is not. A frame time of 0 counts as faster too.
        if (p.frameRate >= 1 && p.frameRate <= 1000) {
            rate = p.frameRate;
            // Faster sources: the encoder keeps one frame per interval of the chosen rate.
            if (frameMs < 1000 / p.frameRate) m_encoder->SetFrameInterval(1000 / p.frameRate);
        } else if (frameMs >= 1 && frameMs <= 1000) {
            rate = 1000 / frameMs;
        }
    }
    if (const int rc = m_encoder->StartEncode(m_outputType, w, h, rate, m_path.c_str(), p.bitRateHint, withAudio))
        return rc;

    // Asked once the encoder is open and before the player runs, so that sound arrives in the
    // format and block size the encoder reports.
    int sampleFmt = 0, channels = 0, sampleRate = 0, frameSize = 0;
    if (m_encoder->GetAudioFormat(&sampleFmt, &channels, &sampleRate, &frameSize))
        m_player->SetOutputSoundFormat(sampleFmt, sampleRate, channels, frameSize);
    m_player->SetFrameCallBack(&CConvertTask::EncodeFrame, this, &CConvertTask::EncodePicture);
    // Both are reset before the player runs, since its callbacks write them.
    m_writtenEndMs = 0;
    m_keptMs = -1;
    return m_player->Run(file, false, 0, false, true);
}

int CConvertTask::EncodeFrame(const MediaFrameInfo* info, uint8_t* data, int len, int padSilence, void* user) {
    auto* self = static_cast<CConvertTask*>(user);
    CMediaEncode* enc = self->m_encoder.get();
    if (!enc) return TARQUO_ERR_NO_OBJECT;
    const int rc = enc->WriteFrame(info, data, len, padSilence != 0, true);
    self->AfterWrite(info, rc);
    return rc;
}

// False means the encoder did not take the picture in this form; nothing is noted then and no
// pause is held. With true, the outcome of the write is in result.
bool CConvertTask::EncodePicture(const MediaFrameInfo* info, const AVFrame* frame, int* result, void* user) {
    auto* self = static_cast<CConvertTask*>(user);
    CMediaEncode* enc = self->m_encoder.get();
    if (!enc || !enc->WriteDecodedPicture(info, frame, result)) return false;
    self->AfterWrite(info, *result);
    return true;
}

void CConvertTask::AfterWrite(const MediaFrameInfo* info, int rc) {
    if (rc == TARQUO_OK && info) {
        // A frame at 4000 ms lasting 40 moves the mark to 4040. A negative duration counts as 0,
        // and the mark does not go back.
        const int end = info->ptsMs + std::max(info->durationMs, 0);
        if (end > m_writtenEndMs) m_writtenEndMs = end;
    }
    // A failed write is not held, so its code gets back to the player at once.
    if (rc == TARQUO_OK && m_paused) {
        // Held here until resumed or stopped; woken at once, and looks again every second.
        std::unique_lock g(m_pauseLock);
        while (m_paused) m_pauseCv.wait_for(g, std::chrono::milliseconds(1000));
    }
}

void CConvertTask::SetSizeChgCallBack(SizeChgCallBack fn, void* user) {
    std::lock_guard g(m_cbLock);
    m_sizeCb = fn;
    m_sizeUser = user;
}

void CConvertTask::SetPlayEndCallBack(PlayEndCallBack fn, void* user) {
    std::lock_guard g(m_cbLock);
    m_endCb = fn;
    m_endUser = user;
}

void CConvertTask::SetMarkingCallBack(MarkingCallBack fn, void* user) {
    std::lock_guard g(m_cbLock);
    m_markCb = fn;
    m_markUser = user;
}

void CConvertTask::SetFileRefCallBack(FileRefCallBack fn, void* user) {
    std::lock_guard g(m_cbLock);
    m_refCb = fn;
    m_refUser = user;
}

void CConvertTask::OnSizeChg(TarquoInstance, void* user) {
    auto* self = static_cast<CConvertTask*>(user);
    SizeChgCallBack fn;
    void* u;
    {
        // The pair is copied under the lock but called outside it, so that the callback can
        // register another one without a deadlock. The other forwarders do the same.
        std::lock_guard g(self->m_cbLock);
        fn = self->m_sizeCb;
        u = self->m_sizeUser;
    }
    if (fn) fn(self->m_instance, u);
}

void CConvertTask::OnPlayEnd(TarquoInstance, int result, void* user, void*) {
    auto* self = static_cast<CConvertTask*>(user);
    // The file is complete and closed before the caller hears of the end.
    if (CMediaEncode* enc = self->m_encoder.get()) {
        // Closed here but not freed, which is left to Finish. A closing error replaces a good
        // result, while an earlier failure is kept.
        const int rc = enc->StopEncode();
        self->m_keptMs = int(std::min<int64_t>(enc->KeptMs(), INT_MAX));
        if (result == TARQUO_OK && rc != TARQUO_OK) result = rc;
        // A source that ended early (a cut file, an unreadable rest) is no finished conversion.
        const int total = self->m_player ? self->m_player->TotalTime() : 0;
        // With a total of 10000 ms, a mark of 9000 passes and 8999 becomes a decode error.
        if (result == TARQUO_OK && total > 0 && self->m_writtenEndMs + kShortfallMs < total) {
            TQ_LOG(TARQUO_LOG_ERROR, "Convert wrote %d of %d ms.", self->m_writtenEndMs.load(), total);
            result = TARQUO_ERR_DECODE;
        }
    }
    PlayEndCallBack fn;
    void* u;
    {
        std::lock_guard g(self->m_cbLock);
        fn = self->m_endCb;
        u = self->m_endUser;
    }
    if (fn) fn(self->m_instance, result, u, nullptr);
}

void CConvertTask::OnMarking(TarquoInstance, int pixelFormat, uint8_t* data, int len, int width, int height,
                             int ptsMs, void* user) {
    auto* self = static_cast<CConvertTask*>(user);
    MarkingCallBack fn;
    void* u;
    {
        std::lock_guard g(self->m_cbLock);
        fn = self->m_markCb;
        u = self->m_markUser;
    }
    if (fn) fn(self->m_instance, pixelFormat, data, len, width, height, ptsMs, u);
}

void CConvertTask::OnFileRef(TarquoInstance, TarquoFile file, int durationMs, int frameCount, int done, void* user) {
    auto* self = static_cast<CConvertTask*>(user);
    FileRefCallBack fn;
    void* u;
    {
        std::lock_guard g(self->m_cbLock);
        fn = self->m_refCb;
        u = self->m_refUser;
    }
    if (fn) fn(self->m_instance, file, durationMs, frameCount, done, u);
}
