#pragma once
// The player behind task type 0, and the source side of every conversion. It keeps two
// lists of clips: the main list, whose clips follow one another on a timeline, and the
// background list, whose sound is mixed under the main list's. It runs one clip or the
// whole main list either into a window (a renderer pulls, paces and presents the pictures
// and plays the sound) or in frame-output mode (the decoders push every frame through the
// per-frame handler to the owner's frame-output hook).
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "EngineUtil.h"
#include "PicturePipeline.h"
#include "RunSequencer.h"
#include "Tarquo.h"

class CBgAudioReader;
struct AVFrame;
class CClipItem;
class CCvtVideoFmt;
class CRender;
class CSoundOut;
class IDecoder;

// The frame-output hook: each processed picture and sound block of a player in frame-output
// mode. A non-zero result for a picture goes back to the decoder; flag is 1 on the picture
// call of a clip without sound whose background read found nothing.
using ClipFrameCallBack = int (*)(const MediaFrameInfo* info, std::uint8_t* data, int len, int flag, void* user);
// Offered, ahead of that hook, a picture that needs no processing as the decoder's own
// frame: true when taken, with its result in *result; false, with nothing done, for the
// frame hook.
using ClipPictureCallBack = bool (*)(const MediaFrameInfo* info, const AVFrame* frame, int* result, void* user);


class CClipCtrl : private IRunHost {
public:
    CClipCtrl();
    ~CClipCtrl();
    CClipCtrl(const CClipCtrl&) = delete;
    CClipCtrl& operator=(const CClipCtrl&) = delete;

    // The handle the callbacks name as their instance.
    void SetInstance(TarquoInstance h) { m_instance = h; }

    // For tests: the run's events (RunSequencer.h).
    using TestEvent = RunEvent;
    using TestEventHook = void (*)(TestEvent event, const CClipItem* clip);
    static void SetEventHookForTests(TestEventHook hook) { CRunSequencer::SetEventHook(hook); }

    // Lists.
    int AddFile(const char* source, bool syncIndex, bool background, CClipItem** out, bool withAudio);
    int RemoveFile(CClipItem* clip);
    int RemoveAllFiles();
    int FileCount() const;
    bool IsKnownFile(const void* clip) const;

    // Clip queries and settings.
    int GetFileTime(CClipItem* clip, int* ms) const;
    int GetFileFrameRate(CClipItem* clip, int* fps) const;
    int SetFileRange(CClipItem* clip, int startMs, int endMs, int placeMs);
    int GetFileResolution(CClipItem* clip, int* w, int* h) const;
    int EnableFileAudio(CClipItem* clip, bool enable);
    int GetFileName(CClipItem* clip, const char** name, int* len) const;
    int SetFileName(CClipItem* clip, const void* name, int len);
    int SetFileUserValue(CClipItem* clip, void* value);
    int GetFileUserValue(CClipItem* clip, void** value) const;
    int GetFileNameByTime(int timeMs, char* buf, int size) const;
    int GetFileByTime(int timeMs, CClipItem** out) const;
    int GetCaps(CClipItem* clip, int* caps) const;

    // Transport.
    int Run(CClipItem* clip, bool toWindow, int startMs, bool startPaused, bool showFirstFrames);
    // The list's length as the last run computed it (ms).
    int TotalTime() const { return m_totalTime; }
    // Both silence the sink before they wait for anything (once the run has counted them): the
    // sound stops at the call, also while a change under way holds the pictures' pause back.
    int Stop();
    int Pause(bool pause);
    int SeekTime(int ms) { return m_seq.SeekTime(ms); }
    int Refresh();
    void SetSpeed(int index);
    int SetVolume(int volume);
    int GetVolume() const { return m_volume; }
    int SetMute(bool mute);
    void SetUseGdi(bool useGdi);
    int SetDisplayRegion(int x, int y, int w, int h);
    // A window player's sink is made ready here, so that its first run starts as a later one.
    void SetPlayWindow(TarquoWindow w);
    // The sink's stream is open (made ready, or left by a run).
    bool SoundReady() const;
    void EnableSound(bool on) { m_soundOn = on; }

    // Picture settings, applied from the next frame.
    int SetRotateAngle(int degrees, TarquoColorRef fill);
    void SetMirror(bool on) { m_mirror = on; }
    void SetBrightness(int v) { m_brightness = v; }
    void SetContrast(int v) { m_contrast = v; }
    void SetSaturation(int v) { m_saturation = v; }
    void SetVideoEffect(int e) { m_effect = e; }
    void EnableMarking(bool on) { m_marking = on; }

    // Timeline and picture queries.
    int GetTimes(int* ms) const;
    int GetCurTime(int* ms) const;
    int GetVideoSize(int* w, int* h, int timeMs) const;
    int CapPicture(MediaFrameInfo* info, std::uint8_t** picture, int* len, int timeMs);
    int GetFirstFrame(CClipItem* clip, int timeMs, MediaFrameInfo* info, std::uint8_t** picture, int* len);
    bool HasSound(CClipItem* clip) const;
    int GetOutputVideoInfo(CClipItem* clip, bool firstClipSize, int* w, int* h, int* frameMs, bool* audioOnly) const;
    int State() const;

    // Hooks.
    void SetSizeChgCallBack(SizeChgCallBack fn, void* user) {
        std::lock_guard g(m_callbackLock);
        m_sizeCb = fn;
        m_sizeUser = user;
    }
    void SetPlayEndCallBack(PlayEndCallBack fn, void* user, void* extra) {
        std::lock_guard g(m_callbackLock);
        m_endCb = fn;
        m_endUser = user;
        m_endExtra = extra;
    }
    // After a run has started, with the table lock free: tells the size noted at the start when
    // no draw or decoder thread is there to tell it.
    void NotifyStartSize();
    void SetMarkingCallBack(MarkingCallBack fn, void* user) { m_markCb = fn; m_markUser = user; }
    void SetFileRefCallBack(FileRefCallBack fn, void* user);
    // The host's free: no file report reaches the host afterwards, and none is still running
    // when this returns (but for one this thread is in). The index builds of the clips go on
    // while an export elsewhere keeps the player a little longer.
    void ForgetFileRefCallBack();
    void SetDrawCallBack(DrawCallBack fn, void* user) { m_drawCb = fn; m_drawUser = user; }
    // Set before a run; the picture callback is optional and gets the same user.
    void SetFrameCallBack(ClipFrameCallBack fn, void* user, ClipPictureCallBack pictureFn = nullptr) {
        m_frameCb = fn;
        m_pictureCb = pictureFn;
        m_frameUser = user;
    }
    // The sound format frame-output mode delivers (the converter sets its encoder's).
    void SetOutputSoundFormat(int sampleFmt, int sampleRate, int channels, int samplesPerBlock);

    // The per-frame handler (the decoders' frame hook) and the end of the current clip.
    int OnFrame(bool audioOnlySource, MediaFrameInfo* info, std::uint8_t** data, int* len);
    // The decoders' picture hook: a picture the frame callback's owner takes as it is. The
    // size is noted either way (as the frame hook would note it again).
    bool OnPicture(MediaFrameInfo* info, const AVFrame* frame, int* result);
    void OnClipEnd(int result) { m_seq.OnClipEnd(result); }

private:
    static void TellTest(TestEvent event, const CClipItem* clip) { CRunSequencer::Tell(event, clip); }

    // What the run asks of the player.
    int ChooseRunStart(CClipItem* clip, bool toWindow, int startMs, int* index) override;
    CClipItem* ClipAt(int index) const override;
    int ClipIndexAtTime(int t, int* clipStart) const override { return FindClipAtTime(t, clipStart, true); }
    void BeginRun(bool toWindow) override;
    bool WindowMode() const override { return m_windowMode; }
    std::unique_ptr<CRender> MakeRenderer(CClipItem* clip) override;
    int StartClip(CRender& render, CClipItem* clip, int startMs, bool paused, bool showFirstFrames,
                  bool openedAhead) override;
    bool WaitForIndexedTime(CClipItem* clip, int t) override;
    int OpenClipForOutput(CClipItem* clip) override;
    // The clip's decoder as the renderer plays it: sound as the player wants it, pictures marked
    // by the frame hook, the end told by the renderer rather than the decoder.
    void SetUpForWindow(CClipItem* clip, IDecoder* dec) override;
    // Who tells the size noted at the start: the thread that shows or hands on the frames.
    void RunStarted(const CRender* render) override;
    void ReleaseRun() override;
    void NoteSeekTime(int t) override { m_curTime = t; }
    void NotifySizeChange() override;
    void PlayOutSound() override;
    void SilenceSound() override;
    void HoldSound(bool hold) override;
    int SoundReturns() const override;
    bool SoundLost() const override;
    // From the sink's state hook, on its own thread: a server lost, or a stream again after it.
    void SoundStateChanged(bool open);
    void TellPlayEnd(int result) override;

    static int FrameHook(MediaFrameInfo* info, std::uint8_t** data, int* len, void* user, bool audioOnly);
    static bool PictureHook(MediaFrameInfo* info, const AVFrame* frame, int* result, void* user);
    static void EndHook(int zero, int error, void* user, int zero2);
    static void IndexTrampoline(CClipItem* clip, int durationMs, int frameCount, int done, void* user);
    static void DrawForwarder(TarquoCanvas* canvas, void* user);
    static void PresentedHook(void* user);

    int ComputeTotalTime();
    int FindClipAtTime(int t, int* clipStart, bool usePlaces) const;
    int IndexOf(const CClipItem* clip) const;
    // Frame-output mode, as the next clip opens: closes the decoder of the clip before the one
    // that has just ended.
    void CloseClipBeforeLast();
    // Frame-output mode, at a clip's end: the background sound up to the end of its pictures.
    void FeedBackgroundToClipEnd();
    // Frame-output mode: the background from where the sound handed on ends up to untilMs (a
    // block may run past it, not past cutMs), with the clip's lead-ins and the gaps before the
    // background's places stepped over. True when a block was passed.
    bool PassBackground(int untilMs, int cutMs, bool wait);
    // Cuts a sound block of the output format to its first keepMs; its new length.
    int CutSoundBlock(std::uint8_t* block, int len, int keepMs) const;
    // Frame-output mode: the current clip's own sound goes on at this timeline time.
    bool OwnSoundGoesOn(int timeMs) const;
    // A clip's own decoder serves the run or one picture query at a time. The run claims it under
    // the clip's query lock (a grab under way gives up at its next packet, and its query goes to
    // the clone) before it opens it, and gives it back once it has closed it; a query chooses
    // between it and the clone under that same lock.
    bool IsPlayingClip(const CClipItem* clip) const { return m_seq.IsClaimed(clip); }
    // The listed clip, kept alive for the caller; null when clip is not listed.
    std::shared_ptr<CClipItem> ShareClip(const void* clip) const;
    // The clone of the playing clip for a query (the one there when it has the clip's source and
    // range, else a new one); null when it cannot be made. One query at a time grabs from it,
    // under its own query lock.
    std::shared_ptr<CClipItem> CloneOf(const CClipItem* clip);
    void RedrawIfPaused();
    // Points picture at a buffer of the player's own (copying it there) unless it is one already.
    bool OwnPicture(std::uint8_t*& picture, int len, const std::uint8_t* source);
    // Notes the size of the picture being delivered and tells the host as its mode asks.
    void NoteSize(int w, int h);

    TarquoInstance m_instance = nullptr;

    std::mutex m_callbackLock;  // guards the size and end callbacks, copied before each call
    std::atomic<bool> m_sizeNotice{false};
    std::atomic<bool> m_startSizeByCaller{false};
    SizeChgCallBack m_sizeCb = nullptr;
    void* m_sizeUser = nullptr;
    PlayEndCallBack m_endCb = nullptr;
    void* m_endUser = nullptr;
    void* m_endExtra = nullptr;
    MarkingCallBack m_markCb = nullptr;
    void* m_markUser = nullptr;
    std::mutex m_refLock;  // guards the file-report callback and the count below
    std::condition_variable m_refIdle;
    int m_refCalls = 0;  // file reports running on the index threads
    FileRefCallBack m_refCb = nullptr;
    void* m_refUser = nullptr;
    DrawCallBack m_drawCb = nullptr;
    void* m_drawUser = nullptr;
    ClipFrameCallBack m_frameCb = nullptr;
    ClipPictureCallBack m_pictureCb = nullptr;
    void* m_frameUser = nullptr;

    mutable EngineLock m_listLock;
    // Shared, so that a picture query keeps its clip while the clip is removed meanwhile.
    std::vector<std::shared_ptr<CClipItem>> m_main;
    std::vector<std::shared_ptr<CClipItem>> m_background;
    std::mutex m_cloneLock;  // guards m_clone, never held through a grab

    // Written by the run at its start.
    std::atomic<bool> m_windowMode{false};
    int m_totalTime = 0;
    std::atomic<int> m_curTime{0};

    TarquoWindow m_window = 0;
    std::atomic<int> m_speedIndex{TARQUO_SPEED_NORMAL};
    std::atomic<bool> m_soundOn{true};
    std::atomic<int> m_volume{100};
    std::atomic<bool> m_mute{false};
    std::atomic<bool> m_useGdi{false};
    std::atomic<int> m_quarter{0};
    // A turn by other than quarters: set by the host's thread, read by the picture thread.
    struct Rotation {
        double sine = 0.0;
        double cosine = 0.0;
        TarquoColorRef fill = 0;
    };
    // The picture steps as set when a picture arrives, read once for it.
    struct PictureSteps {
        int quarter = 0;
        Rotation rotation;
        bool mirror = false;
        int brightness = 0, contrast = 0, saturation = 0;
        int effect = 0;
        bool marking = false;
        bool AnyAngle() const { return rotation.sine != 0.0 && rotation.cosine != 0.0; }
        bool Colours() const { return brightness != 0 || contrast != 0 || saturation != 0; }
        bool WantEffect() const {
            return effect == TARQUO_VFX_SMOOTH || effect == TARQUO_VFX_SEPIA || effect == TARQUO_VFX_GLOW;
        }
        bool ChangePicture() const {
            return quarter != 0 || AnyAngle() || mirror || Colours() || WantEffect() || marking;
        }
    };
    PictureSteps ReadSteps();
    std::mutex m_rotationLock;
    Rotation m_rotation;
    std::atomic<bool> m_mirror{false};
    std::atomic<int> m_brightness{0};
    std::atomic<int> m_contrast{0};
    std::atomic<int> m_saturation{0};
    std::atomic<int> m_effect{0};
    std::atomic<bool> m_marking{false};
    const int m_markingFormat = TARQUO_PIX_RGB24;
    int m_outSampleFmt = 1;
    int m_outSampleRate = 44100;
    int m_outChannels = 2;
    int m_outSamples = -1;

    // Closes the sink's state hook to the run before the run goes: the sink, which goes after it,
    // may be telling a state meanwhile.
    std::mutex m_soundHookLock;
    bool m_soundHookOff = false;
    // The window runs' one sound sink, made at the first and kept for the player's life: between
    // runs it stays open, silent and empty, so that the next run is heard as soon as a run that
    // follows a live stream. Declared before the sequencer, whose renderer borrows it.
    const std::unique_ptr<CSoundOut> m_sound;
    std::shared_ptr<CClipItem> m_clone;
    std::vector<std::uint8_t> m_rotBuf;  // quarter turns and the work copy of a queued picture
    RotateCanvas m_canvas;
    std::atomic<bool> m_canvasStale{true};
    std::unique_ptr<CCvtVideoFmt> m_markCvt;
    std::unique_ptr<CBgAudioReader> m_bgReader;
    std::atomic<int> m_lastWidth{0};
    std::atomic<int> m_lastHeight{0};
    std::atomic<bool> m_clipHasSound{false};
    std::atomic<IDecoder*> m_outputDecoder{nullptr};  // frame-output mode: the current clip's decoder
    std::atomic<int> m_ownSoundEndMs{0};  // and where its sound (own or background) handed on so far ends,
    std::atomic<int> m_picturesEndMs{0};  // and its pictures so far, in timeline time
    std::atomic<int> m_clipEndMs{INT_MAX};  // and where the clip ends on the timeline
    // Last: it ends first (its renderer with it), while the clips are still there.
    CRunSequencer m_seq{*this};
};
