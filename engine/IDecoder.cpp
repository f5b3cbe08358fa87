/*
 * Turns a media name into a ready decoder and carries decoded pictures and sound from the decoding
 * side to whoever takes them. Loading probes the source against a small factory table, may start
 * an index build on a thread owned by the shared media description, and hands the stream and
 * description to the new decoder. After Open, the push methods cut to the playing range and then
 * feed a held grab picture, a caller's hook or the frame queues, from which the pop and release
 * methods take. Flags for stopping, producer stop and end are set first and followed by a wake of
 * the queues, so that blocked threads look at them again. Close must stop the decoding before the
 * queues and the converter are freed.
 */
#include "IDecoder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

#include "BlankDecoder.h"
#include "CameraDecoder.h"
#include "CvtAudioFmt.h"
#include "EngineLog.h"
#include "EngineUtil.h"
#include "FfmpegDecoder.h"
#include "FfmpegPtr.h"
#include "PixelFormat.h"
#include "PlayerClock.h"

namespace {

using ProbeFn = int (*)(CMediaStream* stream, MediaFileInfo* info, bool* needIndex);
using CreateFn = IDecoder* (*)();
struct FileIdxTrdParam;
using IndexFn = void (*)(FileIdxTrdParam& param);

// Ties a media kind to its probe, its index builder and its creator. A null index means that
// sources of this kind get only a completion notice, even when they are local files.
struct DecoderFactoryRow {
    int kind;
    ProbeFn probe;
    IndexFn index;
    CreateFn create;
};

// What an index build or a completion notice works on.
struct FileIdxTrdParam {
    std::unique_ptr<CMediaStream> stream;  // the builder's own reader
    MediaFileInfo* info = nullptr;         // outlives the thread: its last owner joins it
    IndexCallBack callback = nullptr;
    void* user = nullptr;
};

// Declared ahead of its body because the table below takes its address.
void ThreadCrtFileIdx(FileIdxTrdParam& param);

// The order counts: ProbeMedia tries the rows from the top and keeps the first one whose probe
// accepts the source.
const DecoderFactoryRow kFactory[] = {
    {MEDIA_KIND_BLANK, ProbeBlankMedia, nullptr, CreateBlankDecoder},
    {MEDIA_KIND_CAMERA, ProbeCameraMedia, nullptr, CreateCameraDecoder},
    {MEDIA_KIND_FILE, ProbeFileMedia, ThreadCrtFileIdx, CreateFfmpegDecoder},
};

// Gives null for a kind that has no row, so callers must test the result before they use it.
const DecoderFactoryRow* RowOf(int kind) {
    for (const auto& row : kFactory)
        if (row.kind == kind) return &row;
    return nullptr;
}

// Completion notice for sources without an index build.
void ThreadNotifyIndex(FileIdxTrdParam& param) {
    if (param.callback) {
        // Nobody cancelled meanwhile: the owner is still there to hear it. A cancel ends the
        // wait, so that removing a clip never waits out the delay.
        if (!param.info->WaitIndexFinished(20))
            param.callback(param.info->durationMs, param.info->frameCount, 1, param.user);
    }
    // Comes after the callback, so a thread waiting for the finished flag wakes only once the
    // notice has been given.
    param.info->SetIndexFinished(true);
}

// Builds the seek index of a local file on its own reader: one entry per key frame (one a
// second at most for sound-only sources), and the duration and frame count at the end.
void ThreadCrtFileIdx(FileIdxTrdParam& param) {
    // A plain reference is enough here, since the description joins this thread before it is
    // destroyed.
    MediaFileInfo& info = *param.info;
    bool cancelled = false;
    {
        // The inner block closes the demuxer and its I/O context before the completion callback
        // runs further down.
        InputFormatPtr input;
        AVIOContextPtr io;
        if (CFfmpegDecoder::OpenInputFmtCxt(param.stream.get(), input, io) == TARQUO_OK) {
            const AVMediaType type = info.audioOnly ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
            // A negative result means there is no such stream. The scan is then skipped, but
            // completion is still reported below.
            const int idx = av_find_best_stream(input.get(), type, -1, -1, nullptr, 0);
            AVPacketPtr pkt(av_packet_alloc());
            if (idx >= 0 && pkt) {
                const AVStream* st = input->streams[idx];
                // Milliseconds per time base unit. With a time base of 1/50 a tick is 20 ms, so a
                // stamp of 150 in a stream that starts at 50 gives (150 - 50) * 20 = 2000 ms.
                const double tick = av_q2d(st->time_base) * 1000.0;
                const std::int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
                // Index entries store byte positions, which are of no use for a format that cannot
                // seek by byte. Such a file gets no entries, but its duration is still measured.
                const bool byteSeek = !(input->iformat->flags & AVFMT_NO_BYTE_SEEK);
                const bool hasPicture = !info.audioOnly;
                // Kept across packets: one without a usable stamp moves on from the time of the
                // packet before it, by its own duration or by the nominal frame duration.
                int time = 0;
                int frames = 0;
                while (av_read_frame(input.get(), pkt.get()) >= 0) {
                    if (pkt->stream_index == idx) {
                        // A stamp of 0 counts as missing, like an unknown one.
                        if (pkt->pts != AV_NOPTS_VALUE && pkt->pts != 0)
                            time = static_cast<int>((pkt->pts - start) * tick);
                        else if (pkt->dts != AV_NOPTS_VALUE && pkt->dts != 0)
                            time = static_cast<int>((pkt->dts - start) * tick);
                        else
                            time += pkt->duration > 0 ? static_cast<int>(pkt->duration * tick) : info.frameDurationMs;
                        // For sound the reported duration doubles as the time of the last entry,
                        // which thins the index out. After an entry at 3000 ms the next one comes
                        // from a key packet at 4000 ms or later. With pictures each key frame gets
                        // an entry.
                        if ((pkt->flags & AV_PKT_FLAG_KEY) && byteSeek &&
                            (hasPicture || info.durationMs <= 0 || time - info.durationMs >= 1000)) {
                            info.durationMs = time;
                            info.AddIndexEntry(FileIdxItem{frames, time, pkt->pos});
                            // A third argument of 0 marks a progress report while the build runs;
                            // the closing report passes 1. After a cancel no more progress is
                            // sent.
                            if (param.callback && !info.IsIndexFinished())
                                param.callback(info.durationMs, frames, 0, param.user);
                        }
                        // Counted after the entry is added, so an entry holds the zero-based
                        // number of its own frame.
                        if (hasPicture) ++frames;
                    }
                    // av_read_frame fills the packet with a new reference each time, so the old
                    // one is dropped first, for packets of other streams too.
                    av_packet_unref(pkt.get());
                    // The finished flag doubles as the cancel signal: CancelIndex sets it from
                    // another thread. It is looked at after each packet, so a cancel waits for one
                    // read at most.
                    if (info.IsIndexFinished()) {
                        cancelled = true;
                        break;
                    }
                }
                info.durationMs = time;
                // Worked out from the time and not from the counted packets: 10000 ms at 40 ms a
                // frame gives 250 frames.
                if (hasPicture && info.frameDurationMs > 0) info.frameCount = time / info.frameDurationMs;
            }
        }
    }
    // Also reached when the input could not be opened or has no fitting stream, so the listener
    // hears of completion then too, with the values the description already holds. A cancelled
    // build stays silent.
    if (!cancelled && !info.IsIndexFinished()) {
        if (param.callback) param.callback(info.durationMs, info.frameCount, 1, param.user);
        info.SetIndexFinished(true);
    }
}

// Runs a build or a notice on the caller's thread (sync) or on the description's index thread.
int RunIndexProc(IndexFn proc, std::unique_ptr<FileIdxTrdParam> param, bool sync) {
    // Fetched before param is moved into the thread's closure, since param is null afterwards and
    // the failure path still needs the description.
    MediaFileInfo* info = param->info;
    // Must come before the start: the builder and the notice both take a set flag as a cancel and
    // would send no completion.
    info->SetIndexFinished(false);
    if (sync) {
        proc(*param);
        return TARQUO_OK;
    }
    // Assigning to a std::thread that is still joinable terminates the program, so an earlier
    // thread is joined first.
    if (info->indexThread.joinable()) info->indexThread.join();
    try {
        // The closure owns the parameters, so the reader in them lives as long as the thread's
        // work and is freed with it.
        info->indexThread = std::thread([proc, p = std::move(param)]() { proc(*p); });
    } catch (const std::system_error& e) {
        TQ_LOG(TARQUO_LOG_ERROR, "start ThreadCrtFileIdx error(%d).", e.code().value());
        // No thread will set the flag now, so it is set here; otherwise a waiter would sit out its
        // full time for nothing.
        info->SetIndexFinished(true);
        return TARQUO_ERR_THREAD;
    }
    return TARQUO_OK;
}

// Finds the decoder kind for a stream and fills in its description, then starts the index build or
// the notice. The description comes both as a plain pointer and as its shared owner, and the two
// must name the same object.
int ProbeMedia(CMediaStream* stream, MediaFileInfo* info, bool syncIndex, IndexCallBack callback, void* user,
               const std::shared_ptr<MediaFileInfo>& shared) {
    stream->Seek(0);
    const DecoderFactoryRow* found = nullptr;
    bool needIndex = false;
    for (const auto& row : kFactory) {
        // Reset for each row, so that a probe that turned the source down cannot leave its wish
        // for an index to the next one.
        needIndex = false;
        const int rc = row.probe(stream, info, &needIndex);
        if (rc == TARQUO_OK) {
            found = &row;
            break;
        }
        // TARQUO_ERR_MEDIA only means that this kind does not fit, and the search goes on. Another
        // error ends it and goes to the caller.
        if (rc != TARQUO_ERR_MEDIA) return rc;
    }
    if (!found) return TARQUO_ERR_MEDIA;
    // Set before the index is started, because CreateFileIndex looks up its builder by this kind.
    info->kind = found->kind;
    if (needIndex) return IDecoder::CreateFileIndex(*stream, shared, syncIndex, callback, user);
    // Without an index build there is still a completion to announce, but only if someone listens.
    // The notice goes out on the index thread even if a synchronous index was asked for.
    if (!callback) return TARQUO_OK;
    std::unique_ptr<FileIdxTrdParam> param(new (std::nothrow) FileIdxTrdParam);
    if (!param) {
        TQ_LOG(TARQUO_LOG_ERROR, "new FileIdxTrdParam error.");
        return TARQUO_ERR_NOMEM;
    }
    param->info = info;
    param->callback = callback;
    param->user = user;
    return RunIndexProc(ThreadNotifyIndex, std::move(param), false);
}

}  // namespace

// ---- MediaFileInfo ----

MediaFileInfo::~MediaFileInfo() { CancelIndex(); }

// Puts the media properties back to unknown, with -1 for formats and 0 for sizes and counts. The
// kind, the index thread and the finished flag stay as they are. Only the index table is changed
// under its lock.
void MediaFileInfo::Clear() {
    caps = 0;
    pixFmt = -1;
    durationMs = 0;
    frameCount = 0;
    frameDurationMs = 0;
    width = height = 0;
    soundMark = -1;
    sampleFmt = -1;
    channels = bitsPerSample = sampleRate = 0;
    audioOnly = false;
    picture.clear();
    std::lock_guard lock(m_indexLock);
    m_index.clear();
}

bool MediaFileInfo::HasUsableSound() const {
    // A freshly cleared description fails here, since its sample format is -1. SetupAudio and
    // GetAudioInfo both rely on this test before they use the sound fields.
    return sampleFmt >= 0 && sampleFmt <= 9 && soundMark == TARQUO_SOUND_MARK && channels > 0 && sampleRate > 0 &&
           bitsPerSample > 0;
}

// Locked because the index thread appends while other threads may be searching or copying the
// table.
void MediaFileInfo::AddIndexEntry(const FileIdxItem& item) {
    std::lock_guard lock(m_indexLock);
    m_index.push_back(item);
}

// Returns a copy, so the caller can walk it without the lock while a build goes on adding entries.
std::vector<FileIdxItem> MediaFileInfo::IndexSnapshot() const {
    std::lock_guard lock(m_indexLock);
    return m_index;
}

std::size_t MediaFileInfo::IndexSize() const {
    std::lock_guard lock(m_indexLock);
    return m_index.size();
}

// Finds the last entry at or before the given time. With entries at 0, 2000 and 4000 ms, 3000
// gives the one at 2000. A time before the first entry gives the first one, and an empty index
// returns false and leaves out untouched.
bool MediaFileInfo::FindIndexEntry(int ms, FileIdxItem& out) const {
    std::lock_guard lock(m_indexLock);
    if (m_index.empty()) return false;
    out = m_index.front();
    for (const auto& e : m_index) {
        // Stopping at the first later entry relies on the entries being in rising time order.
        if (e.timeMs > ms) break;
        out = e;
    }
    return true;
}

void MediaFileInfo::SetIndexFinished(bool finished) {
    {
        std::lock_guard lock(m_stateLock);
        m_indexFinished = finished;
    }
    // Notified after the lock is released, so a woken waiter can take it at once.
    m_stateChanged.notify_all();
}

// True if the flag was set within the time, or was set already; false if the time ran out. The
// predicate keeps a spurious wake-up from counting as finished.
bool MediaFileInfo::WaitIndexFinished(int ms) const {
    std::unique_lock lock(m_stateLock);
    return m_stateChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_indexFinished; });
}

bool MediaFileInfo::IsIndexFinished() const {
    std::lock_guard lock(m_stateLock);
    return m_indexFinished;
}

// Sets the flag first, so that a running build leaves its loop or a waiting notice wakes, and only
// then joins. It must not run on the index thread itself: a callback there that dropped the last
// owner would make the thread join itself.
void MediaFileInfo::CancelIndex() {
    SetIndexFinished(true);
    if (indexThread.joinable()) indexThread.join();
}

// ---- IDecoder: factory ----

void DecoderFree::operator()(IDecoder* d) const { IDecoder::FreeDecoder(d); }

// Leaves out empty on any failure. A callback may already have been called by the time this
// returns, since an index build or notice starts during the probe.
int IDecoder::LoadMediaByFile(const char* text, bool syncIndex, IndexCallBack callback, void* user,
                              DecoderPtr& out) {
    out.reset();
    std::unique_ptr<CMediaStream> stream(new (std::nothrow) CMediaStream);
    if (!stream) {
        TQ_LOG(TARQUO_LOG_ERROR, "New MediaStream error.");
        return TARQUO_ERR_NOMEM;
    }
    int rc = stream->LoadMediaStream(text);
    if (rc != TARQUO_OK) return rc;
    std::shared_ptr<MediaFileInfo> info(new (std::nothrow) MediaFileInfo);
    if (!info) {
        TQ_LOG(TARQUO_LOG_ERROR, "New MediaFileInfo error.");
        return TARQUO_ERR_NOMEM;
    }
    rc = ProbeMedia(stream.get(), info.get(), syncIndex, callback, user, info);
    if (rc != TARQUO_OK) return rc;  // the description cancels and joins what it started
    const DecoderFactoryRow* row = RowOf(info->kind);
    IDecoder* decoder = row ? row->create() : nullptr;
    if (!decoder) {
        TQ_LOG(TARQUO_LOG_ERROR, "New IDecoder error.");
        return TARQUO_ERR_MEDIA;
    }
    // The caller's pointer takes ownership before the source is handed over, so from here on the
    // decoder is released through FreeDecoder.
    out.reset(decoder);
    decoder->AdoptSource(std::move(stream), std::move(info));
    return TARQUO_OK;
}

// Gives the decoder its stream and its share of the description. Sound output starts out in the
// source's own format; the -1 leaves the block size unset, as SetupAudio asks for fixed blocks
// only above 0.
void IDecoder::AdoptSource(std::unique_ptr<CMediaStream> stream, std::shared_ptr<MediaFileInfo> info) {
    m_stream = std::move(stream);
    m_info = std::move(info);
    if (m_info->HasUsableSound())
        SetSoundOutFormat(m_info->sampleFmt, m_info->sampleRate, m_info->channels, -1);
}

// Builds an index for a local file whose kind has a builder. Otherwise it only sends the
// completion notice, and without a callback it does nothing and succeeds.
int IDecoder::CreateFileIndex(const CMediaStream& stream, const std::shared_ptr<MediaFileInfo>& info, bool sync,
                              IndexCallBack callback, void* user) {
    if (!info) return TARQUO_ERR_NO_OBJECT;
    const DecoderFactoryRow* row = RowOf(info->kind);
    const IndexFn indexFn = (row && stream.IsLocalFile()) ? row->index : nullptr;
    std::unique_ptr<FileIdxTrdParam> param(new (std::nothrow) FileIdxTrdParam);
    if (!param) {
        TQ_LOG(TARQUO_LOG_ERROR, "new FileIdxTrdParam error.");
        return TARQUO_ERR_NOMEM;
    }
    param->info = info.get();
    param->callback = callback;
    param->user = user;
    if (indexFn) {
        // The builder reads through a stream of its own, so its reading does not move the position
        // of the decoder's stream.
        const int rc = stream.CloneMediaStream(param->stream);
        if (rc != TARQUO_OK) {
            // The caller gets the error code, and the listener is still told that no more index is
            // coming.
            if (callback) RunIndexProc(ThreadNotifyIndex, std::move(param), false);
            return rc;
        }
        return RunIndexProc(indexFn, std::move(param), sync);
    }
    if (!callback) return TARQUO_OK;
    return RunIndexProc(ThreadNotifyIndex, std::move(param), sync);
}

void IDecoder::FreeDecoder(IDecoder* decoder) {
    if (!decoder) return;
    // Close comes before the delete because the base destructor is defaulted and does not stop the
    // decoding itself.
    decoder->Close();
    // Only the last owner of a shared description cancels its index build: a freed clone
    // must not leave the original with a partial index and no completion.
    if (decoder->m_info && decoder->m_info.use_count() == 1) decoder->m_info->CancelIndex();
    delete decoder;
}

IDecoder::~IDecoder() = default;

// The clone gets its own stream but shares the description, so it sees the same index, even while
// that is still being built. Hooks, callbacks and the playing range are not carried over.
int IDecoder::Clone(DecoderPtr& out) const {
    out.reset();
    if (!m_stream || !m_info || m_info->kind == MEDIA_KIND_NONE) return TARQUO_ERR_NO_OBJECT;
    std::unique_ptr<CMediaStream> stream;
    const int rc = m_stream->CloneMediaStream(stream);
    if (rc != TARQUO_OK) return rc;
    const DecoderFactoryRow* row = RowOf(m_info->kind);
    IDecoder* decoder = row ? row->create() : nullptr;
    if (!decoder) return TARQUO_ERR_NOMEM;
    out.reset(decoder);
    decoder->AdoptSource(std::move(stream), m_info);
    return TARQUO_OK;
}

// ---- IDecoder: opening and closing ----

void IDecoder::SetSoundOutFormat(int sampleFmt, int sampleRate, int channels, int frameSamples) {
    // Only stored here; the converter takes these values when SetupAudio or AdaptAudioInput next
    // sets it up.
    m_outSampleFmt = sampleFmt;
    m_outSampleRate = sampleRate;
    m_outChannels = channels;
    m_outFrameSamples = frameSamples;
}

// Bytes of one tightly packed picture, or 0 for an unsupported format or an unknown size, which
// Open and Grab refuse. For 1920 x 1080 that is 3110400 bytes in YUV420P, 6220800 in RGB24 and
// 8294400 in BGRA.
int IDecoder::PictureSlotSize() const {
    const int fmt = m_info->pixFmt;
    if ((fmt != TARQUO_PIX_YUV420P && fmt != TARQUO_PIX_RGB24 && fmt != TARQUO_PIX_BGRA) || m_info->width <= 0 ||
        m_info->height <= 0)
        return 0;
    const int px = m_info->width * m_info->height;
    return fmt == TARQUO_PIX_BGRA ? px * 4 : fmt == TARQUO_PIX_RGB24 ? px * 3 : px * 3 / 2;
}

// Starts a fresh run, after closing whatever was open. A failure past the first checks closes
// again, so no half-opened state remains.
int IDecoder::Open(int startMs, bool useQueues) {
    Close();
    if (!m_stream || !m_info) return TARQUO_ERR_NOT_READY;
    // A sound-only source has no picture size to go by, so its slots get a fixed 1 MiB.
    const int slotSize = m_info->audioOnly ? 1 << 20 : PictureSlotSize();
    if (slotSize <= 0) return TARQUO_ERR_NOT_READY;
    m_videoInfo.reset(new (std::nothrow) MediaFrameInfo{});
    if (!m_videoInfo) return TARQUO_ERR_NOMEM;
    // The result is ignored on purpose of the flow: without a converter the pictures still play,
    // and PushAudioFrame turns sound away.
    SetupAudio(useQueues);
    if (useQueues) {
        m_videoDepth = m_info->kind == MEDIA_KIND_CAMERA ? 5 : m_info->kind == MEDIA_KIND_FILE ? 10 : 25;
        int rc;
        {
            std::lock_guard lock(m_lock);
            // 0 x 0, so that the first picture prepares the queue for its own size.
            rc = m_videoQueue.Prepare(slotSize, m_videoDepth, 0, 0);
            if (rc == TARQUO_OK) m_curQueue = &m_videoQueue;
        }
        if (rc != TARQUO_OK) {
            Close();
            return rc;
        }
    }
    m_startMs = startMs;
    m_useQueues = useQueues;
    // Until a new clock is set, PicturesWantedFrom asks for all pictures.
    m_clock = nullptr;
    m_error = 0;
    // Close has just set this flag. It must be cleared before Start, or the push methods would
    // drop what the decoder delivers.
    m_stopping = false;
    m_ended = false;
    const int rc = Start();
    if (rc != TARQUO_OK) {
        Close();
        return rc;
    }
    return TARQUO_OK;
}

// Grab has many exits; wrapping it here clears the grabbing flag after each of them. On success
// the caller owns the picture, an array made with new[].
int IDecoder::GrabPicture(int startMs, int nth, MediaFrameInfo* info, std::uint8_t** picture, int* len) {
    m_grabbing = true;
    const int rc = Grab(startMs, nth, info, picture, len);
    m_grabbing = false;
    return rc;
}

int IDecoder::Grab(int startMs, int nth, MediaFrameInfo* info, std::uint8_t** picture, int* len) {
    Close();
    if (!m_stream || !m_info) return TARQUO_ERR_NOT_READY;
    if (!info || !picture || !len) return TARQUO_ERR_PARAM;
    // Sound only: no picture will come.
    if (m_info->audioOnly) return TARQUO_ERR_NO_OBJECT;
    if (PictureSlotSize() <= 0) return TARQUO_ERR_NOT_READY;
    // A picture is what a queue holds (the decoders pick its conversion by queue mode), but
    // it is kept by itself: a whole queue and a decoder thread for one picture cost a player's
    // worth of memory per thumbnail.
    m_hold.reset(new (std::nothrow) PictureHold);
    // The push methods refuse pictures without this record, even when the picture goes to the
    // hold.
    m_videoInfo.reset(new (std::nothrow) MediaFrameInfo{});
    if (!m_hold || !m_videoInfo) {
        Close();
        return TARQUO_ERR_NOMEM;
    }
    // A number below 1 counts as the first picture.
    m_hold->wanted = std::max(nth, 1);
    m_startMs = startMs;
    m_useQueues = true;
    m_error = 0;
    m_stopping = false;
    m_ended = false;
    int rc = TARQUO_OK;
    // Decodes on the calling thread, with the pushed pictures landing in m_hold. False means the
    // decoder cannot work this way, and the queue path is taken instead.
    const bool decoded = DecodeHere(&rc);
    // Taken out of the member before anything else runs: the push methods look at m_hold first, so
    // a hold left there would swallow the pictures meant for the queue in GrabFromQueue.
    const std::unique_ptr<PictureHold> hold = std::move(m_hold);
    Close();
    if (!decoded) return GrabFromQueue(startMs, nth, info, picture, len);
    if (rc != TARQUO_OK) return rc;
    // Cut short: the picture held is not the one asked for.
    if (GrabGivenUp() && hold->got < hold->wanted) return TARQUO_ERR_NOT_READY;
    // Fewer pictures than asked for is no error: if the fifth is wanted and the source ends after
    // three, the third is returned. Only a grab without a single picture fails.
    if (hold->got <= 0 || !hold->bytes) return TARQUO_ERR_NO_OBJECT;
    *info = hold->info;
    *len = hold->len;
    *picture = hold->bytes.release();
    return TARQUO_OK;
}

// Opens the decoder normally, takes up to nth pictures from the queue and returns the last one.
int IDecoder::GrabFromQueue(int startMs, int nth, MediaFrameInfo* info, std::uint8_t** picture, int* len) {
    int rc = Open(startMs, true);
    if (rc != TARQUO_OK) return rc;
    MediaFrameInfo lastInfo{};
    std::vector<std::uint8_t> last;
    for (int i = 0; i < nth; ++i) {
        if (GrabGivenUp()) {
            rc = TARQUO_ERR_NOT_READY;
            break;
        }
        MediaFrameInfo* fi = nullptr;
        std::uint8_t* data = nullptr;
        int n = 0;
        bool ended = false;
        rc = PopVideoFrame(&fi, &data, &n, &ended);
        // The end of the source is not a failure here; the last picture copied so far serves as
        // the result.
        if (ended) {
            rc = TARQUO_OK;
            break;
        }
        if (rc != TARQUO_OK) break;
        if (fi && data && n > 0) {
            // Copied before the release below, because the slot may be overwritten once it is
            // given back. Each picture is copied, as any of them may turn out to be the last.
            lastInfo = *fi;
            last.assign(data, data + n);
        }
        ReleaseVideoFrame();
    }
    Close();
    if (rc == TARQUO_OK && last.empty()) rc = TARQUO_ERR_NO_OBJECT;
    if (rc != TARQUO_OK) return rc;
    std::uint8_t* copy = new (std::nothrow) std::uint8_t[last.size()];
    if (!copy) return TARQUO_ERR_NOMEM;
    std::memcpy(copy, last.data(), last.size());
    *info = lastInfo;
    *picture = copy;
    *len = static_cast<int>(last.size());
    return TARQUO_OK;
}

// Keeps only the newest picture, in one buffer that the next one overwrites. The source is either
// one block in data or, when data is null, three planes.
int IDecoder::HoldPicture(const std::uint8_t* data, const std::uint8_t* const planes[3], const int strides[3], int len,
                          int width, int height, int ptsMs, int durationMs, int frameNo, bool swapChroma) {
    PictureHold& hold = *m_hold;
    // The buffer is replaced only when the size changes, and the count of pictures then begins
    // again.
    if (!hold.bytes || hold.len != len) {
        hold.got = 0;
        hold.len = 0;
        hold.bytes.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(len)]);
        if (!hold.bytes) return TARQUO_ERR_NOMEM;
        hold.len = len;
    }
    if (data)
        CFrameQueue::CopyFrame(hold.bytes.get(), data, len, swapChroma);
    else
        CFrameQueue::CopyPlanes(hold.bytes.get(), planes, strides, width, height);
    // The duration is worked out with the previous picture's stamp, so lastPts moves on only after
    // this line.
    hold.info = MediaFrameInfo{m_info->pixFmt, ptsMs, CFrameQueue::StoredDuration(hold.lastPts, ptsMs, durationMs),
                               frameNo, width, height, 0};
    hold.lastPts = ptsMs;
    // Once the wanted picture is in, the decoding is asked to stop instead of running on to the
    // end.
    if (++hold.got >= hold.wanted) RequestStop();
    return TARQUO_OK;
}

// Builds the converter, queue and record in locals and moves them into the members only when
// everything has worked, so a failure leaves no half-made sound path. False simply means no sound.
bool IDecoder::SetupAudio(bool useQueues) {
    if (!m_withAudio || !m_info || !m_info->HasUsableSound() || m_outSampleFmt < 0 || m_outChannels <= 0 ||
        m_outSampleRate <= 0)
        return false;
    std::unique_ptr<CCvtAudioFmt> cvt(new (std::nothrow) CCvtAudioFmt);
    if (!cvt) return false;
    if (cvt->StartCvt(m_info->channels, m_info->sampleRate, m_info->sampleFmt, m_outChannels, m_outSampleRate,
                      m_outSampleFmt) != TARQUO_OK)
        return false;
    if (m_outFrameSamples > 0 && cvt->SetFrameSamples(m_outFrameSamples, true) != TARQUO_OK) return false;
    std::unique_ptr<CFrameQueue> queue;
    if (useQueues) {
        // Only the queue object is made here. Its slots wait for DeliverSoundBlocks, which knows
        // the size of the first converted block.
        queue.reset(new (std::nothrow) CFrameQueue);
        if (!queue) return false;
    }
    std::unique_ptr<MediaFrameInfo> rec(new (std::nothrow) MediaFrameInfo{});
    if (!rec) return false;
    *rec = MediaFrameInfo{TARQUO_SOUND_MARK, 0, 0, m_outSampleFmt, m_outChannels,
                          8 * av_get_bytes_per_sample(static_cast<AVSampleFormat>(m_outSampleFmt)), m_outSampleRate};
    m_resampler = std::move(cvt);
    // Remembers the input format the converter was set up for; AdaptAudioInput compares against
    // it.
    m_inSampleFmt = m_info->sampleFmt;
    m_inChannels = m_info->channels;
    m_inSampleRate = m_info->sampleRate;
    m_audioQueue = std::move(queue);
    m_audioInfo = std::move(rec);
    return true;
}

// Wakes blocked threads and stops the decoding first, since the decoder's threads use what is
// freed below. The stopping flag stays set until the next Open or Grab. Closing twice does no
// harm, so Open and Grab can begin with it.
void IDecoder::Close() {
    SetStopping();
    Stop();
    m_resampler.reset();
    m_audioQueue.reset();
    m_audioInfo.reset();
    {
        // Peeks, pops and releases reach the queue under this lock, so they see either the whole
        // queue or none.
        std::lock_guard lock(m_lock);
        m_videoQueue.Free();
        m_curQueue = nullptr;
    }
    m_videoInfo.reset();
    m_swapBuf.clear();
    m_swapBuf.shrink_to_fit();
}

void IDecoder::CancelGrab() {
    m_grabCancel = true;
    WakeWaiters();
}

// The waits inside the queues test flags that belong to the decoder, and a queue cannot notice a
// change in those by itself. Hence each flag is set first and the wake follows.
void IDecoder::WakeWaiters() {
    m_videoQueue.Wake();
    if (CFrameQueue* audio = m_audioQueue.get()) audio->Wake();
}

void IDecoder::SetStopping() {
    m_stopping = true;
    WakeWaiters();
}

// Asks only the producing side to stop. Unlike the stopping flag, it does not end the consumer's
// wait, so frames already queued can still be taken.
void IDecoder::RequestStop() {
    m_stop = true;
    WakeWaiters();
}

// Marks the end before the wake, so that a consumer waiting on an empty queue sees it and returns.
void IDecoder::NotifyEnded() {
    m_ended = true;
    WakeWaiters();
    DecoderEndCallBack cb;
    void* user;
    {
        // The callback is copied under the lock but called without it, so it may itself change the
        // callback without a deadlock.
        std::lock_guard lock(m_endLock);
        cb = m_endCb;
        user = m_endUser;
    }
    // An end brought about by closing is not announced.
    if (!m_stopping && cb) cb(0, m_error, user, 0);
}

// ---- IDecoder: delivery ----

bool IDecoder::AdmitPicture(int& ptsMs, int& frameNo) {
    // The range's end is where the next range begins: a picture there is the next one's.
    if (m_rangeEnd > 0 && ptsMs >= m_rangeEnd) {
        RangeEndReached(false);
        return false;
    }
    // Pictures before the range are dropped and the others counted from its start. With a start of
    // 5000 ms and a first picture numbered 125, picture 126 at 5040 ms becomes number 1 at 40 ms.
    // Keeping the smallest number seen prevents negative ones.
    if (m_rangeStart > 0) {
        if (ptsMs < m_rangeStart) return false;
        ptsMs -= m_rangeStart;
        if (m_frameMin < 0 || frameNo < m_frameMin) m_frameMin = frameNo;
        frameNo -= m_frameMin;
    }
    return true;
}

// Returns when the queue fits the picture's size and has a free slot. TARQUO_ERR_NOT_READY here
// means that a stop cut the wait short, which the callers do not treat as an error.
int IDecoder::WaitForVideoSlot(int len, int width, int height) {
    if (!m_curQueue) return TARQUO_ERR_NO_OBJECT;
    const auto stop = [this] { return m_stopping || m_stop; };
    if (m_curQueue->Width() != width || m_curQueue->Height() != height || m_curQueue->SlotSize() != len) {
        // The consumer may still read its frame: wait until it has let go of every one.
        if (!m_curQueue->WaitForDrain(stop)) return TARQUO_ERR_NOT_READY;
        // Consumers read the queue's size and head under this lock, so the slots must not be
        // replaced without it.
        std::lock_guard lock(m_lock);
        const int rc = m_curQueue->Prepare(len, m_videoDepth, width, height);
        if (rc != TARQUO_OK) return rc;
    }
    // A producer asked to stop leaves a full queue alone.
    return m_curQueue->WaitForRoom(stop) ? TARQUO_OK : TARQUO_ERR_NOT_READY;
}

int IDecoder::PushVideoFrame(const std::uint8_t* data, int len, int width, int height, int ptsMs, int durationMs,
                             int frameNo, bool swapChroma) {
    // Pictures that are dropped, here or outside the range, still report success, so the decoder
    // carries on.
    if (m_stopping || !data || len <= 0) return TARQUO_OK;
    if (!m_info || !m_videoInfo) return TARQUO_ERR_NO_OBJECT;
    if (!AdmitPicture(ptsMs, frameNo)) return TARQUO_OK;
    if (m_hold) return HoldPicture(data, nullptr, nullptr, len, width, height, ptsMs, durationMs, frameNo, swapChroma);
    if (!m_useQueues) {
        if (!m_hook) return TARQUO_OK;
        *m_videoInfo = MediaFrameInfo{m_info->pixFmt, ptsMs, durationMs, frameNo, width, height, 0};
        // Without a swap the hook works on the decoder's own bytes, which saves a copy.
        std::uint8_t* out = const_cast<std::uint8_t*>(data);
        if (swapChroma) {
            try {
                if (m_swapBuf.size() < static_cast<std::size_t>(len)) m_swapBuf.resize(static_cast<std::size_t>(len));
            } catch (const std::bad_alloc&) {
                return TARQUO_ERR_NOMEM;
            }
            // In 4:2:0 the luma takes 2/3 of the block and each chroma plane 1/6. At 640 x 480
            // that is 307200 of 460800 bytes, with chroma planes of 76800 at offsets 307200 and
            // 384000, which the copies below exchange.
            const int luma = len * 2 / 3, chroma = len / 6;
            std::memcpy(m_swapBuf.data(), data, static_cast<std::size_t>(luma));
            std::memcpy(m_swapBuf.data() + luma, data + len * 5 / 6, static_cast<std::size_t>(chroma));
            std::memcpy(m_swapBuf.data() + len * 5 / 6, data + luma, static_cast<std::size_t>(chroma));
            out = m_swapBuf.data();
        }
        int outLen = len;
        return m_hook(m_videoInfo.get(), &out, &outLen, m_hookUser, m_info->audioOnly);
    }
    const int rc = WaitForVideoSlot(len, width, height);
    // A wait cut short by a stop drops the picture and counts as success; real queue errors are
    // passed on.
    if (rc != TARQUO_OK) return rc == TARQUO_ERR_NOT_READY ? TARQUO_OK : rc;
    // Copied without the decoder's lock: the consumer's peeks and pops go on meanwhile (the
    // queue itself stays while the decoder threads run).
    m_curQueue->Push(data, len, ptsMs, durationMs, frameNo, swapChroma);
    return TARQUO_OK;
}

int IDecoder::PushVideoPlanes(const std::uint8_t* const planes[3], const int strides[3], int width, int height,
                              int ptsMs, int durationMs, int frameNo, bool bt709, const AVFrame* frame) {
    // Size of the planes once packed without row padding, whatever their strides are.
    const int len = width * height * 3 / 2;
    if (m_stopping || !planes[0] || len <= 0) return TARQUO_OK;
    if (!m_info || !m_videoInfo) return TARQUO_ERR_NO_OBJECT;
    if (!AdmitPicture(ptsMs, frameNo)) return TARQUO_OK;
    if (m_hold) return HoldPicture(nullptr, planes, strides, len, width, height, ptsMs, durationMs, frameNo, false);
    if (!m_useQueues) {
        if (!m_hook) return TARQUO_OK;
        const MediaFrameInfo info{m_info->pixFmt, ptsMs, durationMs, frameNo, width, height, bt709 ? kPictureBt709 : 0};
        // The picture hook may take the decoder's frame as it is and save the copy. If it returns
        // true, its own result goes back; otherwise the picture is packed for the ordinary hook.
        if (frame && m_pictureHook) {
            *m_videoInfo = info;
            int rc = TARQUO_OK;
            if (m_pictureHook(m_videoInfo.get(), frame, &rc, m_hookUser)) return rc;
        }
        // The hook reads one block: the planes are laid out there once, V before U.
        try {
            if (m_swapBuf.size() < static_cast<std::size_t>(len)) m_swapBuf.resize(static_cast<std::size_t>(len));
        } catch (const std::bad_alloc&) {
            return TARQUO_ERR_NOMEM;
        }
        std::uint8_t* dst = m_swapBuf.data();
        const int order[3] = {0, 2, 1};
        for (int p : order) {
            // The chroma planes have half the width and half the height of the luma plane.
            const int w = p ? width / 2 : width, h = p ? height / 2 : height;
            // Copied row by row, since a stride can be wider than the picture: with 1920 pixels
            // and a stride of 2048, 128 bytes of padding are skipped in each row.
            for (int y = 0; y < h; ++y, dst += w)
                std::memcpy(dst, planes[p] + std::ptrdiff_t(y) * strides[p], static_cast<std::size_t>(w));
        }
        *m_videoInfo = info;
        std::uint8_t* out = m_swapBuf.data();
        int outLen = len;
        return m_hook(m_videoInfo.get(), &out, &outLen, m_hookUser, m_info->audioOnly);
    }
    const int rc = WaitForVideoSlot(len, width, height);
    if (rc != TARQUO_OK) return rc == TARQUO_ERR_NOT_READY ? TARQUO_OK : rc;
    m_curQueue->PushPlanes(planes, strides, width, height, ptsMs, durationMs, frameNo);
    return TARQUO_OK;
}

// Cuts a block of sound to the range, converts it and delivers the finished blocks. False means
// that sound cannot be taken or need not go on; a block that is merely left out returns true.
// durationOut receives the milliseconds delivered by this call.
bool IDecoder::PushAudioFrame(const std::uint8_t* data, int len, int ptsMs, int* durationOut, int fromMs) {
    if (durationOut) *durationOut = 0;
    if (m_stopping || !data || len <= 0 || !m_resampler || !m_info || !m_stream) return false;
    if (m_useQueues ? !m_audioQueue : (!m_hook || !m_audioInfo)) return false;
    if (m_rangeEnd > 0 && ptsMs >= m_rangeEnd) return SoundPastRangeEnd();
    // Cut blocks that run across the start or the end to the sample: touching ranges of one
    // source follow one another without a hole or a repeat.
    const auto fmt = static_cast<AVSampleFormat>(m_inSampleFmt);
    const int bps = m_inSampleFmt < 0 ? 0 : av_get_bytes_per_sample(fmt);
    // Samples per channel. It is 0 when the format is unknown, and the block then cannot be cut:
    // it is passed on whole, or left out if it begins before the start.
    const int samples = bps > 0 && m_inChannels > 0 ? len / (bps * m_inChannels) : 0;
    // The product is formed in 64 bits: 60000 ms at 48000 Hz gives 2880000000, too much for a
    // 32-bit int.
    const auto samplesIn = [this](int ms) { return int(std::int64_t{ms} * m_inSampleRate / 1000); };
    const int startMs = std::max(m_rangeStart, fromMs);
    // Samples to skip at the front. A block at 990 ms with a start of 1000 ms and 48000 Hz loses
    // 480 samples; of 1024 there remain 544, stamped 1000.
    const int first = ptsMs < startMs ? samplesIn(startMs - ptsMs) : 0;
    const int last = m_rangeEnd > 0 ? std::min(samples, samplesIn(m_rangeEnd - ptsMs)) : samples;
    if (samples > 0 && (first > 0 || last < samples)) {
        // Nothing of the block lies within the range. If it also reaches past the end, the range
        // is finished; otherwise more sound may still follow.
        if (first >= last) return last < samples ? SoundPastRangeEnd() : true;
        // Planar sound holds one run of samples per channel, one behind the other, and each run
        // must be cut alike. Interleaved sound is cut as a single run whose unit spans all
        // channels.
        const int planes = av_sample_fmt_is_planar(fmt) ? m_inChannels : 1;
        const int unit = planes > 1 ? bps : bps * m_inChannels;  // bytes of one sample in a plane
        const std::size_t part = std::size_t(last - first) * unit;
        try {
            m_soundCut.resize(part * planes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int p = 0; p < planes; ++p)
            std::memcpy(m_soundCut.data() + p * part, data + (std::size_t(p) * samples + first) * unit, part);
        data = m_soundCut.data();
        len = int(part * planes);
        if (first > 0) ptsMs = startMs;
    } else if (ptsMs < startMs) {
        return true;
    }
    // Shifted only now, because the cutting above works in the source's own time.
    if (m_rangeStart > 0) ptsMs -= m_rangeStart;
    // A block that cannot be converted is skipped, and the decoding goes on.
    if (m_resampler->ConvertBytes(data, len, ptsMs) != TARQUO_OK) return true;
    const bool delivered = DeliverSoundBlocks(durationOut);
    // The part before the range's end is delivered first; only then is the end handled.
    return samples > 0 && last < samples ? SoundPastRangeEnd() : delivered;
}

// The result tells the decoder whether to go on: true while pictures are still to come, false for
// a sound-only source, which is finished here.
bool IDecoder::SoundPastRangeEnd() {
    // The sound that is left out from here gives no more blocks: an export takes the last part
    // one now (a player's sound ends with the clip's length anyway).
    if (!m_useQueues) PushSoundRest();
    // Sound past the range's end is left out; with pictures, they end the decoding.
    if (!m_info->audioOnly) {
        RangeEndReached(true);
        return true;
    }
    RequestStop();
    return false;
}

void IDecoder::PushSoundRest() {
    if (m_stopping || m_stop || !m_resampler) return;
    if (m_useQueues ? !m_audioQueue || !m_audioQueue->IsPrepared() : !m_hook || !m_audioInfo) return;
    // Draws out what the converter still holds. Full blocks go the usual way first, and what
    // remains shorter than a block is taken separately below.
    m_resampler->Flush();
    DeliverSoundBlocks(nullptr);
    std::uint8_t* block = nullptr;
    int bytes = 0, pts = 0, dur = 0;
    if (!m_resampler->TakeRest(&block, &bytes, &pts, &dur)) return;
    if (!m_useQueues) {
        m_audioInfo->ptsMs = pts;
        m_audioInfo->durationMs = dur;
        m_hook(m_audioInfo.get(), &block, &bytes, m_hookUser, m_info->audioOnly);
        return;
    }
    if (m_info && m_info->kind == MEDIA_KIND_FILE) m_audioQueue->WaitForRoom([this] { return m_stopping || m_stop; });
    // Looked at again because the wait above also returns on a stop, without there being room.
    if (m_stopping || m_stop) return;
    m_audioQueue->PushLast(block, bytes, pts, dur);
}

// GetFrame only shows the next block and PopFrame removes it, so an early return leaves the block
// in the converter.
bool IDecoder::DeliverSoundBlocks(int* durationOut) {
    std::uint8_t* block = nullptr;
    int bytes = 0, pts = 0, dur = 0;
    while (m_resampler->GetFrame(&block, &bytes, &pts, &dur)) {
        if (m_useQueues) {
            if (!m_audioQueue->IsPrepared()) {
                const int fd = m_info->frameDurationMs;
                // The longer one picture lasts, the more sound blocks are kept: 40 ms gives 100
                // slots, 100 ms gives 200, 120 ms gives 400 and 200 ms gives 500.
                const int depth = fd > 150 ? 500 : fd > 100 ? 400 : fd >= 50 ? 200 : 100;
                if (m_audioQueue->Prepare(bytes, depth, 0, 0) != TARQUO_OK) return false;
            }
            // Only file sources wait for the consumer; for other kinds the block is pushed without
            // waiting for room.
            if (m_info->kind == MEDIA_KIND_FILE) m_audioQueue->WaitForRoom([this] { return m_stopping || m_stop; });
            // A producer asked to stop leaves a full queue alone.
            if (m_stopping || (m_stop && m_audioQueue->IsFull())) return true;
            m_audioQueue->Push(block, bytes, pts, dur, 0, false);
        } else {
            m_audioInfo->ptsMs = pts;
            m_audioInfo->durationMs = dur;
            int outLen = bytes;
            m_hook(m_audioInfo.get(), &block, &outLen, m_hookUser, m_info->audioOnly);
        }
        m_resampler->PopFrame();
        if (durationOut) *durationOut += dur;
    }
    return true;
}

// Called with the format of the incoming sound, which may change in mid-stream. The converter is
// rebuilt only on a real change, and the output format stays the same.
bool IDecoder::AdaptAudioInput(int sampleFmt, int channels, int sampleRate) {
    if (!m_resampler) return false;
    if (sampleFmt == m_inSampleFmt && channels == m_inChannels && sampleRate == m_inSampleRate) return true;
    if (m_resampler->StartCvt(channels, sampleRate, sampleFmt, m_outChannels, m_outSampleRate, m_outSampleFmt) !=
        TARQUO_OK) {
        // Without a converter PushAudioFrame refuses further sound, while the pictures are not
        // affected.
        m_resampler.reset();
        return false;
    }
    // The block size is set again after the restart, in the same order as in SetupAudio.
    if (m_outFrameSamples > 0) m_resampler->SetFrameSamples(m_outFrameSamples, true);
    m_inSampleFmt = sampleFmt;
    m_inChannels = channels;
    m_inSampleRate = sampleRate;
    return true;
}

int IDecoder::PicturesWantedFrom() const {
    const CPlayerClock* clock = m_clock;
    int ms = 0;
    if (!clock || !clock->Published().StandsAt(EngineMicroClock(), &ms)) return kAllPicturesWanted;
    // The clock counts from the start of the range, while the decoder works in source time. A
    // clock at 1200 ms in a range from 5000 ms gives 6200.
    return ms + std::max(m_rangeStart, 0);
}

bool IDecoder::WaitVideoFrame(int timeoutMs) {
    // The queue object itself outlives every opening (only its slots come and go), so a taker
    // may wait on it without the decoder's lock; Close sets stopping before freeing the slots.
    const auto stop = [this] { return m_stopping || m_ended; };
    // A negative timeout waits without limit. A frame that is there does not count once the
    // decoder is stopping.
    return (timeoutMs < 0 ? m_videoQueue.WaitForFrame(stop) : m_videoQueue.WaitForFrameFor(stop, timeoutMs)) &&
           !m_stopping;
}

bool IDecoder::SoundQueued() const { return m_audioQueue && !m_audioQueue->IsEmpty(); }

// Waits for the oldest picture and hands out a pointer into its slot. The caller must call
// ReleaseVideoFrame when done, or the slot stays taken.
int IDecoder::PopVideoFrame(MediaFrameInfo** info, std::uint8_t** data, int* len, bool* ended) {
    if (!m_curQueue || !m_videoInfo || !m_info) return TARQUO_ERR_NO_OBJECT;
    if (info) *info = m_videoInfo.get();
    // After the end the frames left are still handed out; a stop gives up at once.
    if (!WaitVideoFrame()) {
        if (ended) *ended = true;
        // A caller that passed ended learns of a stop through it and gets the decoder's error
        // value. One that did not gets TARQUO_ERR_NOT_READY on a stop.
        return m_stopping && !ended ? TARQUO_ERR_NOT_READY : m_error.load();
    }
    if (ended) *ended = false;
    DecoderFrameHook hook = nullptr;
    void* hookUser = nullptr;
    {
        std::lock_guard lock(m_lock);
        int pts = 0, dur = 0, no = 0;
        const int rc = m_curQueue->PopOldest(data, len, &pts, &dur, &no);
        if (rc != TARQUO_OK) return rc;
        *m_videoInfo = MediaFrameInfo{m_info->pixFmt, pts, dur, no, m_curQueue->Width(), m_curQueue->Height(), 0};
        hook = m_hook;
        hookUser = m_hookUser;
    }
    // The taken frame stays in its slot until released, so the hook may work on it unlocked.
    if (hook) hook(m_videoInfo.get(), data, len, hookUser, m_info->audioOnly);
    return TARQUO_OK;
}

int IDecoder::PeekVideoFrame(int* ptsMs, int* durationMs, bool* more) {
    std::lock_guard lock(m_lock);
    if (!m_curQueue) return TARQUO_ERR_NO_OBJECT;
    // The head stays where it is: the next pop hands it out again (and runs the hook then).
    const int rc = m_curQueue->PopOldest(nullptr, nullptr, ptsMs, durationMs, nullptr);
    if (rc != TARQUO_OK) return rc;
    // True when at least one more picture waits behind the head.
    if (more) *more = m_curQueue->Pending() > 1;
    return TARQUO_OK;
}

int IDecoder::PopAudioFrame(MediaFrameInfo** info, std::uint8_t** data, int* len, bool* ended) {
    if (!m_audioQueue || !m_audioInfo || !m_info) return TARQUO_ERR_NO_OBJECT;
    if (m_audioQueue->IsEmpty()) {
        // Without ended this never waits and says at once that there is no frame. With it, the
        // call blocks until a block arrives or the sound is over.
        if (!ended) return TARQUO_ERR_NO_FRAME;
        if (!m_audioQueue->WaitForFrame([this] { return m_stopping || m_ended; })) {
            *ended = true;
            return m_error;
        }
    }
    if (ended) *ended = false;
    if (info) *info = m_audioInfo.get();
    int pts = 0, dur = 0;
    const int rc = m_audioQueue->PopOldest(data, len, &pts, &dur, nullptr);
    if (rc != TARQUO_OK) return rc;
    m_audioInfo->ptsMs = pts;
    m_audioInfo->durationMs = dur;
    return TARQUO_OK;
}

// Gives back the slot of the picture taken last, so that a producer waiting for room or for the
// queue to drain can go on.
void IDecoder::ReleaseVideoFrame() {
    std::lock_guard lock(m_lock);
    if (m_curQueue) m_curQueue->Release();
}

void IDecoder::ReleaseAudioFrame() {
    if (m_audioQueue) m_audioQueue->Release();
}

// Answers from the description and the chosen output format, so it works before Open has set up a
// converter. The times are left at 0.
int IDecoder::GetAudioInfo(MediaFrameInfo* out) const {
    if (!m_withAudio) return TARQUO_ERR_UNSUPPORTED;
    if (!m_info) return TARQUO_ERR_NOT_READY;
    if (!m_info->HasUsableSound() || m_outSampleFmt < 0) return TARQUO_ERR_UNSUPPORTED;
    if (out)
        *out = MediaFrameInfo{TARQUO_SOUND_MARK, 0, 0, m_outSampleFmt, m_outChannels,
                              8 * av_get_bytes_per_sample(static_cast<AVSampleFormat>(m_outSampleFmt)),
                              m_outSampleRate};
    return TARQUO_OK;
}

// Looks up the seek entry for a time, for local files only. While a build is running it answers
// from the entries added so far, so the result can lie well before the wanted time. Each output
// pointer may be null.
bool IDecoder::FindIndexEntry(int ms, std::int64_t* pos, int* entryMs, int* frameNo) const {
    if (!m_info || !m_stream || !m_stream->IsLocalFile()) return false;
    FileIdxItem e;
    if (!m_info->FindIndexEntry(ms, e)) return false;
    if (pos) *pos = e.pos;
    if (entryMs) *entryMs = e.timeMs;
    if (frameNo) *frameNo = e.frameNo;
    return true;
}
