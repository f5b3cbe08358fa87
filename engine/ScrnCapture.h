#pragma once
// The screen recorder behind task type 1: a rectangle of the X screen with the cursor and
// its click highlight, and the microphone, written into one MP4 or AVI file.
//
// Threads: the caller's (every operation; Run and Stop under the instance-table lock), the
// capture thread (grabs on a fixed schedule into a small pool of canvases), the encoding
// thread (converts, encodes and writes them), and the microphone's threads (sound blocks).
// Fields written across threads are atomics; the data callback is guarded by m_cbLock and
// called outside it and outside the encoder's lock.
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

#include "Tarquo.h"

class CCvtVideoFmt;
class CMediaEncode;
class CSoundIn;
namespace platform {
class ScreenGrabber;
}

// What the grabbed screen pixels need before they are the canvas's format.
enum class ScreenPixels {
    AsTheyAre,
    Rgb565,   // 16-bit 5-6-5 into the canvas's RGB555
    X2Rgb10,  // 32-bit with ten bits a colour into the canvas's BGRA
};

class CScrnCapture {
public:
    CScrnCapture();
    ~CScrnCapture();
    CScrnCapture(const CScrnCapture&) = delete;
    CScrnCapture& operator=(const CScrnCapture&) = delete;

    // The path, parameters and type apply from the next Run: a recording under way keeps its own.
    // Keeps the path; a null path empties it and gives -1.
    int SetOutputFile(const char* path);
    // Takes the recording parameters; 2 for a frame rate outside 1..60 (nothing changes).
    int SetScrnParam(const VideoFileParam* p);
    void SetOutputType(int outputType) {
        std::lock_guard g(m_nextLock);
        m_next.outputType = outputType;
    }
    void SetAudioEffect(int effect) { m_effect = effect; }
    // handle is the recorder's own instance handle, passed back to fn.
    void SetDataCallBack(DataCallBack fn, void* user, TarquoInstance handle);
    // Told where the microphone's sound went missing and where it came back, in ms of the file.
    void SetSoundGapCallBack(SoundGapCallBack fn, void* user, TarquoInstance handle);
    // Told once, on the engine thread that met it, of an error that ends a recording.
    void SetPlayEndCallBack(PlayEndCallBack fn, void* user, void* extra, TarquoInstance handle);

    int Run();
    // Also reports a recording that has failed since it started: its error code.
    int Pause(bool pause);
    // Ends the recording and finishes the file. Returns the first error the recording met
    // (a frame or block the encoder could not write, a screen that could not be read) or
    // the error of finishing the file; 0 when all went well.
    int Stop();

    // For tests: every screen read is held up this long first, as on a busy machine.
    static void SetReadDelayForTests(int ms);

    // The parameters as adjusted by SetScrnParam, for the next Run.
    VideoFileParam Params() {
        std::lock_guard g(m_nextLock);
        return m_next.param;
    }

private:
    int PrepareCapture();
    void FreeCapture();
    bool CanWrite(bool video);
    void OpenGate();
    void DoneCapture();
    // The capture from the gate on; firstDone waits for the first picture and tells whether
    // it was read.
    void DoneCaptureAfterFirst(double intervalUs, const std::function<bool()>& firstDone);
    // Grabs, converts and queues the picture of one slot; false on a grab error.
    bool QueuePicture(int64_t slot, double intervalUs);
    void EncodeQueued();
    void StopEncodeThread();
    void DrawCursor();
    // Keeps the first error of a recording, stops the writing and tells the owner.
    void KeepError(int err);
    // The output file was removed or replaced since the recording opened it.
    bool OutputGone() const;
    // Sleeps up to us, waking early on stop (and on resume while paused).
    void WaitFor(int64_t us);

    static void OnSoundFrame(MediaFrameInfo* info, const uint8_t* data, int len, void* user);
    static void OnEncodedPacket(const uint8_t* data, int size, void* user);
    static void OnSoundGap(int64_t fromUs, int64_t toUs, void* user);
    // Tells the owner of a stretch of the file without the microphone's sound (toMs -1: still
    // missing); with m_gapLock held, so that the reports keep their order.
    void TellGap(int fromMs, int toMs);
    // A time on the recording's clock (steady-clock microseconds) as ms of the file: from the
    // start, pauses before it left out.
    int FileMs(int64_t us);

    std::mutex m_cbLock;  // guards the eight fields below
    SoundGapCallBack m_gapFn = nullptr;
    void* m_gapUser = nullptr;
    DataCallBack m_dataFn = nullptr;
    void* m_dataUser = nullptr;
    TarquoInstance m_handle = nullptr;
    PlayEndCallBack m_endFn = nullptr;
    void* m_endUser = nullptr;
    void* m_endExtra = nullptr;

    // What the next Run records; the recording's threads read only the copy below.
    struct Settings {
        int outputType = 1;
        VideoFileParam param;
        std::string path;
    };
    std::mutex m_nextLock;  // guards m_next
    Settings m_next;
    // The running recording's: set by Run before its threads start.
    int m_outputType = 1;
    VideoFileParam m_param;
    std::string m_path;
    // The output file as it was opened (device, inode); 0, 0 while none is.
    uint64_t m_fileDev = 0;
    uint64_t m_fileIno = 0;

    // One recording's canvas: outWidth x outHeight, rows bottom-up, the screen's pixels.
    std::unique_ptr<platform::ScreenGrabber> m_grabber;
    // Followed by CCvtVideoFmt::kSourceSlack bytes, so that the converter reads it in place. Its
    // pages are made in one call by the capture thread while the first picture is read.
    std::unique_ptr<uint8_t[]> m_bits;
    std::size_t m_bitsSize = 0;
    int m_pixFmt = -1;
    int m_bytesPerPixel = 4;
    ScreenPixels m_screenPixels = ScreenPixels::AsTheyAre;
    std::unique_ptr<CCvtVideoFmt> m_cvt;  // canvas to queued picture, on the capture thread

    // Pictures (YUV 4:2:0, the engine's plane order) go from m_free to the capture thread, to
    // m_ready, to the encoding thread and back; with none free the picture is dropped rather
    // than waited for.
    struct Picture {
        std::unique_ptr<uint8_t[]> bits;  // m_pictureBytes, not written before its first use
        int32_t ptsMs = 0;
        int durationMs = 0;
        int64_t takenUs = 0;  // steady-clock time of its grab
    };
    std::vector<Picture> m_pictures;
    std::size_t m_pictureBytes = 0;
    std::mutex m_queueLock;  // guards the three fields below
    std::vector<int> m_free;
    std::deque<int> m_ready;
    bool m_encodeStop = false;
    std::condition_variable m_queued;
    std::atomic<int64_t> m_skipped{0};      // pictures the schedule or a full queue left out
    std::atomic<int64_t> m_videoEndUs{-1};  // when the last picture queued ends
    int64_t m_lateUs = 0;                   // the capture thread's: the latest a screen was read past its slot
    std::atomic<int64_t> m_finalSlot{-1};   // the slot Stop was called in: the last to be taken

    std::unique_ptr<CSoundIn> m_sound;
    std::unique_ptr<CMediaEncode> m_encoder;

    std::atomic<bool> m_stop{true};
    std::atomic<bool> m_paused{false};
    std::atomic<int32_t> m_totalPaused{0};
    std::atomic<int64_t> m_pauseStart{0};  // steady-clock microseconds
    std::mutex m_pauseLock;  // guards m_pauses
    // Each pause, [start, end) in steady-clock microseconds (end the largest value while
    // paused): sound is left out by when it was captured, however late it arrives.
    std::vector<std::pair<int64_t, int64_t>> m_pauses;
    std::mutex m_gapLock;        // guards the two fields below and orders the gap reports
    int64_t m_gapFromUs = -1;    // where the sound went missing, while it is away (steady clock)
    bool m_gapTold = false;      // its start was told: the recording ran when it went or has gone on since
    std::atomic<int64_t> m_startTime{-1};  // steady-clock microseconds
    std::atomic<bool> m_setUp{false};      // Run has opened the file and the microphone
    std::atomic<bool> m_soundReady{false};
    std::atomic<bool> m_pictureReady{false};
    std::atomic<bool> m_leftDown{false};
    std::atomic<bool> m_rightDown{false};
    std::atomic<int> m_error{0};
    int m_effect = 0;

    std::mutex m_waitLock;  // with m_wake: the capture thread's waits
    std::condition_variable m_wake;
    std::thread m_thread;  // last: joined before the state they use goes
    std::thread m_encodeThread;
};
