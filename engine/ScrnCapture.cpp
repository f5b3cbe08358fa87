#include "ScrnCapture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <system_error>

#include <sys/stat.h>

#include "EngineLog.h"
#include "EngineUtil.h"
#include "CvtVideoFmt.h"
#include "MediaEncode.h"
#include "PixelFormat.h"
#include "SoundIn.h"
#include "platform/Pages.h"
#include "platform/ScreenGrabber.h"

namespace {

constexpr int kHighlightDiameter = 20;
constexpr int kHighlightAlpha = 0x50;
// Pictures waiting for the encoder: up to this much memory, at least two, at most a second.
constexpr std::size_t kQueueBytes = 32u << 20;
// The longest a picture waits for the encoder while a newer one waits behind it. An encoder
// slower than the frame rate (a busy machine) would otherwise keep the queue full, a second of
// pictures and more behind the screen: what a killed recording loses. Its pictures are
// thinned out instead.
constexpr int64_t kMaxQueueWaitUs = 300000;
// How long Stop waits for the sound that belongs with the last picture: on a busy machine
// the sound thread may be that far behind.
constexpr int kSoundTailWaitMs = 2000;
// How often the capture looks whether its output file is still there.
constexpr int64_t kFileCheckUs = 500000;

std::atomic<int> g_readDelayMs{0};

// When a picture slot of the recording begins, in whole milliseconds.
int32_t SlotMs(int64_t slot, double intervalUs) { return int32_t((std::llround(double(slot) * intervalUs) + 500) / 1000); }

int64_t NowUs() { return EngineMicroClock(); }

struct Bgr {
    uint8_t b, g, r;
};

Bgr BgrOf(TarquoColorRef c) { return Bgr{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}; }

// One canvas pixel as 8-bit B, G, R, for 32-bit BGRx, 24-bit BGR and 16-bit RGB555 canvases.
struct CanvasPixel {
    uint8_t* p;
    int bpp;
    Bgr Get() const {
        if (bpp >= 3) return Bgr{p[0], p[1], p[2]};
        const unsigned v = unsigned(p[0]) | unsigned(p[1]) << 8;
        const auto five = [](unsigned x) { return uint8_t((x << 3) | (x >> 2)); };
        return Bgr{five(v & 31), five((v >> 5) & 31), five((v >> 10) & 31)};
    }
    void Set(Bgr c) const {
        if (bpp >= 3) {
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            return;
        }
        const unsigned v = unsigned(c.b >> 3) | unsigned(c.g >> 3) << 5 | unsigned(c.r >> 3) << 10;
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
};

struct ScreenFormat {
    int pixFmt = -1;  // the canvas's engine format; -1: a screen the recorder does not take
    ScreenPixels pixels = ScreenPixels::AsTheyAre;
};

// From what the screen's pixels hold (bits per pixel and the root visual's colour masks), not
// from their size alone: depth 15 and 16 both take 16 bits, depth 24 and 30 both take 32.
ScreenFormat ChooseScreenFormat(const platform::ScreenGrabber& g) {
    if (!g.LeastSignificantByteFirst()) return {};
    const uint32_t r = g.RedMask(), gr = g.GreenMask(), b = g.BlueMask();
    const auto masks = [&](uint32_t red, uint32_t green, uint32_t blue) { return r == red && gr == green && b == blue; };
    switch (g.BitsPerPixel()) {
        case 32:
            if (masks(0xFF0000, 0xFF00, 0xFF)) return {TARQUO_PIX_BGRA, ScreenPixels::AsTheyAre};
            if (masks(0x3FF00000, 0xFFC00, 0x3FF)) return {TARQUO_PIX_BGRA, ScreenPixels::X2Rgb10};
            break;
        case 24:
            if (masks(0xFF0000, 0xFF00, 0xFF)) return {TARQUO_PIX_RGB24, ScreenPixels::AsTheyAre};
            break;
        case 16:
            if (masks(0x7C00, 0x3E0, 0x1F)) return {TARQUO_PIX_RGB555, ScreenPixels::AsTheyAre};
            if (masks(0xF800, 0x7E0, 0x1F)) return {TARQUO_PIX_RGB555, ScreenPixels::Rgb565};
            break;
        default: break;
    }
    return {};
}

}  // namespace

CScrnCapture::CScrnCapture() {
    int w = 0, h = 0;
    platform::GetDesktopSize(&w, &h);
    VideoFileParam& p = m_next.param;
    p.x = 0;
    p.y = 0;
    p.width = w;
    p.height = h;
    p.frameRate = 20;
    p.outWidth = RoundTo16(w);
    p.outHeight = RoundTo16(h);
    m_param = p;
}

CScrnCapture::~CScrnCapture() { Stop(); }

void CScrnCapture::SetReadDelayForTests(int ms) { g_readDelayMs = ms; }

int CScrnCapture::SetOutputFile(const char* path) {
    std::lock_guard g(m_nextLock);
    if (!path) {
        m_next.path.clear();
        TQ_LOG(TARQUO_LOG_ERROR, "SetOutputFile is  NULL .");
        return TARQUO_FAIL;
    }
    m_next.path = path;
    return TARQUO_OK;
}

int CScrnCapture::SetScrnParam(const VideoFileParam* p) {
    if (!p) return TARQUO_ERR_PARAM;
    // Checked before anything changes, so a refused record leaves the old one whole.
    if (p->frameRate < 1 || p->frameRate > 60) {
        TQ_LOG(TARQUO_LOG_ERROR, "Capture frame rate(%d) not range(0, 100].", p->frameRate);
        return TARQUO_ERR_PARAM;
    }
    std::lock_guard g(m_nextLock);
    VideoFileParam n = m_next.param;
    n.showCursor = p->showCursor;
    n.cursorColor = p->cursorColor;
    n.leftClickColor = p->leftClickColor;
    n.rightClickColor = p->rightClickColor;
    n.recordAudio = p->recordAudio;
    n.micDevice = p->micDevice;
    n.x = p->x;
    n.y = p->y;
    n.width = p->width;
    n.height = p->height;
    n.outWidth = p->outWidth ? p->outWidth : p->width;
    n.outHeight = p->outHeight ? p->outHeight : p->height;
    n.frameRate = p->frameRate;
    if (n.width <= 0 || n.height <= 0) {
        int w = 0, h = 0;
        platform::GetDesktopSize(&w, &h);
        n.x = n.y = 0;
        n.width = n.outWidth = w;
        n.height = n.outHeight = h;
    } else {
        TQ_LOG(TARQUO_LOG_DEBUG, "Scrn size(%dx%d).", n.width, n.height);
        n.width = n.width / 4 * 4;
        n.height = n.height / 4 * 4;
    }
    n.outWidth = RoundTo16(n.outWidth);
    n.outHeight = RoundTo16(n.outHeight);
    n.bitRateHint = p->bitRateHint;
    n.micVolume = p->micVolume;
    m_next.param = n;
    return TARQUO_OK;
}

void CScrnCapture::SetDataCallBack(DataCallBack fn, void* user, TarquoInstance handle) {
    std::lock_guard g(m_cbLock);
    m_dataFn = fn;
    m_dataUser = user;
    m_handle = handle;
}

void CScrnCapture::SetSoundGapCallBack(SoundGapCallBack fn, void* user, TarquoInstance handle) {
    std::lock_guard g(m_cbLock);
    m_gapFn = fn;
    m_gapUser = user;
    m_handle = handle;
}

void CScrnCapture::SetPlayEndCallBack(PlayEndCallBack fn, void* user, void* extra, TarquoInstance handle) {
    std::lock_guard g(m_cbLock);
    m_endFn = fn;
    m_endUser = user;
    m_endExtra = extra;
    m_handle = handle;
}

int CScrnCapture::PrepareCapture() {
    m_grabber.reset(new (std::nothrow) platform::ScreenGrabber);
    if (!m_grabber) return TARQUO_ERR_NOMEM;
    // A busy X server may reset a connection during its handshake: one more try.
    if (!m_grabber->Open()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!m_grabber->Open()) {
            TQ_LOG(TARQUO_LOG_ERROR, "Create screen dc error(%d).", errno);
            return TARQUO_ERR_SCREEN;
        }
    }
    const ScreenFormat format = ChooseScreenFormat(*m_grabber);
    if (format.pixFmt < 0) {
        TQ_LOG(TARQUO_LOG_ERROR, "GetDeviceCaps BITSPIXEL(%d) not support.", m_grabber->Depth());
        return TARQUO_ERR_SCREEN;
    }
    const int pixFmt = format.pixFmt;
    m_screenPixels = format.pixels;
    if (m_param.outWidth <= 0 || m_param.outHeight <= 0) {
        TQ_LOG(TARQUO_LOG_ERROR, "Create screen mem bmp error(%d).", EINVAL);
        return TARQUO_ERR_SCREEN;
    }
    m_bytesPerPixel = m_grabber->BitsPerPixel() / 8;
    m_pixFmt = pixFmt;
    const int cw = m_param.outWidth, ch = m_param.outHeight;
    m_cvt.reset(new (std::nothrow) CCvtVideoFmt);
    if (!m_cvt) return TARQUO_ERR_NOMEM;
    if (const int err = m_cvt->Prepare(pixFmt, TARQUO_PIX_YUV420P, cw, ch, cw, ch)) return err;
    const std::size_t bytes = std::size_t(PictureBytes(TARQUO_PIX_YUV420P, cw, ch));
    const std::size_t count = std::clamp<std::size_t>(kQueueBytes / bytes, 2, std::size_t(m_param.frameRate));
    try {
        m_bitsSize = std::size_t(cw) * std::size_t(ch) * std::size_t(m_bytesPerPixel);
        // With room after it, the converter reads the canvas where it is instead of copying it.
        m_bits = std::make_unique_for_overwrite<uint8_t[]>(m_bitsSize + CCvtVideoFmt::kSourceSlack);
        m_pictures.resize(count);
        // Padded: the converter's vector code may write a little past a plane's end.
        m_pictureBytes = bytes + AV_INPUT_BUFFER_PADDING_SIZE;
        for (Picture& p : m_pictures) p.bits = std::make_unique_for_overwrite<uint8_t[]>(m_pictureBytes);
        m_free.clear();
        for (std::size_t i = 0; i < count; ++i) m_free.push_back(int(i));
        m_ready.clear();
    } catch (const std::bad_alloc&) {
        return TARQUO_ERR_NOMEM;
    }
    return TARQUO_OK;
}

void CScrnCapture::FreeCapture() {
    m_grabber.reset();
    m_cvt.reset();
    m_bits.reset();
    m_bitsSize = 0;
    m_pictures.clear();
    m_pictures.shrink_to_fit();
    m_free.clear();
    m_ready.clear();
}

int CScrnCapture::Run() {
    Stop();
    {
        std::lock_guard g(m_nextLock);
        m_outputType = m_next.outputType;
        m_param = m_next.param;
        m_path = m_next.path;
    }
    m_paused = false;
    m_startTime = -1;
    m_error = 0;
    {
        std::lock_guard g(m_gapLock);
        m_gapFromUs = -1;
        m_gapTold = false;
    }
    m_fileDev = m_fileIno = 0;
    const int rc = [&]() -> int {
        int err = PrepareCapture();
        if (err) return err;
        // The canvas goes straight into the file's colour matrix.
        m_cvt->SetColorMatrix(ColorMatrixFor(m_param.outWidth, m_param.outHeight));

        m_soundReady = false;
        m_pictureReady = false;
        // Buttons are read from the pointer once per frame while the cursor is drawn.
        m_leftDown = false;
        m_rightDown = false;
        m_totalPaused = 0;
        m_pauseStart = 0;
        {
            std::lock_guard g(m_pauseLock);
            m_pauses.clear();
        }
        m_skipped = 0;
        m_lateUs = 0;
        m_videoEndUs = -1;
        m_setUp = false;
        m_stop = false;
        m_encodeStop = false;
        // The capture starts first: it takes the first picture while the file and the
        // microphone open (on a busy machine each of the three takes seconds).
        try {
            m_thread = std::thread(&CScrnCapture::DoneCapture, this);
        } catch (const std::system_error& e) {
            TQ_LOG(TARQUO_LOG_ERROR, "start ThreadCapture error(%d).", e.code().value());
            return TARQUO_ERR_THREAD;
        }

        m_encoder.reset(new (std::nothrow) CMediaEncode);
        if (!m_encoder) return TARQUO_ERR_NOMEM;
        m_encoder->SetRecoverable(true);
        err = m_encoder->StartEncode(m_outputType, m_param.outWidth, m_param.outHeight, m_param.frameRate,
                                     m_path.c_str(), m_param.bitRateHint, m_param.recordAudio);
        if (err) return err;
        m_encoder->SetCounterTimeStamps(true);
        struct stat st {};
        if (::stat(m_path.c_str(), &st) == 0) {
            m_fileDev = st.st_dev;
            m_fileIno = st.st_ino;
        }
        m_encoder->SetPictureMatrix(m_encoder->FileMatrix());
        m_encoder->SetPacketCallBack(&CScrnCapture::OnEncodedPacket, this);
        // The first picture goes into the file while the microphone opens.
        try {
            m_encodeThread = std::thread(&CScrnCapture::EncodeQueued, this);
        } catch (const std::system_error& e) {
            TQ_LOG(TARQUO_LOG_ERROR, "start ThreadCapture error(%d).", e.code().value());
            return TARQUO_ERR_THREAD;
        }

        int fmt = -1, channels = 0, rate = 0, frameSize = 0;
        if (m_param.recordAudio && m_encoder->GetAudioFormat(&fmt, &channels, &rate, &frameSize)) {
            m_sound.reset(new (std::nothrow) CSoundIn);
            if (!m_sound) return TARQUO_ERR_NOMEM;
            m_sound->SetOutputFormat(fmt, channels, rate, frameSize);
            m_sound->SetEffect(m_effect);
            m_sound->SetFrameCallBack(&CScrnCapture::OnSoundFrame, this);
            m_sound->SetGapCallBack(&CScrnCapture::OnSoundGap, this);
            // Only sound captured from the common start on, so that it starts with the picture.
            m_sound->SetWaitForOrigin(true);
            const int micFmt =
                av_get_bytes_per_sample(static_cast<AVSampleFormat>(fmt)) == 1 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
            if (m_sound->StartMic(m_param.micDevice, channels, rate, micFmt, m_param.micVolume) != TARQUO_OK) {
                int devChannels = 0, devRate = 0, devFmt = 0;
                if (!CSoundIn::GetWaveFmt(m_param.micDevice, &devChannels, &devRate, &devFmt))
                    return TARQUO_ERR_WAVE_START;
                err = m_sound->StartMic(m_param.micDevice, devChannels, devRate, devFmt, m_param.micVolume);
                if (err) return err;
            }
            // Set once the microphone delivers.
        } else {
            // No sound, or a container without a sound codec: nothing will ever mark the
            // sound ready, so the picture alone opens the gate.
            m_soundReady = true;
        }

        // From here the capture may open the gate and look at the sound.
        {
            std::lock_guard g(m_waitLock);
            m_setUp = true;
        }
        m_wake.notify_all();
        return TARQUO_OK;
    }();
    if (rc != TARQUO_OK) Stop();
    return rc;
}

int CScrnCapture::Pause(bool pause) {
    if (pause) {
        const int64_t now = NowUs();
        {
            std::lock_guard g(m_pauseLock);
            if (m_pauseStart == 0) m_pauses.emplace_back(now, std::numeric_limits<int64_t>::max());
        }
        m_pauseStart = now;
        m_paused = true;
    } else {
        // The paused time is counted before the flag clears, so no frame sees one without the other.
        const int64_t start = m_pauseStart.exchange(0);
        if (start > 0) {
            const int64_t now = NowUs();
            m_totalPaused += int32_t((now - start) / 1000);
            std::lock_guard g(m_pauseLock);
            if (!m_pauses.empty()) m_pauses.back().second = now;
        }
        {
            std::lock_guard g(m_waitLock);
            m_paused = false;
        }
        m_wake.notify_all();
        std::lock_guard g(m_gapLock);
        if (m_gapFromUs >= 0 && !m_gapTold) {
            m_gapTold = true;
            TellGap(FileMs(m_gapFromUs), -1);
        }
    }
    return m_error;
}

int CScrnCapture::Stop() {
    m_leftDown = false;
    m_rightDown = false;
    // The recording ends at the end of the picture slot this call falls in. The sound is
    // told at once: while the encoder drains its queue the microphone goes on, and what it
    // hears after the end does not belong in the file.
    m_finalSlot = -1;
    const int64_t start = m_startTime;
    if (start != -1 && !m_paused && !m_stop && m_param.frameRate > 0) {
        const double intervalUs = 1e6 / m_param.frameRate;
        const int64_t pausedUs = int64_t(m_totalPaused) * 1000;
        const int64_t slot = std::max<int64_t>(0, int64_t(double(NowUs() - start - pausedUs) / intervalUs));
        m_finalSlot = slot;
        if (m_sound) m_sound->SetEnd(start + pausedUs + std::llround(double(slot + 1) * intervalUs));
    }
    {
        std::lock_guard g(m_waitLock);
        m_stop = true;
    }
    m_wake.notify_all();
    // The capture thread may still hand sound its origin: it goes first, then the pictures
    // it queued, then the sound up to the end of the last picture.
    if (m_thread.joinable()) m_thread.join();
    StopEncodeThread();
    if (m_sound) {
        const int64_t end = m_videoEndUs;
        if (end >= 0 && !m_paused && m_sound->Flowing()) m_sound->FinishAt(end, kSoundTailWaitMs);
        m_sound->StopMic();
        m_sound.reset();
    }
    FreeCapture();
    int rc = m_error.exchange(0);
    if (m_encoder) {
        const int64_t dropped = m_skipped + m_encoder->DroppedFrames();
        if (dropped > 0) TQ_LOG(TARQUO_LOG_WARNING, "Record dropped %lld frames.", static_cast<long long>(dropped));
        // Beside the sound's own correction of its times in the log: how late the screen was read.
        if (m_lateUs > 0)
            TQ_LOG(TARQUO_LOG_DEBUG, "Record read the screen up to %lld ms after its picture's time.",
                   static_cast<long long>(m_lateUs / 1000));
        const int end = m_encoder->StopEncode();
        if (rc == TARQUO_OK) rc = end;
        m_encoder.reset();
    }
    return rc;
}

void CScrnCapture::StopEncodeThread() {
    {
        std::lock_guard g(m_queueLock);
        m_encodeStop = true;
    }
    m_queued.notify_all();
    if (m_encodeThread.joinable()) m_encodeThread.join();
}

void CScrnCapture::KeepError(int err) {
    // A write into a file whose folder was taken away (a removed stick) fails as any other.
    if ((err == TARQUO_ERR_DISK_FULL || err == TARQUO_ERR_WRITE) && OutputGone()) err = TARQUO_ERR_OPEN_FILE;
    int none = 0;
    // Said at once: the owner hears of it from its play-end callback, the next Pause and Stop.
    // Nothing more is written: what the file holds up to here is what Stop keeps.
    if (!m_error.compare_exchange_strong(none, err)) return;
    TQ_LOG(TARQUO_LOG_ERROR, "Record write error(%d).", err);
    PlayEndCallBack fn;
    void* user;
    void* extra;
    TarquoInstance handle;
    {
        std::lock_guard g(m_cbLock);
        fn = m_endFn;
        user = m_endUser;
        extra = m_endExtra;
        handle = m_handle;
    }
    if (fn) fn(handle, err, user, extra);
}

bool CScrnCapture::OutputGone() const {
    if (m_fileIno == 0) return false;
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    return uint64_t(st.st_dev) != m_fileDev || uint64_t(st.st_ino) != m_fileIno;
}

void CScrnCapture::WaitFor(int64_t us) {
    std::unique_lock g(m_waitLock);
    const bool wasPaused = m_paused;
    m_wake.wait_for(g, std::chrono::microseconds(us), [&] { return m_stop.load() || m_paused.load() != wasPaused; });
}

void CScrnCapture::OpenGate() {
    int64_t unset = -1;
    const int64_t now = NowUs();
    if (m_startTime.compare_exchange_strong(unset, now) && m_sound) m_sound->SetTimeOrigin(now);
}

bool CScrnCapture::CanWrite(bool video) {
    if (m_startTime != -1) return true;
    (video ? m_pictureReady : m_soundReady) = true;
    if (!(video ? m_soundReady : m_pictureReady)) return false;
    // Both sides flow: this moment is their common origin; the frame that saw it is dropped.
    OpenGate();
    return false;
}

void CScrnCapture::DoneCapture() {
    // Pictures are due at fixed times of the recording (paused time left out); a late
    // picture is taken at once and the ones whose time has passed are skipped, so the
    // schedule never drifts.
    const double intervalUs = 1e6 / m_param.frameRate;
    // The first picture is taken at once, while Run still opens the file and the microphone
    // and before the sound flows: it stands for the first slot. On a busy machine reading,
    // converting and encoding a large screen take seconds each, and a recording that began
    // them only then had no picture for as long. It is taken beside this thread, which
    // meanwhile opens the gate as soon as the sound flows: the sound does not wait for it.
    bool firstTaken = true;
    std::thread first;
    try {
        first = std::thread([&] { firstTaken = QueuePicture(0, intervalUs); });
    } catch (const std::system_error&) {
        firstTaken = QueuePicture(0, intervalUs);
    }
    // While it waits for the X server, the pages of the canvas and of the pictures are made
    // here, each buffer in one call (the contents are left alone): made one by one as the
    // first pictures touch them, they cost those pictures seconds on a busy machine. The
    // first picture's buffer (the last one) goes first.
    platform::PrefaultPages(m_bits.get(), m_bitsSize);
    for (std::size_t i = m_pictures.size(); i-- > 0 && !m_stop;)
        platform::PrefaultPages(m_pictures[i].bits.get(), m_pictureBytes);
    // The pictures after it are read into the same canvas.
    const auto firstDone = [&] {
        if (first.joinable()) first.join();
        return firstTaken;
    };
    DoneCaptureAfterFirst(intervalUs, firstDone);
    firstDone();
}

void CScrnCapture::DoneCaptureAfterFirst(double intervalUs, const std::function<bool()>& firstDone) {
    int64_t slot = 1;
    {
        // The rest waits for the sound and the file's checks to be set up.
        std::unique_lock g(m_waitLock);
        m_wake.wait(g, [&] { return m_stop.load() || m_setUp.load(); });
    }
    bool gateSeen = false;
    int64_t nextFileCheckUs = NowUs() + kFileCheckUs;

    while (!m_stop && m_error == TARQUO_OK) {
        // Writes into a removed file succeed and are lost: its absence is a failure too.
        if (const int64_t now = NowUs(); now >= nextFileCheckUs) {
            nextFileCheckUs = now + kFileCheckUs;
            if (OutputGone()) {
                KeepError(TARQUO_ERR_OPEN_FILE);
                break;
            }
        }
        while (m_startTime == -1 && !m_stop) {
            m_pictureReady = true;
            if (!m_soundReady && m_sound && m_sound->Flowing()) m_soundReady = true;
            if (m_soundReady) OpenGate();
            WaitFor(5000);
        }
        if (!gateSeen && m_startTime != -1) {
            gateSeen = true;
            if (!firstDone()) return;
            // The first picture, queued before the gate, lasts the first slot of the recording.
            const int64_t end = m_startTime + std::llround(intervalUs);
            int64_t unset = -1;
            m_videoEndUs.compare_exchange_strong(unset, end);
        }
        while (m_paused && !m_stop) WaitFor(1000000);
        if (m_stop) break;

        const int64_t recordedUs = NowUs() - m_startTime - int64_t(m_totalPaused) * 1000;
        const int64_t dueUs = std::llround(double(slot) * intervalUs);
        if (recordedUs < dueUs) {
            WaitFor(dueUs - recordedUs);
            continue;
        }
        const auto current = int64_t(double(recordedUs) / intervalUs);
        if (current > slot) {
            m_skipped += current - slot;
            slot = current;
        }
        const int64_t last = m_finalSlot;
        if (last >= 0 && slot > last) break;  // past the end Stop has set
        if (!QueuePicture(slot++, intervalUs)) break;
    }

    // The picture of the moment of Stop may be missing: a capture running late has not yet
    // taken it, or the encoder's queue was full. It is taken now, so that the pictures reach
    // the end the sound was given.
    const int64_t last = m_finalSlot;
    if (!firstDone() || last < 0 || m_error != TARQUO_OK) return;
    const int64_t endUs = m_startTime + int64_t(m_totalPaused) * 1000 + std::llround(double(last + 1) * intervalUs);
    if (m_videoEndUs >= endUs) return;
    if (last >= slot) m_skipped += last - slot;
    {
        std::lock_guard g(m_queueLock);
        if (m_free.empty() && !m_ready.empty()) {
            // No room for one more: the newest waiting picture stands for the last slot.
            m_pictures[std::size_t(m_ready.back())].ptsMs = SlotMs(last, intervalUs);
            m_videoEndUs = endUs;
            ++m_skipped;
            return;
        }
    }
    QueuePicture(last, intervalUs);
}

bool CScrnCapture::QueuePicture(int64_t slot, double intervalUs) {
    const int cw = m_param.outWidth, ch = m_param.outHeight;
    const int stride = cw * m_bytesPerPixel;
    // The capture sits centred on the canvas (cropped when larger); the visible part:
    const int dx = (cw - m_param.width) / 2, dy = (ch - m_param.height) / 2;
    const int sx = std::max(0, -dx), sy = std::max(0, -dy);
    const int tx = std::max(0, dx), ty = std::max(0, dy);
    const int vw = std::min(m_param.width - sx, cw - tx), vh = std::min(m_param.height - sy, ch - ty);
    const bool covers = tx == 0 && ty == 0 && vw == cw && vh == ch;

    int index = -1;
    {
        std::lock_guard g(m_queueLock);
        if (!m_free.empty()) {
            index = m_free.back();
            m_free.pop_back();
        }
    }
    if (index < 0) {
        ++m_skipped;  // the encoder is a queue's length behind
        return true;
    }
    Picture& picture = m_pictures[std::size_t(index)];

    // Screen areas off the capture or off the screen stay black.
    if (!covers || m_param.x < 0 || m_param.y < 0 || m_param.x + m_param.width > m_grabber->Width() ||
        m_param.y + m_param.height > m_grabber->Height())
        std::fill(m_bits.get(), m_bits.get() + m_bitsSize, uint8_t(0));
    if (vw > 0 && vh > 0) {
        // Rows go in bottom-up: start at the canvas row of the top visible line, step back.
        uint8_t* top = m_bits.get() + std::ptrdiff_t(ch - 1 - ty) * stride + std::ptrdiff_t(tx) * m_bytesPerPixel;
        if (const int delay = g_readDelayMs; delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const bool grabbed = m_grabber->Grab(m_param.x + sx, m_param.y + sy, vw, vh, top, -stride);
        if (const int64_t start = m_startTime; start != -1) {
            const int64_t readUs = NowUs() - start - int64_t(m_totalPaused) * 1000;
            m_lateUs = std::max<int64_t>(m_lateUs, readUs - std::llround(double(slot) * intervalUs));
        }
        if (!grabbed) {
            TQ_LOG(TARQUO_LOG_ERROR, "StretchBlt error(%d) of scrn.", EIO);
            KeepError(TARQUO_ERR_SCREEN);
            std::lock_guard g(m_queueLock);
            m_free.push_back(index);
            return false;
        }
        if (m_screenPixels == ScreenPixels::Rgb565) {
            // The engine's 16-bit pixels are RGB555.
            for (int r = 0; r < vh; ++r) {
                auto* p = reinterpret_cast<uint16_t*>(top - std::ptrdiff_t(r) * stride);
                for (int c = 0; c < vw; ++c) p[c] = uint16_t(((p[c] >> 1) & 0x7FE0) | (p[c] & 0x1F));
            }
        } else if (m_screenPixels == ScreenPixels::X2Rgb10) {
            // Ten bits a colour: the top eight of each, as B, G, R, x.
            for (int r = 0; r < vh; ++r) {
                auto* p = reinterpret_cast<uint32_t*>(top - std::ptrdiff_t(r) * stride);
                for (int c = 0; c < vw; ++c) {
                    const uint32_t v = p[c];
                    p[c] = (v >> 2 & 0xFF) | (v >> 12 & 0xFF) << 8 | (v >> 22 & 0xFF) << 16;
                }
            }
        }
    }
    if (m_param.showCursor) DrawCursor();
    // Converted here, at a third of the canvas's size (for 32-bit pixels), so that the
    // queue holds more pictures in less memory. The canvas is bottom-up, and the queued
    // picture has the engine's plane order (V before U) that the encoder takes as it is.
    m_cvt->FillSource(m_bits.get());
    m_cvt->FillDestination(picture.bits.get());
    CCvtVideoFmt::FlipPicture(m_cvt->SourcePicture(), ToAvPixelFormat(m_pixFmt), ch);
    CCvtVideoFmt::SwapChroma(m_cvt->DestPicture());
    m_cvt->ScaleInPlace();

    picture.ptsMs = SlotMs(slot, intervalUs);
    picture.takenUs = NowUs();
    // One slot, the length each picture has in the file: an MP4 takes a picture's length from
    // the next one's stamp, an AVI gives every picture one frame period, so neither can hold
    // another figure (such as the time since the previous picture).
    picture.durationMs = int(std::lround(intervalUs / 1000));
    // Before the gate (the first picture) the end is set when it opens.
    if (const int64_t start = m_startTime; start != -1)
        m_videoEndUs = start + int64_t(m_totalPaused) * 1000 + std::llround(double(slot + 1) * intervalUs);
    {
        std::lock_guard g(m_queueLock);
        m_ready.push_back(index);
    }
    m_queued.notify_one();
    return true;
}

void CScrnCapture::EncodeQueued() {
    // The first picture is never left out: the file's picture times count from it, as its
    // sound's count from the gate.
    bool first = true;
    for (;;) {
        int index;
        {
            std::unique_lock g(m_queueLock);
            m_queued.wait(g, [&] { return !m_ready.empty() || m_encodeStop; });
            // Stop lets the queue empty first: its pictures belong in the file.
            if (m_ready.empty()) return;
            // Pictures that waited too long give way to the newer ones behind them; the newest
            // is always encoded.
            while (!first && m_ready.size() > 1 &&
                   NowUs() - m_pictures[std::size_t(m_ready.front())].takenUs > kMaxQueueWaitUs) {
                m_free.push_back(m_ready.front());
                m_ready.pop_front();
                ++m_skipped;
            }
            index = m_ready.front();
            m_ready.pop_front();
            first = false;
        }
        const Picture& picture = m_pictures[std::size_t(index)];
        if (m_error == TARQUO_OK) {
            const MediaFrameInfo frame{TARQUO_PIX_YUV420P,    picture.ptsMs,      picture.durationMs, 0,
                                       m_param.outWidth, m_param.outHeight, 0};
            const int err = m_encoder->WriteFrame(&frame, picture.bits.get(), int(m_pictureBytes), false, false);
            if (err) KeepError(err);
        }
        std::lock_guard g(m_queueLock);
        m_free.push_back(index);
    }
}

void CScrnCapture::DrawCursor() {
    bool left = false, right = false;
    if (m_grabber->GetButtons(&left, &right)) {
        m_leftDown = left;
        m_rightDown = right;
    }
    const platform::CursorImage* cur = m_grabber->GetCursor();
    if (!cur) return;
    const int cw = m_param.outWidth, ch = m_param.outHeight;
    // Placed where the unscaled, centred picture shows the pointer.
    const int x = cur->x - cur->xhot - m_param.x + (cw - m_param.width) / 2;
    const int y = cur->y - cur->yhot - m_param.y + (ch - m_param.height) / 2;
    const int bpp = m_bytesPerPixel;
    const auto pixel = [&](int px, int py) {
        return CanvasPixel{m_bits.get() + std::ptrdiff_t(ch - 1 - py) * cw * bpp + std::ptrdiff_t(px) * bpp, bpp};
    };

    const TarquoColorRef colour = m_rightDown  ? m_param.rightClickColor
                                  : m_leftDown ? m_param.leftClickColor
                                               : m_param.cursorColor;
    if (colour != TARQUO_NO_COLOR) {
        // A disc of 20 pixels around the image's top-left corner, blended at 80/255.
        const Bgr c = BgrOf(colour);
        const int r = kHighlightDiameter / 2;
        for (int py = std::max(y - r, 0); py < std::min(y + r, ch); ++py) {
            for (int px = std::max(x - r, 0); px < std::min(x + r, cw); ++px) {
                const double ddx = px + 0.5 - x, ddy = py + 0.5 - y;
                if (ddx * ddx + ddy * ddy > double(r) * r) continue;
                const CanvasPixel p = pixel(px, py);
                const Bgr d = p.Get();
                const auto mix = [](int s, int d) { return uint8_t((s * kHighlightAlpha + d * (255 - kHighlightAlpha)) / 255); };
                p.Set(Bgr{mix(c.b, d.b), mix(c.g, d.g), mix(c.r, d.r)});
            }
        }
    }
    // The cursor image itself: premultiplied ARGB over the canvas.
    for (int iy = 0; iy < cur->height; ++iy) {
        const int py = y + iy;
        if (py < 0 || py >= ch) continue;
        for (int ix = 0; ix < cur->width; ++ix) {
            const int px = x + ix;
            if (px < 0 || px >= cw) continue;
            const uint32_t s = cur->argb[std::size_t(iy) * std::size_t(cur->width) + std::size_t(ix)];
            const unsigned a = s >> 24;
            if (a == 0) continue;
            const CanvasPixel p = pixel(px, py);
            const Bgr d = p.Get();
            const auto over = [a](unsigned s, unsigned d) { return uint8_t(std::min(255u, s + d * (255 - a) / 255)); };
            p.Set(Bgr{over(s & 0xFF, d.b), over((s >> 8) & 0xFF, d.g), over((s >> 16) & 0xFF, d.r)});
        }
    }
}

void CScrnCapture::OnSoundFrame(MediaFrameInfo* info, const uint8_t* data, int len, void* user) {
    auto* self = static_cast<CScrnCapture*>(user);
    if (self->m_error != TARQUO_OK) return;  // the file has stopped taking data
    const int64_t origin = self->m_startTime;
    if (origin != -1) {
        // The block's time counts from the common start, pauses included.
        const int64_t at = origin + int64_t(info->ptsMs) * 1000;
        int64_t pausedUs = 0;
        std::lock_guard g(self->m_pauseLock);
        for (const auto& [start, end] : self->m_pauses) {
            if (at >= end)
                pausedUs += end - start;
            else if (at >= start)
                return;  // captured while paused
        }
        info->ptsMs -= int32_t(pausedUs / 1000);
    }
    if (self->CanWrite(false) && self->m_encoder) {
        const int err = self->m_encoder->WriteFrame(info, data, len, false, false);
        if (err) self->KeepError(err);
    }
}

int CScrnCapture::FileMs(int64_t us) {
    const int64_t start = m_startTime;
    if (start == -1 || us < start) return 0;
    int64_t pausedUs = 0;
    std::lock_guard g(m_pauseLock);
    for (const auto& [from, to] : m_pauses) {
        if (us >= to)
            pausedUs += to - from;
        else if (us >= from)
            pausedUs += us - from;  // within a pause: where the file goes on
    }
    return int((us - start - pausedUs) / 1000);
}

void CScrnCapture::OnSoundGap(int64_t fromUs, int64_t toUs, void* user) {
    auto* self = static_cast<CScrnCapture*>(user);
    std::lock_guard g(self->m_gapLock);
    if (toUs < 0) {
        // Sound lost while paused is missing from the file only once the recording goes on:
        // it is told at the resume, if it has not come back by then.
        const int64_t pausedAt = self->m_pauseStart;
        const bool paused = self->m_paused && pausedAt > 0;
        self->m_gapFromUs = paused ? std::max(fromUs, pausedAt) : fromUs;
        self->m_gapTold = !paused;
        if (!paused) self->TellGap(self->FileMs(self->m_gapFromUs), -1);
        return;
    }
    const int64_t from = self->m_gapFromUs >= 0 ? self->m_gapFromUs : fromUs;
    const bool told = self->m_gapTold;
    self->m_gapFromUs = -1;
    self->m_gapTold = false;
    const int fromMs = self->FileMs(from);
    const int toMs = self->FileMs(toUs);
    // A stretch wholly within a pause is no gap of the file; one that was told is closed.
    if (told || toMs > fromMs) self->TellGap(fromMs, std::max(toMs, fromMs));
}

void CScrnCapture::TellGap(int fromMs, int toMs) {
    if (toMs < 0)
        TQ_LOG(TARQUO_LOG_ERROR, "Record sound missing from %d ms.", fromMs);
    else
        TQ_LOG(TARQUO_LOG_INFO, "Record sound back at %d ms (missing from %d ms).", toMs, fromMs);
    SoundGapCallBack fn;
    void* cbUser;
    TarquoInstance handle;
    {
        std::lock_guard g(m_cbLock);
        fn = m_gapFn;
        cbUser = m_gapUser;
        handle = m_handle;
    }
    if (fn) fn(handle, fromMs, toMs, cbUser);
}

void CScrnCapture::OnEncodedPacket(const uint8_t* data, int size, void* user) {
    auto* self = static_cast<CScrnCapture*>(user);
    if (self->m_paused) return;
    DataCallBack fn;
    void* cbUser;
    TarquoInstance handle;
    {
        std::lock_guard g(self->m_cbLock);
        fn = self->m_dataFn;
        cbUser = self->m_dataUser;
        handle = self->m_handle;
    }
    if (fn && self->CanWrite(true)) fn(handle, data, size, cbUser);
}
