#pragma once
// Microphone capture: sound from a source of the sound server, handed on either converted
// to an encoder's format in blocks of its size (the recorder) or raw, buffer by buffer
// (the microphone test). Effects: 1 noise suppression, 2 and 3 pitch raised.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CvtAudioFmt.h"
#include "FfmpegPtr.h"
#include "Tarquo.h"
#include "platform/SoundCapture.h"

namespace soundtouch {
class SoundTouch;
}
namespace webrtc {
class AudioProcessing;
}

// One converted sound block; runs on the capture's own threads.
using SoundFrameCallBack = void (*)(MediaFrameInfo* info, const uint8_t* data, int len, void* user);
// The microphone's sound stopped (toUs -1) or came back: where on the sound's clock
// (steady-clock microseconds, the time origin plus the samples handed on).
using MicGapCallBack = void (*)(int64_t fromUs, int64_t toUs, void* user);

enum TarquoAudioEffect { TARQUO_EFFECT_NONE = 0, TARQUO_EFFECT_DENOISE = 1, TARQUO_EFFECT_VOICE1 = 2, TARQUO_EFFECT_VOICE2 = 3 };

// The device formats a microphone may be opened in, in order of preference.
struct WaveFormat {
    int channels;
    int bits;
    int rate;
};
constexpr int kWaveFormatCount = 20;
extern const WaveFormat kWaveFormats[kWaveFormatCount];
// Which of kWaveFormats a source offers (bit i for entry i), from its native sample spec.
uint32_t WaveFormatsOf(int bits, int rate, int channels);
// The first offered format: channels, rate and FFmpeg sample format (0 U8, 1 S16).
bool PickWaveFormat(uint32_t offered, int* channels, int* rate, int* sampleFmt);

// Sets the level of every microphone; returns how many were set (0 for a negative percent).
int SetMixerMicVolume(int percent);

class CSoundIn {
public:
    CSoundIn();
    ~CSoundIn();
    CSoundIn(const CSoundIn&) = delete;
    CSoundIn& operator=(const CSoundIn&) = delete;

    // Set before StartMic.
    void SetFrameCallBack(SoundFrameCallBack fn, void* user);
    void SetRawCallBack(CheckSoundCallBack fn, void* user, TarquoSoundCheck handle);
    // The encoder's input format; a frame size above 0 fixes the block size.
    void SetOutputFormat(int sampleFmt, int channels, int rate, int frameSize);
    void SetEffect(int effect) { m_effect = effect; }
    // Set before StartMic, with SetWaitForOrigin: a stream that fails is opened again (the same
    // source, else the default one) until it delivers again or the end comes, silence keeping
    // the sound on the clock meanwhile; fn hears where the sound stopped and came back. With
    // it, StartMic without a sound server succeeds: the sound is silence, missing from the
    // origin on, until the server comes.
    void SetGapCallBack(MicGapCallBack fn, void* user);
    // Set before StartMic: hand on only sound captured from the time origin on, stamped
    // from it by the sample count, and none before the origin is given.
    void SetWaitForOrigin(bool wait) { m_waitForOrigin = wait; }
    // The common start of a recording, steady-clock microseconds; any thread.
    void SetTimeOrigin(int64_t us) { m_origin.store(us); }
    // True once the device has delivered sound.
    bool Flowing() const { return m_flowing; }
    // Hands on the sound captured up to endUs (steady-clock microseconds) and drops the
    // rest; SetEnd at once, FinishAt also waits at most waitMs for it to arrive. For the end
    // of a recording.
    void SetEnd(int64_t endUs);
    void FinishAt(int64_t endUs, int waitMs);

    int StartMic(int devId, int channels, int rate, int sampleFmt, int volume);
    void StopMic();

    // The device's preferred format among kWaveFormats.
    static bool GetWaveFmt(int devId, int* channels, int* rate, int* sampleFmt);
    // The default microphone's level in percent (unmuting it); 0, -1, or 2 when *percent is
    // negative on entry.
    static int GetVolume(int* percent);

private:
    void WaveInThreadProc();
    // Places a device buffer on the sound's clock: what lies before the origin or after the end
    // is cut; sound lost before it (or the wait for the first sound) becomes *lead frames of
    // silence; a small difference between its time and the frames handed on is left to the
    // rate (FollowClock). False when nothing is left; *last when the end is in this buffer.
    bool KeepAligned(const uint8_t*& data, int& frames, int64_t captureUs, int64_t* lead, bool* last);
    // Sets the rate at which the device's frames are handed on so that `offFrames` (where the
    // sound belongs less where it stands) is made up over a few seconds, by a change too
    // small to hear.
    void FollowClock(int64_t offFrames);
    // Device frames through the rate follower to HandOn; the frames that came out are counted.
    void HandOnFollowed(const uint8_t* data, int frames);
    bool StartFollower();
    // Silent frames handed on (in pieces), up to the end at most; true when the end was reached.
    bool FillSilence(int64_t frames);
    // The sound's clock where the frames handed on end.
    int64_t SentUs() const;
    // The stream failed: opens it again, filling silence meanwhile. False when the capture ends
    // first (stop, or the end reached in silence).
    bool Reconnect();
    // Everything up to the end went in: out of the shifter too, then FinishAt may return.
    void EndInput();
    void SignalEnd();
    void DoneSoundTouch();
    // Device samples on to the pitch shifter, or straight to ProcessBlock.
    void HandOn(const uint8_t* data, int frames, int ptsMs);
    // One block of device samples (or shifted samples) on its way to the callback.
    void ProcessBlock(const uint8_t* data, int samples, int ptsMs);
    void Denoise(const uint8_t* data, int samples, int ptsMs);
    void DeliverFrames();
    int StartDenoise();
    void StartVoiceChange();
    // Device samples <-> the shifter's float samples.
    void ToFloat(const uint8_t* data, int samples);
    void FromFloat(const float* src, int frames, uint8_t* dst) const;

    SoundFrameCallBack m_frameFn = nullptr;
    void* m_frameUser = nullptr;
    CheckSoundCallBack m_rawFn = nullptr;
    void* m_rawUser = nullptr;
    TarquoSoundCheck m_rawHandle = nullptr;

    platform::SoundCapture m_capture;
    int m_bufferLen = 0;  // bytes of one device buffer
    int m_channels = 0, m_rate = 0, m_sampleFmt = 1;
    int m_blockAlign = 2;
    int m_devId = -1;
    int m_level = 70;

    std::unique_ptr<CCvtAudioFmt> m_cvt;  // only with an output format
    MediaFrameInfo m_info{};
    int m_frameSize = -1;

    std::atomic<int64_t> m_origin{0};
    bool m_waitForOrigin = false;
    bool m_started = false;     // the first sample after the origin went out
    int64_t m_sent = 0;         // device frames handed on since the origin
    int64_t m_filledFrames = 0;  // silence put in for sound the device did not deliver
    int64_t m_cutFrames = 0;     // frames dropped where the device delivered more than its time
    int64_t m_followedFrames = 0;  // frames the rate follower added (or left out, below 0)
    int m_followPpm = 0;           // the follower's rate change, parts per million
    bool m_resync = false;       // the stream was opened again: the next buffer is placed by its time
    bool m_awaitServer = false;  // started without a sound server: silence until it comes
    int64_t m_gapFromUs = -1;    // where the sound stopped, while it is away
    MicGapCallBack m_gapFn = nullptr;
    void* m_gapUser = nullptr;
    std::vector<uint8_t> m_silence;  // one piece of silence in the device format
    // The rate follower: device frames in, device frames out, a little more or fewer of them
    // while the device's clock runs apart from the machine's.
    SwrContextPtr m_follower;
    std::vector<uint8_t> m_followed;
    std::atomic<bool> m_flowing{false};
    std::atomic<int64_t> m_endUs{-1};
    std::mutex m_endLock;  // with m_endCv: FinishAt waits for the sound up to the end
    std::condition_variable m_endCv;
    bool m_endReached = false;
    bool m_inputEnded = false;  // the message thread's: the end went in
    std::atomic<bool> m_stop{true};
    int m_effect = TARQUO_EFFECT_NONE;

    // Voice change: the message thread writes, ThreadSoundTouch reads; both under m_touchLock.
    std::mutex m_touchLock;
    std::unique_ptr<soundtouch::SoundTouch> m_touch;
    std::vector<float> m_floats;
    // Sample frames put into the shifter, and whether its tail was flushed out: the shifter
    // hands back as many frames as it took, in the same places, only later.
    int64_t m_touchIn = 0;
    bool m_touchFlushed = false;

    // Noise suppression on 10 ms blocks at 32 kHz, between a converter to that rate and m_cvt.
    struct ApmFree {
        void operator()(webrtc::AudioProcessing* p) const;
    };
    std::unique_ptr<webrtc::AudioProcessing, ApmFree> m_denoise;
    std::unique_ptr<CCvtAudioFmt> m_denoiseCvt;
    std::vector<float> m_planes;
    std::vector<int16_t> m_denoised;

    // Declared last: they join before the state they use goes.
    std::thread m_touchThread;
    std::thread m_waveThread;
};
