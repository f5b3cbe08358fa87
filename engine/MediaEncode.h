#pragma once
// Writes one output file: an MP4 or AVI container with one video stream and optionally one
// sound stream, both with the container's default encoders. Frames arrive from several
// engine threads; one re-entrant lock serialises every operation (a recording's sound blocks
// wait in a queue of their own while a picture holds it). The packet callback runs outside
// it, on the thread that wrote the frame, with a copy of each packet.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AviIndexRoom.h"
#include "CvtVideoFmt.h"
#include "EngineUtil.h"
#include "FfmpegPtr.h"
#include "Tarquo.h"

// Called for every encoded packet just before it is written.
typedef void (*EncodedPacketCallBack)(const uint8_t* data, int size, void* user);

// Output types chosen by the owner; any other value writes AVI without a bit-rate change.
enum TarquoOutputType {
    TARQUO_OUTPUT_AVI = 0,
    TARQUO_OUTPUT_MP4 = 1,
    TARQUO_OUTPUT_MP4_SMALL = 2,
    TARQUO_OUTPUT_MP4_LARGE = 3
};

struct EncodeStream {
    bool open = false;
    AVStream* stream = nullptr;  // owned by the output context
    AVFramePtr frame;
    AVPacketPtr packet;
    AVCodecContextPtr codec;
    int64_t nextPts = 0;  // in the encoder's time base: the least pts the next frame may have
    int64_t startMs = -1;  // time of the first frame or block
};

// The video bit rate for a picture size: the ladder, the output type's change, and the
// rounding to a multiple of 16 with the maximum and minimum rates around it.
struct VideoBitRate {
    int64_t rate;
    int64_t maxRate;
    int64_t minRate;
};
VideoBitRate ComputeVideoBitRate(int outputType, int width, int height, int bitRateHint);

// The YCbCr matrix of a file's pictures of this size (CMediaEncode::FileMatrix once it is open).
AVColorSpace ColorMatrixFor(int width, int height);

// Renews an open file's modification time every half second until Stop, so that another
// process sees it in use where no file lock works.
class FileMarker {
public:
    FileMarker() = default;
    ~FileMarker() { Stop(); }
    FileMarker(const FileMarker&) = delete;
    FileMarker& operator=(const FileMarker&) = delete;
    void Start(int fd);
    void Stop();

private:
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;  // guarded by m_lock
};

// A lock (flock) on a file being written, held through an open descriptor of its own: it tells
// another process's start-up repair that the file's writer is alive. Where the file system
// takes no lock, a writer keeps the file's times moving instead (KeepMarked), and the repair
// takes a file that stays still for a while as one without a writer.
class WriterLock {
public:
    enum Result {
        kLocked,
        kBusy,    // another open of the file holds it
        kNoLock,  // the file cannot be opened, or its file system takes no lock
    };
    WriterLock() = default;
    ~WriterLock() { Release(); }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    Result Take(const std::string& path);
    // After kNoLock with the file open: its modification time is renewed every half second
    // until Release, also while its writer writes nothing (a paused recording).
    void KeepMarked();
    void Release();

private:
    int m_fd = -1;
    FileMarker m_marker;
};

// Finishes an MP4 that a recoverable encoder left fragmented (its process died): the torn
// last fragment is left out and the index goes to the front. An AVI whose writer never
// finished it is rewritten with its index, every whole packet kept. The finished file is made
// beside the original, in a file of this repair's own, and takes its place only when whole
// and while the original is as it was. One repair at a time owns a file, across processes and
// hosts that share the folder, also where no file lock works ("<name>.repair-owner", made
// exclusively; the claim of a dead owner is taken over). 0 also for a file that is neither;
// 11 when it cannot be read, 10 or 12 when it cannot be rewritten (also while something that is
// no claim, such as a folder with files in it, holds the claim's name); 4, with nothing changed,
// when another repair owns the file or took it over meanwhile (that repair's claim stays), or
// `stopped` (checked between packets) says so. A file
// whose writer holds its WriterLock (a recording under way, in this process or another), or
// that changes while the repair looks at it where no lock works, is left alone and named in
// the log: 0.
int FinishFragmentedFile(const std::string& path, const std::function<bool()>& stopped = {});
// Removes what repairs of this host that died left in the folder: their temporary files and
// claims, also where the recording was renamed or deleted since. Another host's are left.
void RemoveRepairLeftovers(const std::string& folder);

class CMediaEncode {
public:
    CMediaEncode();
    ~CMediaEncode();
    CMediaEncode(const CMediaEncode&) = delete;
    CMediaEncode& operator=(const CMediaEncode&) = delete;

    // Opens the file and its encoders; a file still open is finished first. Sizes are taken
    // as given (the callers round them); a size of 0 x 0 with sound writes a sound-only file.
    // A failed start leaves nothing open.
    int StartEncode(int outputType, int width, int height, int fps, const char* path, int bitRateHint,
                    bool withAudio);
    // Drains both encoders, writes the trailer and closes the file. Returns 0, or 10 (disk
    // full) / 12 when the end of the file could not be written. Safe when nothing is open.
    int StopEncode();
    // One picture, or one sound block (pixFmt TARQUO_SOUND_MARK) in the encoder's sound format
    // (GetAudioFormat), planar formats plane after plane.
    int WriteFrame(const MediaFrameInfo* info, const uint8_t* data, int len, bool padSilence, bool swapChroma);
    // A decoder's own 4:2:0 frame at the encoder's size, its planes handed on by reference
    // (or read once for a matrix change) instead of copied out first. False, with nothing
    // done, for any other picture; true with the write's result in *result.
    bool WriteDecodedPicture(const MediaFrameInfo* info, const AVFrame* frame, int* result);
    // A stop is under way: from now on nothing more goes into the file and no silence is filled,
    // so that a writer busy here lets go at once. StopEncode still finishes the file.
    void CutShort();
    // After StopEncode: how long the file written lasts (ms), its sound ending with its pictures.
    int64_t KeptMs();
    // False when the file has no sound stream.
    bool GetAudioFormat(int* sampleFormat, int* channels, int* sampleRate, int* frameSize);

    void SetPacketCallBack(EncodedPacketCallBack cb, void* user);
    // 0 keeps every frame; above 0 keeps one frame per `ms` of frame durations.
    void SetFrameInterval(int ms);
    void SetAllowSizeChange(bool allow);
    // Sound time stamps from the sample counter; also lifts the wait for the first picture.
    void SetCounterTimeStamps(bool on);
    // For the next StartEncode: an MP4 is written in fragments, one per key frame, that stay
    // readable when the process dies; StopEncode turns it into a plain MP4 with its index in
    // front. Every packet goes to the file at once, for AVI too. Such a recording also keeps
    // its encoder light (a few threads by picture size): it runs beside the capture. Other
    // files (exports the user waits for) are encoded on the machine's free cores.
    void SetRecoverable(bool on);
    // Pictures left out because their time fell on a tick already written.
    int64_t DroppedFrames();
    // The YCbCr matrix of the file's pictures: BT.709 for HD sizes, as players assume for
    // untagged HD pictures, else BT.601; limited range and tagged either way.
    AVColorSpace FileMatrix();
    // The matrix of the 4:2:0 pictures given to WriteFrame: BT.601, the engine's own, unless
    // the owner converts into the file's matrix itself, or a picture says BT.709 itself
    // (MediaFrameInfo::reserved kPictureBt709). Set after StartEncode.
    void SetPictureMatrix(AVColorSpace matrix);

private:
    int AddStream(EncodeStream& s, AVCodecID id);
    int OpenVideo();
    int OpenAudio();
    int EncodeVideo(const MediaFrameInfo* info, const uint8_t* data, int len, bool swapChroma, bool padSilence);
    // A picture's end, for the silence that makes the sound last as long.
    void NotePictureEnd(const MediaFrameInfo* info);
    // True when a frame-interval setting leaves this picture out.
    bool SkipForInterval(const MediaFrameInfo* info);
    // The matrix a 4:2:0 picture of this description was made with.
    AVColorSpace PictureMatrix(const MediaFrameInfo* info) const;
    // Stamps and encodes m_video.frame, made ready for the picture, and lets go of it.
    int SendPicture(const MediaFrameInfo* info, bool padSilence);
    int EncodeAudio(int64_t blockMs, const uint8_t* data, int len);
    // Where the file's sound ends, in samples: the encoder's lead, what is encoded and what
    // waits for a whole block.
    int64_t SoundEnd() const;
    // count samples of a block of `samples` (planes one after another) from sample `from` on, or
    // silence when data is null, into the encoder's blocks; each full block is encoded.
    int AppendSound(const uint8_t* data, int samples, int from, int64_t count);
    // Encodes the block begun; its rest is silence unless the encoder takes a short one (always,
    // or as the last).
    int SendHeldSound(bool last);
    // One sound block under the lock: dropped before the first picture, held while it is ahead
    // of the pictures (HoldAhead), or encoded.
    int WriteSound(int64_t blockMs, const uint8_t* data, int len);
    int PlaceSound(int64_t blockMs, const uint8_t* data, int len);
    // True when the block waits for the pictures; the oldest waiting go on when too many wait.
    bool HoldAhead(int64_t blockMs, const uint8_t* data, int len, int* result);
    // Places the waiting sound that the pictures written have reached, and the oldest of it
    // while more than keepBytes wait.
    int ReleaseAheadSound(size_t keepBytes = SIZE_MAX);
    // A recording's sound block: queued, and written at once only when no picture holds the
    // encoder; else the holder writes it next to its picture. Gives the queued blocks' error.
    int QueueSound(const MediaFrameInfo* info, const uint8_t* data, int len);
    // Under the lock: writes the queued sound blocks in their order.
    void WriteQueuedSound();
    int CheckAndReopenCodec(int width, int height);
    // Silence from where the sound ends to untilMs.
    int PadSilence(int64_t untilMs);
    // Sends one frame (null: drain) and writes every packet the encoder hands back.
    int SendAndWrite(EncodeStream& s, const AVFrame* frame);
    int WritePacket(EncodeStream& s, AVPacket* pkt);
    void ReleaseAll();
    // StopEncode under the lock, without the packet callback.
    int Finish();
    // The packet callback for what WritePacket copied; called without the lock. Without wait
    // it leaves them to the next deliverer when another thread holds either lock.
    void DeliverPackets(bool wait = true);

    EncodedPacketCallBack m_packetCb = nullptr;
    void* m_packetUser = nullptr;
    EngineLock m_lock;
    std::vector<std::vector<uint8_t>> m_pending;  // packets for the callback
    std::mutex m_deliverLock;
    bool m_recoverable = false;
    bool m_fragmented = false;  // this file: fragmented MP4 until StopEncode
    int m_writeError = TARQUO_OK;  // the first failed write; nothing is written after it
    int64_t m_goodBytes = 0;       // a fragmented file's bytes up to its last whole fragment
    // A recording's packets go to the file as they come, not held for the other stream's.
    bool m_direct = false;
    bool m_videoWritten = false;   // the file has had a picture
    bool m_soundWritten = false;   // the file has had a sound packet
    bool m_firstFragment = false;  // the fragment with the first picture is out
    std::string m_path;
    WriterLock m_writerLock;  // from the file's open to the end of its finishing
    AviIndexRoom m_indexRoom;  // an AVI's: room for its end, from its header on
    int64_t m_dropped = 0;
    OutputFormatPtr m_output;
    bool m_headerWritten = false;
    bool m_soundOnly = false;
    EncodeStream m_video;
    EncodeStream m_audio;
    int m_frameInterval = 0;
    int m_intervalAccum = 0;
    bool m_allowSizeChange = true;
    bool m_counterTimeStamps = false;
    std::unique_ptr<CCvtVideoFmt> m_cvt;
    AVColorSpace m_fileMatrix = AVCOL_SPC_SMPTE170M;
    AVColorSpace m_pictureMatrix = AVCOL_SPC_SMPTE170M;
    int m_sampleFormat = -1;
    int m_sampleRate = 0;
    int m_channels = 0;
    int m_frameSize = 0;
    int m_heldSamples = 0;    // samples in m_audio.frame not yet encoded
    int m_soundLead = 0;      // samples the encoder adds in front that the file keeps
    int64_t m_videoEndMs = -1;  // where the latest picture given ends

    // A recording's sound never waits behind a picture's encoding (on a busy machine, long
    // enough to leave the sound seconds behind the pictures): its blocks queue here.
    struct SoundBlock {
        int64_t ms;
        std::vector<uint8_t> data;
    };
    std::atomic<bool> m_queueSound{false};
    std::mutex m_soundQueueLock;  // guards the two fields below
    std::deque<SoundBlock> m_soundQueue;
    int m_queuedSoundError = TARQUO_OK;  // the first error of a queued block, not yet told

    // Sound ahead of the pictures written waits for them: silence goes only where pictures are,
    // and a file cut short ends its sound with its pictures.
    std::deque<SoundBlock> m_aheadSound;
    size_t m_aheadBytes = 0;
    std::atomic<bool> m_cutShort{false};
    int64_t m_keptMs = 0;
};
