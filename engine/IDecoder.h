#pragma once
// The decoder interface shared by the file, camera and blank-source decoders; the factory
// that turns a source text into a decoder; the media description with its seek index.
//
// Calling order: LoadMediaByFile once per source; then any number of Open ... pops ... Close
// cycles (Open closes first); FreeDecoder (or DecoderPtr's deleter) at the end.
//
// Delivery. In queue mode (Open(start, true)) the decoder thread fills a video queue (5
// pictures for a camera, 10 for a file, 25 for a blank source) and an audio queue (100 to 500
// sound blocks by frame duration); the consumer takes frames with PopVideoFrame and
// PopAudioFrame and must release each with ReleaseVideoFrame / ReleaseAudioFrame before
// taking the next. In hook mode (Open(start, false)) every frame is handed to the frame hook
// on the decoder thread at once and the hook's result goes back to the decoder (non-zero
// stops it).
//
// Pictures are 4:2:0 planar, luma then V then U, width x height rounded to a multiple of 4
// for files and cameras ((v + 2) / 4 * 4), the requested size for blank sources. Sound comes in
// the sound output format (SetSoundOutFormat; by default the source's own), one resampler
// block per frame. Time stamps are milliseconds from the start of the source, less the range
// start. When the decoder thread finishes, IsEnded() becomes true and, unless the decoder is
// being closed, the end callback runs on the decoder thread with the decoder's error.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FrameQueue.h"
#include "MediaStream.h"
#include "Tarquo.h"

#include "CvtAudioFmt.h"

struct AVFrame;
class CPlayerClock;

// One seek point: the frame number, time and byte position of a key-frame packet.
struct FileIdxItem {
    int frameNo = 0;
    int timeMs = 0;
    std::int64_t pos = 0;
};

// Capability bits of a source.
enum : int {
    MEDIA_CAP_SEEKABLE = 1,
    MEDIA_CAP_VIDEO = 2,
};

// Progress (done 0) and completion (done 1) of a seek index build.
using IndexCallBack = void (*)(int durationMs, int frameCount, int done, void* user);
// Every frame in hook mode (result back to the decoder thread) and every popped picture in
// queue mode (result ignored); may replace the data pointer and length.
using DecoderFrameHook = int (*)(MediaFrameInfo* info, std::uint8_t** data, int* len, void* user, bool audioOnly);
// Hook mode, offered a decoded 4:2:0 picture in the codec's own frame before it is copied
// out for the frame hook: true when taken, with the frame hook's result in *result; false
// sends it the copying way, with its description made anew.
using DecoderPictureHook = bool (*)(MediaFrameInfo* info, const AVFrame* frame, int* result, void* user);
// The decoder thread finished: (0, error, user, 0).
using DecoderEndCallBack = void (*)(int zero, int error, void* user, int zero2);

// The description of one source, shared by a decoder and its clones. The seek index is
// built on its own thread; the last owner to let go cancels the build and waits for it.
struct MediaFileInfo {
    MediaFileInfo() = default;
    ~MediaFileInfo();
    MediaFileInfo(const MediaFileInfo&) = delete;
    MediaFileInfo& operator=(const MediaFileInfo&) = delete;

    int kind = MEDIA_KIND_NONE;
    int caps = 0;
    int pixFmt = -1;
    std::atomic<int> durationMs{0};  // grows while the index is built
    std::atomic<int> frameCount{0};
    int frameDurationMs = 0;
    int width = 0;
    int height = 0;
    int soundMark = -1;  // TARQUO_SOUND_MARK when the source has sound
    int sampleFmt = -1;
    int channels = 0;
    int bitsPerSample = 0;
    int sampleRate = 0;
    bool audioOnly = false;
    std::vector<std::uint8_t> picture;  // a blank source's rendered picture

    // Clears everything but the index state and the index thread.
    void Clear();
    // Sample format 0..9, the sound mark, and positive channels, rate and bits.
    bool HasUsableSound() const;

    void AddIndexEntry(const FileIdxItem& item);
    std::vector<FileIdxItem> IndexSnapshot() const;
    std::size_t IndexSize() const;
    // The last entry at or before ms, or the first when every entry is later; false when empty.
    bool FindIndexEntry(int ms, FileIdxItem& out) const;

    // True when no build is running (finished or cancelled). Setting it cancels a build.
    void SetIndexFinished(bool finished);
    bool IsIndexFinished() const;
    // Waits up to ms for the build to finish or be cancelled; true when it did.
    bool WaitIndexFinished(int ms) const;
    // Cancels a running build or notice and waits for its thread.
    void CancelIndex();

    // The index or notice thread; joined by CancelIndex and the destructor.
    std::thread indexThread;

private:
    mutable std::mutex m_indexLock;  // guards m_index
    std::vector<FileIdxItem> m_index;
    mutable std::mutex m_stateLock;  // guards m_indexFinished
    mutable std::condition_variable m_stateChanged;
    bool m_indexFinished = true;
};

class IDecoder;
struct DecoderFree {
    void operator()(IDecoder* d) const;
};
// Owns a decoder; frees it with IDecoder::FreeDecoder.
using DecoderPtr = std::unique_ptr<IDecoder, DecoderFree>;

class IDecoder {
public:
    virtual ~IDecoder();
    IDecoder(const IDecoder&) = delete;
    IDecoder& operator=(const IDecoder&) = delete;

    // Turns a source text into a decoder: opens the stream (11 for a file that cannot be
    // opened), lets the probes recognise it (blank, camera, file; 19 when none does), starts
    // the seek index build (on the caller's thread when syncIndex is set, else on its own
    // thread; callback and user get its progress and completion) and creates the decoder.
    static int LoadMediaByFile(const char* text, bool syncIndex, IndexCallBack callback, void* user,
                               DecoderPtr& out);
    // Closes, lets go of the shared description (the last owner cancels the index build and
    // waits for it) and deletes the decoder.
    static void FreeDecoder(IDecoder* decoder);
    // Builds the seek index of a local file (or only sends the completion notice for a
    // source without one). Used by LoadMediaByFile.
    static int CreateFileIndex(const CMediaStream& stream, const std::shared_ptr<MediaFileInfo>& info, bool sync,
                               IndexCallBack callback, void* user);

    // A second decoder over its own reader of the same file, sharing the description.
    // 7 for cameras and blank sources.
    int Clone(DecoderPtr& out) const;

    // Starts decoding at startMs: in queue mode (useQueues) into the queues, else through the
    // frame hook. 0, 4 without a usable description, or the decoder's start error.
    int Open(int startMs, bool useQueues);
    // Stops the decoder threads and empties the queues.
    void Close();
    // One picture, as the video queue would hold it: the nth (from 1) delivered from startMs on,
    // or the last one of a source that has fewer. A file decodes it on the caller's thread
    // without queues; other sources open in queue mode and take it from their queue. 0 with
    // *info and a new[] copy of the picture; 5 when no picture came; the opening's errors.
    // Closes the decoder in every case. A grab given up for CancelGrab returns 4, no picture.
    int GrabPicture(int startMs, int nth, MediaFrameInfo* info, std::uint8_t** picture, int* len);
    // From another thread: a grab under way gives up at its next packet or picture, and every
    // grab does until AllowGrab, so that whoever wants the decoder waits for no whole decode.
    void CancelGrab();
    void AllowGrab() { m_grabCancel = false; }
    bool GrabCancelled() const { return m_grabCancel; }

    // The oldest picture. Waits while the queue is empty and the decoder runs;
    // returns the decoder's error with *ended set when it has ended (or is stopping) and
    // nothing is left. 5 without queues.
    int PopVideoFrame(MediaFrameInfo** info, std::uint8_t** data, int* len, bool* ended);
    // The time of the oldest picture without taking it or running the frame hook on it, so
    // that a consumer may drop it unprocessed (ReleaseVideoFrame); more tells whether another
    // picture is queued behind it. 0, or 5 when none is queued. Does not wait.
    int PeekVideoFrame(int* ptsMs, int* durationMs, bool* more);
    // The oldest sound block. With ended it waits like PopVideoFrame; without it an empty
    // queue gives 9 at once. 5 without an audio queue.
    int PopAudioFrame(MediaFrameInfo** info, std::uint8_t** data, int* len, bool* ended);
    // Waits, without any lock of the caller's, until a picture can be popped (true), or the
    // decoder ended with nothing left or is stopping (false), or, with timeoutMs >= 0, that
    // time has passed (false).
    bool WaitVideoFrame(int timeoutMs = -1);
    // Sound blocks wait in the audio queue.
    bool SoundQueued() const;
    void ReleaseVideoFrame();
    void ReleaseAudioFrame();
    // What sound will be delivered: 0, 4 without a description, 7 when none.
    int GetAudioInfo(MediaFrameInfo* out) const;

    // The seek point for ms (local files): the last entry at or before it, else the first.
    bool FindIndexEntry(int ms, std::int64_t* pos, int* entryMs, int* frameNo) const;

    // Decoder threads only. Pictures: a 4:2:0 planar frame of width x height; swapChroma
    // when its planes are in U, V order.
    int PushVideoFrame(const std::uint8_t* data, int len, int width, int height, int ptsMs, int durationMs,
                       int frameNo, bool swapChroma);
    // A 4:2:0 picture in its decoder's planes (Y, U, V), width and height even: copied once.
    // bt709 only for the frame hook (the queues hold the engine's BT.601); frame, when the
    // planes are those of a decoded frame, for the picture hook.
    int PushVideoPlanes(const std::uint8_t* const planes[3], const int strides[3], int width, int height, int ptsMs,
                        int durationMs, int frameNo, bool bt709 = false, const AVFrame* frame = nullptr);
    // Sound in the source's format (planar formats plane after plane); durationOut (optional)
    // gets the sum of the delivered blocks' durations. Only the samples within the range, and
    // from fromMs (media time) on, are delivered: a block across either end is cut there.
    bool PushAudioFrame(const std::uint8_t* data, int len, int ptsMs, int* durationOut, int fromMs = 0);
    // Once a sound stream has been decoded to its end: what the converter still holds, the last
    // block shorter than the others, is delivered too.
    void PushSoundRest();
    // Decoder threads only: the sound about to be pushed is in this format. Restarts the
    // resampler when it was set up for another; false when there is none or it refuses.
    bool AdaptAudioInput(int sampleFmt, int channels, int sampleRate);

    // Set before Open by the clip item.
    void SetWithAudio(bool on) { m_withAudio = on; }
    bool GetWithAudio() const { return m_withAudio; }
    // For a few pictures at most (a thumbnail): one codec thread, since starting the codec's
    // pool of threads costs far more than the pictures themselves.
    void SetFewPictures(bool on) { m_fewPictures = on; }
    bool GetFewPictures() const { return m_fewPictures; }
    void SetRange(int startMs, int endMs) {
        m_rangeStart = startMs;
        m_rangeEnd = endMs;
    }
    // sampleFmt -1 = not set; frameSamples -1 = blocks of whatever size the resampler makes.
    void SetSoundOutFormat(int sampleFmt, int sampleRate, int channels, int frameSamples);
    // May change while a consumer pops pictures: both are taken together under m_lock.
    void SetFrameHook(DecoderFrameHook hook, void* user, DecoderPictureHook pictureHook = nullptr) {
        std::lock_guard lock(m_lock);
        m_hook = hook;
        m_pictureHook = hook ? pictureHook : nullptr;
        m_hookUser = user;
    }
    // Set from the player's thread while a decoder thread may be telling its end: the pair is
    // read whole under its own lock.
    void SetEndCallBack(DecoderEndCallBack cb, void* user) {
        std::lock_guard lock(m_endLock);
        m_endCb = cb;
        m_endUser = user;
    }
    // The renderer marks a decoder as stopping when it stops, so that waiting pops give up.
    void SetStopping();
    // The player's clock, whose published mark says where it stands when it runs late: a
    // picture behind it will not be shown, so a decoder leaves such pictures out until it has
    // caught up. Cleared by Open; the player clears it before the clock goes.
    void SetClock(const CPlayerClock* clock) { m_clock = clock; }
    // Where that clock stands now, in the media's own time; kAllPicturesWanted without a clock
    // or while its mark has no anchor.
    int PicturesWantedFrom() const;
    static constexpr int kAllPicturesWanted = -0x7fffffff;

    const std::shared_ptr<MediaFileInfo>& GetInfo() const { return m_info; }
    CMediaStream* GetStream() const { return m_stream.get(); }
    int GetKind() const { return m_info ? m_info->kind : MEDIA_KIND_NONE; }
    bool IsEnded() const { return m_ended; }
    // The sound has all been decoded into the queue (a sound stream that ends before the
    // pictures does so early); also once the whole clip has ended.
    bool SoundDecoded() const { return m_ended || m_soundDecoded; }
    bool IsStopping() const { return m_stopping; }
    int GetError() const { return m_error; }
    int GetStartTime() const { return m_startMs; }
    // Slots of the sound queue (0 until its first block): 100 to 500 by frame duration.
    int GetAudioQueueDepth() const { return m_audioQueue ? m_audioQueue->Depth() : 0; }

protected:
    IDecoder() = default;

    // Begins decoding at m_startMs on the decoder's thread(s).
    virtual int Start() = 0;
    // Ends the decoder thread(s) and closes the codec contexts.
    virtual void Stop() = 0;
    // Sets the decoder's own stop flag without waiting.
    virtual void RequestStop();
    // A stream went past the range's end: pictures end the decoding; sound beside pictures is
    // left out from there on.
    virtual void RangeEndReached(bool sound) {
        if (!sound) RequestStop();
    }
    // Inside GrabPicture, once CancelGrab was called: the decoding gives up.
    bool GrabGivenUp() const { return m_grabbing && m_grabCancel; }
    // Wakes whoever waits on the queues, after a flag their waits look at has changed.
    void WakeWaiters();
    // For GrabPicture: decodes from m_startMs on the caller's thread, without threads or
    // queues, until the pushes have stopped the decoder or the source ends, with the
    // opening's error in *rc. False for a decoder that decodes on threads of its own only.
    virtual bool DecodeHere(int* rc) {
        (void)rc;
        return false;
    }

public:
    // Moves where decoding goes on: a file's main input seeks to ms as an opening would and
    // the next start begins there; a blank source's next picture gets time ms; a camera has
    // no position. 0, or 4 while a file's threads run or its input is closed.
    virtual int Seek(int ms) = 0;
    // Closes and reopens the codec contexts (not the inputs), dropping what they hold back.
    // 0, 4 while the decoder threads run or nothing is open, or the reopening's error.
    virtual int ReopenCodec() = 0;
    // File and camera decoders: end the decoder threads and keep the inputs and codecs open.
    // No end is reported, so a waiting consumer goes on waiting for RestartThreads. 4 when
    // nothing is open; 7 for a decoder without them.
    virtual int EndThreads() { return TARQUO_ERR_UNSUPPORTED; }
    // Reopens the codecs and starts the threads again at the start time (which Seek moves).
    // 4 when nothing is open or the threads still run.
    virtual int RestartThreads() { return TARQUO_ERR_UNSUPPORTED; }

protected:
    bool UsesQueues() const { return m_useQueues; }

    // For the decoder threads: the thread is done. ended becomes true and, unless the decoder
    // is being closed, the end callback gets the error.
    void NotifyEnded();
    // For a restart of the decoder threads without an opening: no error, not ended.
    void MarkRestarted() {
        m_error = TARQUO_OK;
        m_ended = false;
    }

    std::unique_ptr<CMediaStream> m_stream;
    std::shared_ptr<MediaFileInfo> m_info;
    std::atomic<int> m_startMs{0};
    std::atomic<int> m_error{0};
    // The decoder threads' own stop: they end, and pushes stop waiting for room.
    std::atomic<bool> m_stop{true};
    std::atomic<bool> m_soundDecoded{false};  // set by a decoder whose sound ends apart

private:
    bool SetupAudio(bool useQueues);
    // The converter's whole blocks, to the queue or the frame hook.
    bool DeliverSoundBlocks(int* durationOut);
    // Range rules of a picture about to be delivered; false when it is not delivered.
    bool AdmitPicture(int& ptsMs, int& frameNo);
    // Sound has reached the range's end: the converter's rest goes out (exports), and then the
    // sound beside pictures is left out, a sound-only source stops. PushAudioFrame's result.
    bool SoundPastRangeEnd();
    // Prepares the video queue for the picture's size and waits for a free slot: 0, 4 when
    // stopped meanwhile, or the preparation's error.
    int WaitForVideoSlot(int len, int width, int height);
    void AdoptSource(std::unique_ptr<CMediaStream> stream, std::shared_ptr<MediaFileInfo> info);
    // The slot size of the video queue from the description; 0 when it has no usable picture.
    int PictureSlotSize() const;
    // GrabPicture by the queue: open, take pictures, close.
    int GrabFromQueue(int startMs, int nth, MediaFrameInfo* info, std::uint8_t** picture, int* len);
    // GrabPicture's work, while m_grabbing is set.
    int Grab(int startMs, int nth, MediaFrameInfo* info, std::uint8_t** picture, int* len);
    // A delivered picture in GrabPicture's hold (flat, or in planes when data is null); stops
    // the decoder once it is the one wanted.
    int HoldPicture(const std::uint8_t* data, const std::uint8_t* const planes[3], const int strides[3], int len,
                    int width, int height, int ptsMs, int durationMs, int frameNo, bool swapChroma);

    // The picture GrabPicture keeps while it decodes without queues.
    struct PictureHold {
        int wanted = 1;
        int got = 0;
        int lastPts = -1;
        MediaFrameInfo info{};
        std::unique_ptr<std::uint8_t[]> bytes;  // new[], handed out as it is
        int len = 0;
    };

    bool m_withAudio = true;
    bool m_fewPictures = false;
    std::atomic<bool> m_grabCancel{false};
    std::atomic<bool> m_grabbing{false};  // GrabPicture runs
    DecoderFrameHook m_hook = nullptr;  // written under m_lock (hook mode sets it before the start)
    DecoderPictureHook m_pictureHook = nullptr;  // likewise
    void* m_hookUser = nullptr;
    std::mutex m_endLock;  // guards the two below, copied before the call
    DecoderEndCallBack m_endCb = nullptr;
    void* m_endUser = nullptr;
    bool m_useQueues = false;
    int m_rangeStart = 0;
    int m_rangeEnd = 0;
    int m_frameMin = -1;  // numbers pictures from 0 when a range start is set

    std::mutex m_lock;  // guards the current video queue and its re-preparation
    CFrameQueue m_videoQueue;
    CFrameQueue* m_curQueue = nullptr;
    int m_videoDepth = 0;
    std::unique_ptr<CFrameQueue> m_audioQueue;
    std::unique_ptr<MediaFrameInfo> m_videoInfo;
    std::unique_ptr<MediaFrameInfo> m_audioInfo;
    std::vector<std::uint8_t> m_swapBuf;
    std::vector<std::uint8_t> m_soundCut;  // a sound block's planes cut at a range's ends
    std::unique_ptr<PictureHold> m_hold;  // only while GrabPicture decodes without queues

    std::atomic<bool> m_stopping{true};
    std::atomic<bool> m_ended{true};
    std::atomic<const CPlayerClock*> m_clock{nullptr};

    std::unique_ptr<CCvtAudioFmt> m_resampler;
    int m_inSampleFmt = -1;
    int m_inChannels = 0;
    int m_inSampleRate = 0;
    int m_outSampleFmt = -1;
    int m_outSampleRate = 0;
    int m_outChannels = 0;
    int m_outFrameSamples = -1;
};
