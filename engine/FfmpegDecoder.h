#pragma once
// The decoder of local media files. The file is read through a custom FFmpeg input over a
// CMediaStream, so every reader has its own position. A file with pictures and sound is
// decoded by two threads, each on its own input (the sound one on a clone of the stream).
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CodecDecoder.h"
#include "CvtVideoFmt.h"
#include "FfmpegPtr.h"

class CFfmpegDecoder : public CCodecDecoder {
public:
    CFfmpegDecoder() = default;
    ~CFfmpegDecoder() override;

    // Opens an FFmpeg input over the stream (rewound to 0). 0, 1, 5 or 19.
    static int OpenInputFmtCxt(CMediaStream* stream, InputFormatPtr& input, AVIOContextPtr& io);

    // Opens the decoder of one stream of an input; flags2 go to the codec context before it
    // opens, threads 0 lets the codec use every core. 0, 1, 19 without a decoder, 22 when it
    // does not open.
    static int OpenDecoder(AVFormatContext* input, int streamIdx, AVCodecContextPtr& out, int flags2 = 0,
                           int threads = 1);

    int Seek(int ms) override;
    int ReopenCodec() override;

    // For tests: every picture decoded is held up this long before it is delivered, as a
    // decoder on a busy machine is.
    static void SetPictureDelayForTests(int ms);
    // For tests: every opening of an input is held up this long, as on a busy machine.
    static void SetOpenDelayForTests(int ms);

protected:
    int OpenStream() override;
    int StartDecoderThread() override;
    void JoinThreads() override;
    void FreeContexts() override;
    void RangeEndReached(bool sound) override;
    bool IsInputOpen() const override { return m_main != nullptr; }
    bool DecodeHere(int* rc) override;

private:
    // Codec threads for a stream's pictures: what playing or frame output takes.
    int PictureThreads(const AVFormatContext* input, int streamIdx) const;

    struct StreamCtx {
        CMediaStream* stream = nullptr;
        std::unique_ptr<CMediaStream> owned;  // the sound input's clone
        AVIOContextPtr io;                    // freed after the input that uses it
        InputFormatPtr input;
        AVFramePtr frame;
        AVCodecContextPtr videoDec;
        AVCodecContextPtr audioDec;
        int content = 2;  // 0 pictures, 1 sound
        int videoIdx = -1;
        int audioIdx = -1;
        bool main = false;
        bool atStart = true;  // nothing read since the input was opened
        // What the thread keeps while it runs.
        int picTimeMs = 0;
        int prevPicDurMs = 0;
        int frameNo = 0;
        bool numberFromTime = false;  // after a seek by time, the first picture's time gives its number
        int soundTimeMs = 0;
        int prevSoundDurMs = 0;
        // Taken off the stamps after a break in them (StampTime).
        std::int64_t picShiftMs = 0;
        std::int64_t soundShiftMs = 0;
        std::vector<std::uint8_t> scratch;
    };

    void SeekTo(int startMs, StreamCtx& ctx);
    void DoneDecoder(StreamCtx& ctx);
    // Reads and decodes one input from the start time until its end or a stop.
    void DecodeInput(StreamCtx& ctx);
    void HandlePicture(StreamCtx& ctx, AVFrame* frame, double tick, std::int64_t startOffset);
    void HandleSound(StreamCtx& ctx, AVFrame* frame, double tick, std::int64_t startOffset, bool isMp3);
    // The time of a stamp: a jump from the running time (expectedMs) by more than the clip is
    // long is a break in the source, not time: the time runs on from where it was, and later
    // stamps count from the break (shiftMs).
    int StampTime(std::int64_t stampMs, int expectedMs, std::int64_t& shiftMs) const;
    // Frame output: the sound waits while it is further ahead of the pictures than a moment, so
    // that what is written of the clip at any time ends its sound near its pictures.
    void WaitForPictures(int soundMs);
    // The pictures' thread: how far it has come, or that it is done.
    void NotePictures(int atMs, bool done);

    std::unique_ptr<StreamCtx> m_main;
    std::unique_ptr<StreamCtx> m_sound;
    CCvtVideoFmt m_cvt;  // decoded pictures to the engine's planar 4:2:0
    std::atomic<int> m_skipUntilMs{0};
    // Which streams went past the range's end in this run.
    std::atomic<bool> m_picturesPastEnd{false}, m_soundPastEnd{false};
    // Longer jumps of the stamps are breaks: the clip's length as its pictures give it.
    int m_stampBreakMs = 0;
    // How far the pictures' thread has come in this run (ms), and whether it is done; set
    // under m_picturesLock, and m_picturesCv wakes the sound thread that waits for them.
    std::atomic<int> m_picturesAtMs{0};
    std::atomic<bool> m_picturesDone{false};
    std::mutex m_picturesLock;
    std::condition_variable m_picturesCv;
    std::thread m_picThread;
    std::thread m_soundThread;
};

// The custom input's callbacks over a CMediaStream: bytes read, AVERROR_EOF at the end; the new
// position (the size for AVSEEK_SIZE), or an AVERROR when the stream cannot go there.
int MediaStreamRead(void* opaque, std::uint8_t* buf, int size);
std::int64_t MediaStreamSeek(void* opaque, std::int64_t offset, int whence);

// Factory row of local files.
int ProbeFileMedia(CMediaStream* stream, MediaFileInfo* info, bool* needIndex);
IDecoder* CreateFfmpegDecoder();
