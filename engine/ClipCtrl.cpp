#include "ClipCtrl.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "BgAudioReader.h"
#include "ClipItem.h"
#include "CvtVideoFmt.h"
#include "EngineLog.h"
#include "FfmpegPtr.h"
#include "PixelFormat.h"
#include "Render.h"
#include "SoundOut.h"
#include "platform/VideoTarget.h"

namespace {

bool IsLiveWindow(TarquoWindow window) {
    const auto target = platform::FindVideoTarget(platform::Handle(window));
    return target && (!target->alive || target->alive(target->user));
}

}  // namespace

CClipCtrl::CClipCtrl() : m_sound(std::make_unique<CSoundOut>()) {
    m_sound->SetStateHook(
        [](void* user, CSoundOut::SinkState state) {
            if (state != CSoundOut::SinkState::Closed)
                static_cast<CClipCtrl*>(user)->SoundStateChanged(state == CSoundOut::SinkState::Open);
        },
        this);
}

CClipCtrl::~CClipCtrl() {
    {
        std::lock_guard g(m_soundHookLock);
        m_soundHookOff = true;
    }
    RemoveAllFiles();
    m_sizeCb = nullptr;
    m_endCb = nullptr;
    m_markCb = nullptr;
    ForgetFileRefCallBack();
    m_drawCb = nullptr;
    m_frameCb = nullptr;
    m_canvas.Free();
}

// ---- lists ---------------------------------------------------------------------------

int CClipCtrl::AddFile(const char* source, bool syncIndex, bool background, CClipItem** out, bool withAudio) {
    std::unique_ptr<CClipItem> item(new (std::nothrow) CClipItem);
    if (!item) return TARQUO_ERR_NOMEM;
    item->SetSoundOn(background ? true : withAudio);
    const int rc = item->Load(source, syncIndex);
    if (rc != TARQUO_OK) return rc;
    // A generated picture has no sound: decided by what the source is, not by its text.
    if (item->IsBlank()) item->SetSoundOn(false);
    CClipItem* raw = item.get();
    {
        EngineGuard g(m_listLock);
        (background ? m_background : m_main).push_back(std::move(item));
    }
    // Listed first, then told about: the host's index callback always finds the clip.
    raw->SetTrampoline(&CClipCtrl::IndexTrampoline, this);
    if (out) *out = raw;
    return TARQUO_OK;
}

int CClipCtrl::RemoveFile(CClipItem* clip) {
    if (!clip) return TARQUO_ERR_NOT_FOUND;
    Stop();
    std::shared_ptr<CClipItem> doomed;
    {
        EngineGuard g(m_listLock);
        for (auto* list : {&m_main, &m_background}) {
            auto it = std::find_if(list->begin(), list->end(), [&](const auto& p) { return p.get() == clip; });
            if (it != list->end()) {
                doomed = std::move(*it);
                list->erase(it);
                break;
            }
        }
    }
    return TARQUO_OK;
}

int CClipCtrl::RemoveAllFiles() {
    Stop();
    std::vector<std::shared_ptr<CClipItem>> a, b;
    {
        EngineGuard g(m_listLock);
        a.swap(m_main);
        b.swap(m_background);
    }
    return TARQUO_OK;
}

int CClipCtrl::FileCount() const {
    EngineGuard g(m_listLock);
    return int(m_main.size());
}

std::shared_ptr<CClipItem> CClipCtrl::ShareClip(const void* clip) const {
    if (!clip) return nullptr;
    EngineGuard g(m_listLock);
    for (const auto* list : {&m_main, &m_background})
        for (const auto& p : *list)
            if (p.get() == clip) return p;
    return nullptr;
}

bool CClipCtrl::IsKnownFile(const void* clip) const { return ShareClip(clip) != nullptr; }

CClipItem* CClipCtrl::ClipAt(int index) const {
    EngineGuard g(m_listLock);
    return index >= 0 && index < int(m_main.size()) ? m_main[std::size_t(index)].get() : nullptr;
}

int CClipCtrl::IndexOf(const CClipItem* clip) const {
    EngineGuard g(m_listLock);
    for (std::size_t i = 0; i < m_main.size(); ++i)
        if (m_main[i].get() == clip) return int(i);
    return -1;
}

namespace {
// The player whose file report this thread is running, if any.
thread_local const CClipCtrl* t_reporting = nullptr;
}  // namespace

void CClipCtrl::SetFileRefCallBack(FileRefCallBack fn, void* user) {
    std::lock_guard g(m_refLock);
    m_refCb = fn;
    m_refUser = user;
}

void CClipCtrl::ForgetFileRefCallBack() {
    std::unique_lock g(m_refLock);
    m_refCb = nullptr;
    m_refUser = nullptr;
    const int own = t_reporting == this ? 1 : 0;
    m_refIdle.wait(g, [&] { return m_refCalls <= own; });
}

void CClipCtrl::IndexTrampoline(CClipItem* clip, int durationMs, int frameCount, int done, void* user) {
    auto* self = static_cast<CClipCtrl*>(user);
    if (!self) return;
    FileRefCallBack fn;
    void* fnUser;
    {
        std::lock_guard g(self->m_refLock);
        fn = self->m_refCb;
        fnUser = self->m_refUser;
        if (!fn) return;
        ++self->m_refCalls;
    }
    const CClipCtrl* outer = std::exchange(t_reporting, self);
    fn(self->m_instance, reinterpret_cast<TarquoFile>(clip), durationMs, frameCount, done, fnUser);
    t_reporting = outer;
    {
        std::lock_guard g(self->m_refLock);
        --self->m_refCalls;
    }
    self->m_refIdle.notify_all();
}

// ---- clip queries ----------------------------------------------------------------------

int CClipCtrl::GetFileTime(CClipItem* clip, int* ms) const {
    if (!ms) return TARQUO_ERR_PARAM;
    *ms = 0;
    if (!clip) return TARQUO_ERR_NO_OBJECT;
    if (!IsKnownFile(clip)) return TARQUO_ERR_NOT_FOUND;
    return clip->GetDuration(ms) ? TARQUO_OK : TARQUO_ERR_NOT_READY;
}

int CClipCtrl::GetFileFrameRate(CClipItem* clip, int* fps) const {
    if (!clip) return TARQUO_ERR_NO_OBJECT;
    if (!IsKnownFile(clip)) return TARQUO_ERR_NOT_FOUND;
    if (!clip->Decoder() || !clip->Decoder()->GetInfo()) return TARQUO_ERR_NOT_READY;
    const int frameMs = clip->Decoder()->GetInfo()->frameDurationMs;
    *fps = frameMs > 0 ? 1000 / frameMs : 25;
    return TARQUO_OK;
}

int CClipCtrl::SetFileRange(CClipItem* clip, int startMs, int endMs, int placeMs) {
    if (!IsKnownFile(clip)) return TARQUO_ERR_NOT_FOUND;
    Stop();
    return clip->SetRange(startMs, endMs, placeMs);
}

int CClipCtrl::GetFileResolution(CClipItem* clip, int* w, int* h) const {
    if (FileCount() == 0) return TARQUO_ERR_NOT_READY;
    if (!clip) clip = ClipAt(0);
    if (!IsKnownFile(clip)) return TARQUO_ERR_NOT_FOUND;
    return clip->GetResolution(w, h);
}

int CClipCtrl::EnableFileAudio(CClipItem* clip, bool enable) {
    if (FileCount() == 0) return TARQUO_ERR_NOT_READY;
    if (!clip) return TARQUO_ERR_NO_OBJECT;
    if (!IsKnownFile(clip)) return TARQUO_ERR_NOT_FOUND;
    clip->SetSoundOn(enable);
    return TARQUO_OK;
}

int CClipCtrl::GetFileName(CClipItem* clip, const char** name, int* len) const {
    if (!IsKnownFile(clip)) return TARQUO_ERR_PARAM;
    if (!clip->Name()) return TARQUO_ERR_NOT_READY;
    if (name) *name = clip->Name();
    if (len) *len = clip->NameLength();
    return TARQUO_OK;
}

int CClipCtrl::SetFileName(CClipItem* clip, const void* name, int len) {
    if (!IsKnownFile(clip)) return TARQUO_ERR_PARAM;
    return clip->SetName(name, len);
}

int CClipCtrl::SetFileUserValue(CClipItem* clip, void* value) {
    if (!IsKnownFile(clip)) return TARQUO_ERR_PARAM;
    clip->SetUserValue(value);
    return TARQUO_OK;
}

int CClipCtrl::GetFileUserValue(CClipItem* clip, void** value) const {
    if (!IsKnownFile(clip) || !value) return TARQUO_ERR_PARAM;
    *value = clip->UserValue();
    return TARQUO_OK;
}

int CClipCtrl::GetFileNameByTime(int timeMs, char* buf, int size) const {
    // A buffer without room for even the terminator would be written before its start.
    if (!buf || size <= 0) return TARQUO_ERR_PARAM;
    int start = 0;
    const int index = FindClipAtTime(timeMs, &start, true);
    if (index < 0) return TARQUO_ERR_PARAM;
    const CClipItem* clip = ClipAt(index);
    if (!clip) return TARQUO_ERR_NO_OBJECT;
    const std::string& text = clip->Source();
    const std::size_t n = std::min(text.size(), std::size_t(size - 1));
    std::memcpy(buf, text.data(), n);
    buf[n] = 0;
    return TARQUO_OK;
}

int CClipCtrl::GetFileByTime(int timeMs, CClipItem** out) const {
    int start = 0;
    const int index = FindClipAtTime(timeMs, &start, true);
    CClipItem* clip = index >= 0 ? ClipAt(index) : nullptr;
    if (!clip) return TARQUO_ERR_PARAM;
    if (out) *out = clip;
    return TARQUO_OK;
}

int CClipCtrl::GetCaps(CClipItem* clip, int* caps) const {
    if (!IsKnownFile(clip)) clip = ClipAt(m_seq.Index());
    if (!clip || !clip->Decoder() || !clip->Decoder()->GetInfo()) return TARQUO_ERR_NOT_READY;
    int c = clip->Decoder()->GetInfo()->caps;
    if (clip->IsLocalFile()) c |= TARQUO_CAP_LOCAL_FILE;
    if (m_windowMode) {
        if (m_seq.WithRenderer([](CRender* r) { return r && r->HasSoundOut(); })) c |= TARQUO_CAP_AUDIO;
    } else {
        MediaFrameInfo ai{};
        if (clip->SoundOn() && m_soundOn && clip->Decoder()->GetAudioInfo(&ai) == TARQUO_OK) c |= TARQUO_CAP_AUDIO;
    }
    *caps = c;
    return TARQUO_OK;
}

// ---- timeline ---------------------------------------------------------------------------

int CClipCtrl::ComputeTotalTime() {
    EngineGuard g(m_listLock);
    m_totalTime = 0;
    for (const auto& clip : m_main) {
        if (!clip) return TARQUO_ERR_NO_OBJECT;
        int len = 0;
        if (clip->GetRangeLength(&len) != TARQUO_OK) return TARQUO_ERR_NOT_READY;
        m_totalTime += len;
    }
    return TARQUO_OK;
}

int CClipCtrl::FindClipAtTime(int t, int* clipStart, bool usePlaces) const {
    EngineGuard g(m_listLock);
    if (m_seq.SingleClip() || t < 0) {
        const int index = m_seq.Index();
        const CClipItem* clip = index >= 0 && index < int(m_main.size()) ? m_main[std::size_t(index)].get() : nullptr;
        *clipStart = usePlaces && clip && clip->Place() > 0 ? clip->Place() : 0;
        return clip ? index : -1;
    }
    int runStart = 0, runLength = 0;
    for (std::size_t i = 0; i < m_main.size(); ++i) {
        const CClipItem* clip = m_main[i].get();
        int len = 0;
        if (clip && clip->GetRangeLength(&len) == TARQUO_OK) runLength = len;
        const int start = usePlaces ? (clip ? clip->Place() : 0) : runStart;
        if (start + runLength > t) {
            *clipStart = start;
            return int(i);
        }
        if (!usePlaces) runStart = start + runLength;
    }
    return -1;
}

int CClipCtrl::GetTimes(int* ms) const {
    if (!ms) return TARQUO_ERR_PARAM;
    if (m_seq.SingleClip()) {
        const CClipItem* clip = ClipAt(m_seq.Index());
        int len = 0;
        if (!clip || clip->GetRangeLength(&len) != TARQUO_OK) return TARQUO_ERR_NOT_READY;
        *ms = len;
        return TARQUO_OK;
    }
    *ms = m_totalTime;
    return TARQUO_OK;
}

int CClipCtrl::GetCurTime(int* ms) const {
    if (!ms) return TARQUO_ERR_PARAM;
    *ms = m_curTime;
    if (m_windowMode)
        m_seq.WithRenderer([&](CRender* r) {
            if (r && r->IsAudioOnly()) *ms = r->CurTime();
        });
    return TARQUO_OK;
}

int CClipCtrl::GetVideoSize(int* w, int* h, int timeMs) const {
    if (timeMs < 0) {
        if (m_lastWidth <= 0 || m_lastHeight <= 0) return TARQUO_ERR_NOT_READY;
        *w = m_lastWidth;
        *h = m_lastHeight;
        return TARQUO_OK;
    }
    int start = 0;
    const int index = FindClipAtTime(timeMs, &start, true);
    const CClipItem* clip = index >= 0 ? ClipAt(index) : nullptr;
    if (!clip) return TARQUO_ERR_PARAM;
    return clip->GetResolution(w, h);
}

int CClipCtrl::State() const { return m_seq.State(); }

// ---- transport ----------------------------------------------------------------------------

int CClipCtrl::Run(CClipItem* clip, bool toWindow, int startMs, bool startPaused, bool showFirstFrames) {
    // Picture queries go on meanwhile: a clip the run opens is claimed first (OpenForPlay).
    return m_seq.Run(clip, toWindow, startMs, startPaused, showFirstFrames);
}

int CClipCtrl::ChooseRunStart(CClipItem* clip, bool toWindow, int startMs, int* index) {
    if (toWindow && !IsLiveWindow(m_window)) return TARQUO_ERR_PARAM;
    if (FileCount() == 0) return TARQUO_ERR_NOT_READY;
    if (clip) {
        *index = IndexOf(clip);
        return *index < 0 ? TARQUO_ERR_NOT_FOUND : TARQUO_OK;
    }
    if (toWindow && startMs > 0) WaitForIndexedTime(nullptr, startMs);
    if (const int rc = ComputeTotalTime(); rc != TARQUO_OK) return rc;
    *index = 0;
    return ClipAt(0) ? TARQUO_OK : TARQUO_ERR_NOT_READY;
}

void CClipCtrl::BeginRun(bool toWindow) {
    m_windowMode = toWindow;
    std::vector<CClipItem*> bg;
    {
        EngineGuard g(m_listLock);
        for (const auto& p : m_background) bg.push_back(p.get());
    }
    if (!m_soundOn || bg.empty()) return;
    m_bgReader.reset(new (std::nothrow) CBgAudioReader(std::move(bg)));
    if (!m_bgReader) return;
    if (toWindow)
        m_bgReader->SetFormat(AV_SAMPLE_FMT_S16, CSoundOut::kChannels, CSoundOut::kRate, 1152);
    else
        m_bgReader->SetFormat(m_outSampleFmt, m_outChannels, m_outSampleRate, m_outSamples);
}

int CClipCtrl::Stop() { return m_seq.Stop(); }

int CClipCtrl::Pause(bool pause) { return m_seq.Pause(pause); }

void CClipCtrl::SilenceSound() { m_sound->Silence(); }

void CClipCtrl::HoldSound(bool hold) { m_sound->Pause(hold); }

int CClipCtrl::SoundReturns() const { return m_sound->Returns(); }

bool CClipCtrl::SoundLost() const {
    // Also a stream that has just died, before the sink's own thread has noted the loss.
    return m_sound->State() == CSoundOut::SinkState::Lost || (m_sound->IsOpen() && !m_sound->Alive());
}

void CClipCtrl::SoundStateChanged(bool open) {
    std::lock_guard g(m_soundHookLock);
    if (m_soundHookOff) return;
    if (open)
        m_seq.SoundCameBack();
    else
        m_seq.SoundWent();
}

void CClipCtrl::SetPlayWindow(TarquoWindow w) {
    m_window = w;
    if (w) m_sound->Warm();
}

bool CClipCtrl::SoundReady() const { return m_sound->IsOpen(); }

void CClipCtrl::PlayOutSound() { m_sound->PlayOut(CSoundOut::kCloseWaitMs); }

std::unique_ptr<CRender> CClipCtrl::MakeRenderer(CClipItem* clip) {
    std::unique_ptr<CRender> render(new (std::nothrow) CRender);
    if (!render) {
        TQ_LOG(TARQUO_LOG_ERROR, "new Render error.");
        return nullptr;
    }
    render->SetSoundOut(m_sound.get());
    render->SetEndHook(&CClipCtrl::EndHook, this);
    render->SetPresentedHook(&CClipCtrl::PresentedHook, this);
    // One sound output for the whole run when any of it has sound: the clips follow its clock.
    render->SetRunSound(HasSound(m_seq.SingleClip() ? clip : nullptr));
    if (m_drawCb) render->SetDrawHook(&CClipCtrl::DrawForwarder, this);
    return render;
}

void CClipCtrl::RunStarted(const CRender* render) {
    // The thread that shows or hands on the frames tells the size noted at the start, as it tells
    // every later change: the draw thread once it has shown a picture, a decoder thread with its
    // first picture. A run without such a thread (started paused, sound only) leaves it to the
    // caller, the thread that drew its first picture.
    m_startSizeByCaller = m_windowMode ? !render || render->IsAudioOnly() || !render->IsDrawing() : m_lastWidth <= 0;
}

void CClipCtrl::ReleaseRun() {
    m_lastWidth = 0;
    m_lastHeight = 0;
    {
        // A query grabbing from the clone keeps it until it is done, without holding the stop.
        std::lock_guard clone(m_cloneLock);
        m_clone.reset();
    }
    m_markCvt.reset();
    std::vector<std::uint8_t>().swap(m_rotBuf);
    m_bgReader.reset();
    m_curTime = 0;
}

void CClipCtrl::TellPlayEnd(int result) {
    PlayEndCallBack fn;
    void *user, *extra;
    {
        std::lock_guard g(m_callbackLock);
        fn = m_endCb;
        user = m_endUser;
        extra = m_endExtra;
    }
    if (fn) fn(m_instance, result, user, extra);
}

bool CClipCtrl::WaitForIndexedTime(CClipItem* clip, int t) {
    // Files indexed in the background (MP3, TS) grow their length as the index is built: a
    // start time a moment after adding one waits for the index to reach it, for a while.
    constexpr auto kMaxWait = std::chrono::seconds(5);
    const auto deadline = std::chrono::steady_clock::now() + kMaxWait;
    for (;;) {
        bool complete = true;
        int reached = 0;
        if (clip) {
            complete = clip->IsIndexComplete();
            if (clip->GetRangeLength(&reached) != TARQUO_OK) return false;
        } else {
            EngineGuard g(m_listLock);
            for (const auto& c : m_main) {
                int len = 0;
                if (!c || c->GetRangeLength(&len) != TARQUO_OK) return false;
                complete = complete && c->IsIndexComplete();
                reached = std::max(reached, c->Place() + len);  // where a seek looks for it
            }
        }
        if (clip ? reached >= t : reached > t) return true;
        if (complete || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int CClipCtrl::StartClip(CRender& render, CClipItem* clip, int startMs, bool paused, bool showFirstFrames,
                         bool openedAhead) {
    if (!clip) return TARQUO_ERR_NO_OBJECT;
    TellTest(TestEvent::ClipStarts, clip);
    if (m_lastWidth <= 0 || m_lastHeight <= 0) {
        int w = 0, h = 0;
        if (clip->GetResolution(&w, &h) == TARQUO_OK) {
            m_lastWidth = w;
            m_lastHeight = h;
        }
        m_sizeNotice = true;
    }
    render.SetShowFirstFrames(showFirstFrames);
    render.SetSpeed(m_speedIndex);
    const int rc = m_seq.OpenForPlay(clip, [&] {
        // Claimed: no picture query sets the decoder up for itself from here on. A clip opened
        // ahead was set up by the thread that opened it, and its decoder runs.
        if (IDecoder* dec = openedAhead ? nullptr : clip->Decoder()) SetUpForWindow(clip, dec);
        return render.Open(m_window, clip, startMs, paused, m_volume, m_mute, m_bgReader.get(),
                              m_seq.SingleClip() ? 0 : m_seq.Offset(), openedAhead);
    });
    if (rc != TARQUO_OK) return rc;
    render.SetUseGdi(m_useGdi);
    return TARQUO_OK;
}

void CClipCtrl::SetUpForWindow(CClipItem* clip, IDecoder* dec) {
    dec->SetWithAudio(clip->SoundOn() && m_soundOn);
    dec->SetFrameHook(&CClipCtrl::FrameHook, this);
    dec->SetEndCallBack(nullptr, nullptr);
}

int CClipCtrl::OpenClipForOutput(CClipItem* clip) {
    if (!clip) return TARQUO_ERR_NO_OBJECT;
    IDecoder* dec = clip->Decoder();
    if (m_lastWidth <= 0 || m_lastHeight <= 0) {
        int w = 0, h = 0;
        if (clip->GetResolution(&w, &h) == TARQUO_OK) {
            m_lastWidth = w;
            m_lastHeight = h;
        }
        m_sizeNotice = true;
    }
    MediaFrameInfo ai{};
    m_clipHasSound = clip->SoundOn() && m_soundOn && dec && dec->GetAudioInfo(&ai) == TARQUO_OK;
    m_outputDecoder = dec;
    m_ownSoundEndMs = m_picturesEndMs = m_seq.Offset();
    int length = 0;
    m_clipEndMs = clip->GetRangeLength(&length) == TARQUO_OK && length > 0 ? m_seq.Offset() + length : INT_MAX;
    CloseClipBeforeLast();
    if (!dec) return TARQUO_ERR_NOT_READY;
    return m_seq.OpenForPlay(clip, [&] {
        // Claimed: no picture query sets the decoder up for itself from here on.
        dec->SetWithAudio(clip->SoundOn() && m_soundOn);
        dec->SetFrameHook(&CClipCtrl::FrameHook, this, &CClipCtrl::PictureHook);
        dec->SetEndCallBack(&CClipCtrl::EndHook, this);
        dec->SetSoundOutFormat(m_outSampleFmt, m_outSampleRate, m_outChannels, m_outSamples);
        dec->SetRange(clip->RangeStart(), clip->RangeEnd());
        return dec->Open(std::max(clip->RangeStart(), 0), false);
    });
}

void CClipCtrl::CloseClipBeforeLast() {
    // A finished clip's decoder keeps its codecs (pictures of their own on every codec
    // thread): a timeline of a hundred blocks held them all to its end. The clip that has just
    // ended is left alone, as its decoder's own thread runs this.
    const int index = m_seq.Index();
    CClipItem* done = index >= 2 ? ClipAt(index - 2) : nullptr;
    if (!done) return;
    // A picture query using that decoder ends first.
    std::lock_guard inUse(done->QueryLock());
    if (IDecoder* dec = done->Decoder(); dec && dec->IsEnded()) dec->Close();
}

void CClipCtrl::NotifyStartSize() {
    if (m_startSizeByCaller) NotifySizeChange();
}

void CClipCtrl::PresentedHook(void* user) {
    auto* self = static_cast<CClipCtrl*>(user);
    self->NotifySizeChange();
    self->m_seq.PrepareNext();
}

void CClipCtrl::NotifySizeChange() {
    if (!m_sizeNotice.exchange(false)) return;
    SizeChgCallBack fn;
    void* user;
    {
        std::lock_guard g(m_callbackLock);
        fn = m_sizeCb;
        user = m_sizeUser;
    }
    if (fn) fn(m_instance, user);
}

int CClipCtrl::Refresh() {
    if (!m_windowMode) return TARQUO_ERR_UNSUPPORTED;
    return m_seq.WithRenderer([](CRender* r) {
        if (!r) return TARQUO_ERR_NO_OBJECT;
        if (!r->IsDrawing()) r->DrawOneFrame(nullptr, false);
        return TARQUO_OK;
    });
}

void CClipCtrl::SetSpeed(int index) {
    m_speedIndex = index;
    m_seq.WithRenderer([&](CRender* r) {
        if (r) r->SetSpeed(index);
    });
}

int CClipCtrl::SetVolume(int volume) {
    if (volume < 0 || volume > 100) return TARQUO_ERR_PARAM;
    m_volume = volume;
    return m_seq.WithRenderer([&](CRender* r) {
        if (r && !r->HasSoundOut()) return TARQUO_ERR_UNSUPPORTED;
        if (r) r->SetVolume(volume);
        return TARQUO_OK;
    });
}

int CClipCtrl::SetMute(bool mute) {
    m_mute = mute;
    return m_seq.WithRenderer([&](CRender* r) {
        if (r && !r->HasSoundOut()) return TARQUO_ERR_UNSUPPORTED;
        if (r) r->SetMute(mute);
        return TARQUO_OK;
    });
}

void CClipCtrl::SetUseGdi(bool useGdi) {
    m_useGdi = useGdi;
    if (m_windowMode)
        m_seq.WithRenderer([&](CRender* r) {
            if (r) r->SetUseGdi(useGdi);
        });
}

void CClipCtrl::RedrawIfPaused() {
    if (State() != 2 || !m_windowMode) return;
    m_seq.WithRenderer([](CRender* r) {
        if (r && !r->IsDrawing()) r->DrawOneFrame(nullptr, false);
    });
}

int CClipCtrl::SetDisplayRegion(int x, int y, int w, int h) {
    if (!m_windowMode) return TARQUO_ERR_UNSUPPORTED;
    // The view keeps the region inside the frame; edges cut to a range beyond any frame give
    // the same result, and their sums stay within int.
    static constexpr std::int64_t kFar = INT_MAX / 4;
    auto edges = [](int pos, int size, int* outPos, int* outSize) {
        const std::int64_t first = std::clamp<std::int64_t>(pos, -1, kFar);
        const std::int64_t last = std::clamp<std::int64_t>(std::int64_t{pos} + size, -1, kFar);
        *outPos = static_cast<int>(first);
        *outSize = static_cast<int>(last - first);
    };
    edges(x, w, &x, &w);
    edges(y, h, &y, &h);
    const int rc =
        m_seq.WithRenderer([&](CRender* r) { return r ? r->SetDisplayRegion(x, y, w, h) : TARQUO_ERR_NOT_READY; });
    if (rc != TARQUO_ERR_NOT_READY) RedrawIfPaused();
    return rc;
}

int CClipCtrl::SetRotateAngle(int degrees, TarquoColorRef fill) {
    const int a = degrees % 360;
    {
        std::lock_guard g(m_rotationLock);
        switch (a) {
            case 0: m_quarter = 0; m_rotation.sine = m_rotation.cosine = 0.0; break;
            case 90: m_quarter = 1; break;
            case 180: m_quarter = 2; m_rotation.sine = m_rotation.cosine = 0.0; break;
            case 270: m_quarter = 3; break;
            default:
                m_quarter = 0;
                m_rotation.sine = std::sin(a * M_PI / 180.0);
                m_rotation.cosine = std::cos(a * M_PI / 180.0);
                break;
        }
        m_rotation.fill = fill;
    }
    m_canvasStale = true;
    RedrawIfPaused();
    return TARQUO_OK;
}

void CClipCtrl::SetOutputSoundFormat(int sampleFmt, int sampleRate, int channels, int samplesPerBlock) {
    m_outSampleFmt = sampleFmt;
    m_outSampleRate = sampleRate;
    m_outChannels = channels;
    m_outSamples = samplesPerBlock;
}

// ---- hooks ----------------------------------------------------------------------------------

int CClipCtrl::FrameHook(MediaFrameInfo* info, std::uint8_t** data, int* len, void* user, bool audioOnly) {
    return static_cast<CClipCtrl*>(user)->OnFrame(audioOnly, info, data, len);
}

bool CClipCtrl::PictureHook(MediaFrameInfo* info, const AVFrame* frame, int* result, void* user) {
    return static_cast<CClipCtrl*>(user)->OnPicture(info, frame, result);
}

void CClipCtrl::EndHook(int, int error, void* user, int) {
    auto* self = static_cast<CClipCtrl*>(user);
    if (error == TARQUO_OK) self->FeedBackgroundToClipEnd();
    self->OnClipEnd(error);
}

void CClipCtrl::FeedBackgroundToClipEnd() {
    // Both decoder threads are done: the background the pictures did not take (they may all
    // have come before the clip's own sound ended) goes on to the end of the clip's pictures,
    // as far as it has blocks ready.
    if (!m_frameCb || !m_bgReader) return;
    PassBackground(m_picturesEndMs, m_clipEndMs, false);
}

bool CClipCtrl::PassBackground(int untilMs, int cutMs, bool wait) {
    // From where the sound handed on so far ends: a time before the music's place, or in a gap
    // between background clips, goes on to the next clip's place (the encoder keeps silence up
    // to it).
    MediaFrameInfo bi{};
    std::uint8_t* bd = nullptr;
    int bl = 0;
    bool passed = false;
    int from = m_ownSoundEndMs;
    while (from < std::min(untilMs, cutMs)) {
        // A read that opens a clip gives its first block with the next one.
        if (m_bgReader->Read(from, &bi, &bd, &bl, wait) || m_bgReader->Read(from, &bi, &bd, &bl, wait)) {
            const int end = bi.ptsMs + std::max(bi.durationMs, 0);
            if (end > cutMs) bl = CutSoundBlock(bd, bl, cutMs - bi.ptsMs);
            if (bl <= 0) break;
            m_frameCb(&bi, bd, bl, 0, m_frameUser);
            passed = true;
            from = m_ownSoundEndMs = std::min(end, cutMs);
            if (bi.ptsMs >= untilMs) break;
            continue;
        }
        const int next = m_bgReader->NextPlace(from);
        if (next >= std::min(untilMs, cutMs)) break;
        from = next;
    }
    return passed;
}

int CClipCtrl::CutSoundBlock(std::uint8_t* block, int len, int keepMs) const {
    // The first keepMs of a block of the output format, its planes moved together.
    const auto fmt = static_cast<AVSampleFormat>(m_outSampleFmt);
    const int bps = av_get_bytes_per_sample(fmt);
    if (bps <= 0 || m_outChannels <= 0 || m_outSampleRate <= 0 || keepMs <= 0) return 0;
    const int samples = len / (bps * m_outChannels);
    const int keep = std::min(samples, int(std::int64_t{keepMs} * m_outSampleRate / 1000));
    if (!av_sample_fmt_is_planar(fmt)) return keep * bps * m_outChannels;
    for (int p = 1; p < m_outChannels; ++p)
        std::memmove(block + std::size_t(p) * keep * bps, block + std::size_t(p) * samples * bps,
                     std::size_t(keep) * bps);
    return keep * bps * m_outChannels;
}

void CClipCtrl::DrawForwarder(TarquoCanvas* canvas, void* user) {
    auto* self = static_cast<CClipCtrl*>(user);
    if (self->m_drawCb) self->m_drawCb(self->m_instance, canvas, self->m_curTime, self->m_drawUser);
}

bool CClipCtrl::OwnPicture(std::uint8_t*& picture, int len, const std::uint8_t* source) {
    if (picture != source) return true;
    if (m_rotBuf.size() < std::size_t(len)) {
        try {
            m_rotBuf.resize(std::size_t(len));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    std::memcpy(m_rotBuf.data(), source, std::size_t(len));
    picture = m_rotBuf.data();
    return true;
}

int CClipCtrl::OnFrame(bool audioOnlySource, MediaFrameInfo* info, std::uint8_t** data, int* len) {
    if (!info || !data || !*data || !len || *len <= 0) return TARQUO_ERR_NO_OBJECT;
    const int offset = m_seq.Offset();
    info->ptsMs += offset;

    if (info->pixFmt == TARQUO_SOUND_MARK) {
        if (audioOnlySource) {
            m_curTime = info->ptsMs;
        } else if (m_bgReader) {
            // Where the clip's own sound has none (a lead-in before its first block), the
            // background sounds alone.
            if (m_frameCb && info->ptsMs - m_ownSoundEndMs > std::max(info->durationMs, 0))
                PassBackground(info->ptsMs, info->ptsMs, true);
            MediaFrameInfo bi{};
            std::uint8_t* bd = nullptr;
            int bl = 0;
            // Both blocks are in the output format the decoders were given; mixed in it.
            const bool got = m_bgReader->Read(info->ptsMs, &bi, &bd, &bl);
            if (got && bl == *len && bi.frameNo == info->frameNo)
                MixSoundBlocks(info->frameNo, *data, bd, bl);
        }
        if (m_frameCb) {
            m_ownSoundEndMs = info->ptsMs + std::max(info->durationMs, 0);
            m_frameCb(info, *data, *len, 0, m_frameUser);
        }
        return TARQUO_OK;
    }

    const std::uint8_t* source = *data;
    std::uint8_t* picture = *data;
    int bytes = *len;
    int w = info->width, h = info->height;
    const bool planar = info->pixFmt == TARQUO_PIX_YUV420P;

    const PictureSteps steps = ReadSteps();
    const int quarter = steps.quarter;
    const Rotation& rotation = steps.rotation;
    const bool anyAngle = steps.AnyAngle();
    const int brightness = steps.brightness, contrast = steps.contrast, saturation = steps.saturation;
    const bool colours = steps.Colours();
    const int effect = steps.effect;
    const bool wantEffect = steps.WantEffect();
    const bool marking = steps.marking;
    if (planar && info->reserved == kPictureBt709 && (anyAngle || colours || wantEffect || marking)) {
        // A picture kept in its file's BT.709 for the encoder: the canvas fill, the colour
        // values and the RGB steps work in the engine's BT.601. Changed in place: the frame
        // hook's buffer is the decoder's hand-over copy (V plane before U), read once.
        const int luma = w * h, chroma = (w / 2) * (h / 2);
        std::uint8_t* const planes[3] = {picture, picture + luma + chroma, picture + luma};
        const int strides[3] = {w, w / 2, w / 2};
        CCvtVideoFmt::ChangeMatrix(planes, strides, w, h, AVCOL_SPC_BT709, AVCOL_SPC_SMPTE170M);
        info->reserved = 0;
    }
    if (quarter != 0) {
        if (planar && m_rotBuf.size() < std::size_t(bytes)) {
            try {
                m_rotBuf.resize(std::size_t(bytes));
            } catch (const std::bad_alloc&) {
            }
        }
        if (planar && m_rotBuf.size() >= std::size_t(bytes) &&
            RotateQuarter(info->pixFmt, picture, m_rotBuf.data(), w, h, quarter)) {
            if (quarter == 1 || quarter == 3) std::swap(w, h);
            picture = m_rotBuf.data();
        }
    } else if (anyAngle && planar) {
        if (m_canvasStale.exchange(false)) m_canvas.SetAngle(rotation.sine, rotation.cosine, rotation.fill);
        if (RotateAnyAngle(m_canvas, picture, w, h)) {
            picture = m_canvas.Data();
            bytes = int(m_canvas.Size());
            w = m_canvas.Width();
            h = m_canvas.Height();
        }
    }

    // Mirror and colour values change the picture: never the queued frame itself, which a
    // paused redraw takes again.
    if (planar && (steps.mirror || colours) && !OwnPicture(picture, bytes, source)) return TARQUO_OK;
    if (planar && steps.mirror) MirrorPicture(picture, w, h);

    info->width = w;
    info->height = h;
    NoteSize(w, h);
    if (planar && colours) AdjustColours(brightness, contrast, saturation, picture, w, h);

    if (marking || wantEffect) {
        if (info->pixFmt != m_markingFormat) {
            if (info->pixFmt == -1) return TARQUO_ERR_PARAM;
            if (!m_markCvt) {
                m_markCvt.reset(new (std::nothrow) CCvtVideoFmt);
                if (!m_markCvt) return TARQUO_ERR_NOMEM;
            }
            std::uint8_t* rgb = nullptr;
            int rgbLen = 0;
            const int rc = m_markCvt->Convert(info->pixFmt, w, h, picture, m_markingFormat, &rgb, &rgbLen, true,
                                              info->pixFmt == TARQUO_PIX_YUV420P, -1, -1, false);
            if (rc != TARQUO_OK) return rc;
            picture = rgb;
            bytes = rgbLen > 0 ? rgbLen : w * h * 3;
            info->pixFmt = m_markingFormat;
        } else if (m_windowMode) {
            OwnPicture(picture, bytes, source);
        }
        if (marking && m_markCb)
            m_markCb(m_instance, info->pixFmt, picture, bytes, w, h, info->ptsMs, m_markUser);
        switch (effect) {
            case TARQUO_VFX_SEPIA: SepiaFilter(picture, w, h); break;
            case TARQUO_VFX_SMOOTH: SmoothFilter(picture, picture, w, h); break;
            case TARQUO_VFX_GLOW: GlowFilter(picture, w, h); break;
            default: break;
        }
    }

    if (m_frameCb) {
        m_picturesEndMs = std::max(m_picturesEndMs.load(), info->ptsMs + std::max(info->durationMs, 0));
        // A clip without sound of its own asks for silence under its pictures, unless the
        // background gives sound for them: no stretch of the file is left without sound.
        const bool ownSound = OwnSoundGoesOn(info->ptsMs);
        int flag = ownSound ? 0 : 1;
        if (!ownSound && m_bgReader) {
            const int frameEnd = info->ptsMs + std::max(info->durationMs, 0);
            // From where the clip's own sound (or the background fed so far) ends: the
            // pictures may have gone past it before its last block came. Past a clip's own
            // sound, only what the background has ready: its reading goes on at the clip's end.
            if (PassBackground(frameEnd, m_clipEndMs, !m_clipHasSound))
                flag = 0;
            else
                m_ownSoundEndMs = std::max(m_ownSoundEndMs.load(), frameEnd);  // silence up to here
        }
        const int rc = m_frameCb(info, picture, bytes, flag, m_frameUser);
        if (rc != 0) return rc;
    }
    m_curTime = info->ptsMs;
    if (m_windowMode) info->ptsMs -= offset;
    *data = picture;
    *len = bytes;
    return TARQUO_OK;
}

bool CClipCtrl::OwnSoundGoesOn(int timeMs) const {
    // Pictures past the end of the clip's own sound, once it has all come (the decoder's sound
    // thread is done with the background reader too), carry the background sound or silence.
    const IDecoder* dec = m_outputDecoder;
    return m_clipHasSound && !(dec && dec->SoundDecoded() && timeMs >= m_ownSoundEndMs);
}

void CClipCtrl::NoteSize(int w, int h) {
    if (w != m_lastWidth || h != m_lastHeight) {
        m_lastWidth = w;
        m_lastHeight = h;
        m_seq.WithRenderer([&](CRender* r) {
            if (r && r->Presenter()) r->Presenter()->SetDisplayRegion(CDrawView::Region{0, 0, w, h});
        });
        m_sizeNotice = true;
        NotifySizeChange();
    } else if (!m_windowMode) {
        NotifySizeChange();  // the size noted when the clip was opened, with its first picture
    }
}

CClipCtrl::PictureSteps CClipCtrl::ReadSteps() {
    PictureSteps steps;
    steps.quarter = m_quarter;
    {
        std::lock_guard g(m_rotationLock);
        steps.rotation = m_rotation;
    }
    steps.mirror = m_mirror;
    steps.brightness = m_brightness;
    steps.contrast = m_contrast;
    steps.saturation = m_saturation;
    steps.effect = m_effect;
    steps.marking = m_marking;
    return steps;
}

bool CClipCtrl::OnPicture(MediaFrameInfo* info, const AVFrame* frame, int* result) {
    if (m_windowMode || !m_pictureCb || !info || info->pixFmt != TARQUO_PIX_YUV420P) return false;
    // Any step that changes the picture, and the background sound or silence fed beside
    // pictures of a clip without sound, take the frame hook's way.
    if (ReadSteps().ChangePicture() || !OwnSoundGoesOn(info->ptsMs + m_seq.Offset())) return false;
    info->ptsMs += m_seq.Offset();
    m_picturesEndMs = std::max(m_picturesEndMs.load(), info->ptsMs + std::max(info->durationMs, 0));
    NoteSize(info->width, info->height);
    if (!m_pictureCb(info, frame, result, m_frameUser)) return false;
    if (*result == TARQUO_OK) m_curTime = info->ptsMs;
    return true;
}

// ---- pictures ---------------------------------------------------------------------------------

std::shared_ptr<CClipItem> CClipCtrl::CloneOf(const CClipItem* clip) {
    std::lock_guard g(m_cloneLock);
    if (!m_clone || !CClipItem::IsSame(m_clone.get(), clip)) {
        std::unique_ptr<CClipItem> made;
        CClipItem::Clone(clip, made);
        m_clone = std::move(made);
    }
    return m_clone;
}

int CClipCtrl::GetFirstFrame(CClipItem* clip, int timeMs, MediaFrameInfo* info, std::uint8_t** picture, int* len) {
    const std::shared_ptr<CClipItem> listed = ShareClip(clip);
    if (!listed) return TARQUO_ERR_NOT_FOUND;
    if (!info || !picture || !len) return TARQUO_ERR_PARAM;
    TellTest(TestEvent::QueryTakesClip, clip);
    for (;;) {
        // Chosen under the clip's lock, which the run takes to claim the clip's decoder: the run
        // cannot open the clip between the choice and the grab.
        std::unique_lock inUse(listed->QueryLock());
        std::shared_ptr<CClipItem> clone;
        if (IsPlayingClip(clip)) {
            inUse.unlock();
            // Kept for this query: a stop or another clip's query may let the player's go meanwhile.
            clone = CloneOf(clip);
            if (!clone) return TARQUO_ERR_PARAM;
            inUse = std::unique_lock(clone->QueryLock());
        }
        CClipItem* used = clone ? clone.get() : listed.get();
        IDecoder* dec = used->Decoder();
        if (!dec) return TARQUO_ERR_NOT_READY;
        dec->SetWithAudio(false);
        dec->SetFewPictures(true);
        dec->SetFrameHook(nullptr, nullptr);
        dec->SetEndCallBack(nullptr, nullptr);
        dec->SetRange(used->RangeStart(), used->RangeEnd());
        // The fifth picture from the start (past fade-ins), or the last one of a shorter file.
        const int rc =
            dec->GrabPicture(timeMs + std::max(used->RangeStart(), 0), timeMs == 0 ? 5 : 1, info, picture, len);
        // The playing clip's own decoder must get its hooks back; a clone needs none.
        dec->SetWithAudio(true);
        dec->SetFewPictures(false);
        if (rc == TARQUO_OK || clone || !dec->GrabCancelled()) return rc;
        // A run claims the clip: once it has, the clone serves this query.
        inUse.unlock();
        while (dec->GrabCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int CClipCtrl::CapPicture(MediaFrameInfo* info, std::uint8_t** picture, int* len, int timeMs) {
    if (timeMs < 0) {
        if (!m_windowMode) return TARQUO_ERR_NOT_READY;
        return m_seq.WithRenderer(
            [&](CRender* r) { return r ? r->CopyCurrentFrame(info, picture, len) : TARQUO_ERR_NOT_READY; });
    }
    int start = 0;
    const int index = FindClipAtTime(timeMs, &start, false);
    CClipItem* clip = index >= 0 ? ClipAt(index) : nullptr;
    if (!clip) return TARQUO_ERR_PARAM;
    return GetFirstFrame(clip, timeMs - start, info, picture, len);
}

bool CClipCtrl::HasSound(CClipItem* clip) const {
    if (!m_soundOn) return false;
    EngineGuard g(m_listLock);
    MediaFrameInfo ai{};
    auto usable = [&](const CClipItem* c) {
        return c && c->SoundOn() && c->Decoder() && c->Decoder()->GetAudioInfo(&ai) == TARQUO_OK;
    };
    bool known = false;
    for (const auto* list : {&m_main, &m_background})
        for (const auto& p : *list)
            if (p.get() == clip) known = true;
    if (known) {
        if (usable(clip)) return true;
    } else {
        for (const auto& p : m_main)
            if (usable(p.get())) return true;
    }
    return !m_background.empty();
}

int CClipCtrl::GetOutputVideoInfo(CClipItem* clip, bool firstClipSize, int* w, int* h, int* frameMs,
                                  bool* audioOnly) const {
    EngineGuard g(m_listLock);
    if (m_main.empty()) return TARQUO_ERR_NOT_READY;
    int rc = TARQUO_OK;
    int fw = 0, fh = 0, fms = 0;
    if (clip) {
        const int index = IndexOf(clip);
        if (index < 0) return TARQUO_ERR_NOT_FOUND;
        if (clip->IsAudioOnly()) {
            if (audioOnly) *audioOnly = true;
            return TARQUO_OK;
        }
        int fmt = 0;
        if ((rc = clip->GetVideoDescription(&fmt, &fw, &fh, &fms)) != TARQUO_OK) return rc;
    } else {
        bool first = true;
        for (const auto& p : m_main) {
            if (!p) return TARQUO_ERR_NO_OBJECT;
            int fmt = 0, cw = 0, ch = 0, cms = 0;
            rc = p->GetVideoDescription(&fmt, &cw, &ch, &cms);
            if (rc != TARQUO_OK) {
                if (m_main.size() == 1 && p->IsAudioOnly()) {
                    if (audioOnly) *audioOnly = true;
                    return TARQUO_OK;
                }
                return rc;
            }
            if (firstClipSize) {
                if (first) fw = cw, fh = ch;
            } else {
                fw = std::max(fw, cw);
                fh = std::max(fh, ch);
            }
            fms = std::max(fms, cms);
            first = false;
        }
    }
    if (fms <= 0) fms = 40;
    if (w) *w = fw;
    if (h) *h = fh;
    if (frameMs) *frameMs = fms;
    return TARQUO_OK;
}
