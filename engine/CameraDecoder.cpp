/*
 * Reads a camera, real or simulated, on a thread of its own and pushes its pictures converted to
 * planar 4:2:0. OpenStream opens the input, picks the video stream and sets up codec, frame and
 * converter; StartDecoderThread then launches Run, which reads packets, holds back those of a
 * simulated camera until they are due, decodes them and passes each picture to HandlePicture. The
 * contexts belong to that thread while it runs, so they may be replaced or freed only when it is
 * not using them. The probe shares OpenInputFmtCxt but keeps the camera open only while it reads
 * the stream's description.
 */
#include "CameraDecoder.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "EngineLog.h"
#include "FfmpegDecoder.h"
#include "platform/Camera.h"

namespace {

// Lets a unique_ptr own a dictionary: av_dict_free wants the address of the pointer, here that of
// the parameter.
struct DictFree {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

// "640x480" gives 640 and 480; an empty text, a missing part or a zero side gives false, and the
// camera is then opened without a size.
bool ParseSize(const std::string& size, int& w, int& h) {
    return std::sscanf(size.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0;
}

// The device inputs ("video4linux2", "lavfi"). Their library pulls some sixty others (every
// filter's, SDL, speech...) into the process: it is loaded when a camera first opens rather than
// at every start, and stays loaded, as the inputs it registers live in it.
bool RegisterInputDevices() {
    // The static makes the load happen once even when two threads open cameras together. A failure
    // is remembered too, so it is not tried again in this process.
    static const bool registered = [] {
        // The major version comes from the headers compiled against, so a library of another major
        // version is not picked up.
        const char* name = "libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR);
        void* library = dlopen(name, RTLD_NOW | RTLD_GLOBAL);
        auto* registerAll = library ? reinterpret_cast<void (*)()>(dlsym(library, "avdevice_register_all")) : nullptr;
        if (!registerAll) {
            TQ_LOG(TARQUO_LOG_ERROR, "%s: %s", name, dlerror());
            return false;
        }
        registerAll();
        return true;
    }();
    return registered;
}

}  // namespace

IDecoder* CreateCameraDecoder() { return new (std::nothrow) CCameraDecoder; }

// Stopped here, while this class's overrides and members still exist: a base destructor no longer
// reaches them, and destroying a thread that is still joinable ends the process.
CCameraDecoder::~CCameraDecoder() { Stop(); }

int CCameraDecoder::OpenInputFmtCxt(CMediaStream* stream, InputFormatPtr& input) {
    input.reset();
    if (!stream) return TARQUO_ERR_NO_OBJECT;
    std::string text = stream->GetText();
    if (text.rfind("video=", 0) == 0) text.erase(0, 6);
    std::string name, size;
    platform::SplitCameraText(text, name, size);
    platform::CameraDevice dev;
    if (!platform::FindCamera(name, dev)) {
        TQ_LOG(TARQUO_LOG_ERROR, "Camera(%s) not found.", name.c_str());
        return TARQUO_ERR_CAMERA_OPEN;
    }
    // Must come before the lookup below, which finds only registered inputs.
    if (!RegisterInputDevices()) return TARQUO_ERR_CAMERA_OPEN;
    const AVInputFormat* fmt = av_find_input_format(dev.Simulated() ? "lavfi" : "video4linux2");
    if (!fmt) return TARQUO_ERR_CAMERA_OPEN;

    // A simulated camera takes the requested size by scaling its graph's output.
    std::string url = dev.path;
    int w = 0, h = 0;
    const bool hasSize = ParseSize(size, w, h);
    if (dev.Simulated()) url = hasSize ? dev.graph + ",scale=" + std::to_string(w) + ":" + std::to_string(h) : dev.graph;

    // A real device is read without blocking, so that a camera that stalls cannot hold up a stop.
    const int ctxFlags = dev.Simulated() ? 0 : AVFMT_FLAG_NONBLOCK;
    TQ_LOG(TARQUO_LOG_INFO, "avformat_open_input 1 in");
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return TARQUO_ERR_NOMEM;
    ctx->flags |= ctxFlags;
    AVDictionary* opts = nullptr;
    if (hasSize && !dev.Simulated()) av_dict_set(&opts, "video_size", size.c_str(), 0);
    std::unique_ptr<AVDictionary, DictFree> optsOwner(opts);
    // FFmpeg frees the dictionary passed in and leaves one with the options it did not use, so
    // ownership is given up for the call and taken back after it.
    AVDictionary* optsArg = optsOwner.release();
    int rc = avformat_open_input(&ctx, url.c_str(), fmt, &optsArg);
    optsOwner.reset(optsArg);
    if (rc < 0) {
        TQ_LOG(TARQUO_LOG_INFO, "avformat_open_inpu 1 out");
        if (!hasSize || dev.Simulated()) return TARQUO_ERR_CAMERA_OPEN;
        // The device refused the size: take it at its own.
        TQ_LOG(TARQUO_LOG_INFO, "avformat_open_input 2 in");
        // A failed open has freed the context, so the second try needs a new one with the flags
        // set again.
        ctx = avformat_alloc_context();
        if (!ctx) return TARQUO_ERR_NOMEM;
        ctx->flags |= ctxFlags;
        if (avformat_open_input(&ctx, url.c_str(), fmt, nullptr) < 0) return TARQUO_ERR_CAMERA_OPEN;
    }
    TQ_LOG(TARQUO_LOG_INFO, "avformat_open_input out");
    // Owned from here on, so a failure below closes the camera; the caller's pointer is set only
    // on success.
    InputFormatPtr in(ctx);
    if (avformat_find_stream_info(ctx, nullptr) < 0) return TARQUO_ERR_CAMERA_OPEN;
    input = std::move(in);
    return TARQUO_OK;
}

int ProbeCameraMedia(CMediaStream* stream, MediaFileInfo* info, bool* needIndex) {
    if (!info) return TARQUO_ERR_NO_OBJECT;
    if (!stream || stream->GetKind() != MEDIA_KIND_CAMERA) return TARQUO_ERR_MEDIA;
    InputFormatPtr input;
    const int rc = CCameraDecoder::OpenInputFmtCxt(stream, input);
    if (rc != TARQUO_OK) return rc;
    info->Clear();
    bool hasVideo = false;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* st = input->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;  // cameras deliver no sound
        hasVideo = true;
        info->pixFmt = TARQUO_PIX_YUV420P;
        info->width = st->codecpar->width;
        info->height = st->codecpar->height;
        const AVRational avg = st->avg_frame_rate, base = st->r_frame_rate;
        const int fps = avg.num > 0 && avg.den > 0 ? avg.num / avg.den : 0;
        const int baseFps = base.num > 0 && base.den > 0 ? base.num / base.den : 0;
        // Whole frames per second, then whole milliseconds: 30000/1001 becomes 29 and 1000 / 29 =
        // 34 ms. An average outside 1 to 100 gives way to the base rate, and 40 ms stands in when
        // that is below 1 or so high that the division gives 0.
        int ms = fps >= 1 && fps <= 100 ? 1000 / fps : baseFps >= 1 ? 1000 / baseFps : 40;
        info->frameDurationMs = ms < 1 ? 40 : ms;
    }
    if (!hasVideo) return TARQUO_ERR_MEDIA;
    info->caps = 0;
    if (needIndex) *needIndex = false;
    return TARQUO_OK;
}

void CCameraDecoder::FreeContexts() {
    m_videoDec.reset();
    m_input.reset();
    m_frame.reset();
    m_cvt.Release();
    m_videoIdx = -1;
}

int CCameraDecoder::OpenCodec() {
    m_videoDec.reset();
    const int rc = CFfmpegDecoder::OpenDecoder(m_input.get(), m_videoIdx, m_videoDec, AV_CODEC_FLAG2_FAST);
    // Out of memory keeps its own code; other failures are reported as the camera not opening.
    return rc == TARQUO_OK || rc == TARQUO_ERR_NOMEM ? rc : TARQUO_ERR_CAMERA_OPEN;
}

int CCameraDecoder::OpenStream() {
    if (!m_stream || !m_info) return TARQUO_ERR_NO_OBJECT;
    FreeContexts();
    int rc = OpenInputFmtCxt(m_stream.get(), m_input);
    if (rc != TARQUO_OK) return rc;
    // No break: with several video streams the last one is used, the same one whose size the probe
    // leaves in the description.
    for (unsigned i = 0; i < m_input->nb_streams; ++i)
        if (m_input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) m_videoIdx = static_cast<int>(i);
    if (m_videoIdx < 0) return TARQUO_ERR_NO_OBJECT;
    m_paced = std::strcmp(m_input->iformat->name, "lavfi") == 0;
    rc = OpenCodec();
    if (rc != TARQUO_OK) return rc;
    m_frame.reset(av_frame_alloc());
    if (!m_frame) return TARQUO_ERR_NOMEM;
    m_loggedW = m_loggedH = 0;
    // When the codec does not know its pixel format yet, the converter is left to be set up by the
    // first picture.
    if (m_videoDec->pix_fmt != AV_PIX_FMT_NONE) {
        NoteSize(m_videoDec->width, m_videoDec->height);
        return m_cvt.PrepareDecoded(m_videoDec->pix_fmt, m_videoDec->width, m_videoDec->height);
    }
    return TARQUO_OK;
}

int CCameraDecoder::StartDecoderThread() {
    if (!m_input) return TARQUO_ERR_NO_OBJECT;
    // Set before the thread exists, as Run counts it down at its end and may get there before this
    // function returns.
    m_running = 1;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        TQ_LOG(TARQUO_LOG_ERROR, "start ThreadDeocder error(%d).", e.code().value());
        m_stop = true;
        m_running = 0;
        return TARQUO_ERR_THREAD;
    }
    return TARQUO_OK;
}

int CCameraDecoder::ReopenCodec() {
    // The decoder thread may be using the codec that OpenCodec would replace.
    if (ContextsBusy()) return TARQUO_ERR_NOT_READY;
    return OpenCodec();
}

void CCameraDecoder::JoinThreads() {
    if (m_thread.joinable()) m_thread.join();
}

void CCameraDecoder::NoteSize(int width, int height) {
    if (width == m_loggedW && height == m_loggedH) return;
    m_loggedW = width;
    m_loggedH = height;
    TQ_LOG(TARQUO_LOG_DEBUG, "Size:%dx%d", width, height);
}

void CCameraDecoder::HandlePicture(AVFrame* frame) {
    // A camera may change its picture size while it runs; the converter follows it.
    NoteSize(frame->width, frame->height);
    uint8_t* pic = nullptr;
    int size = 0, w = 0, h = 0;
    const int rc = m_cvt.ConvertDecoded(frame, &pic, &size, &w, &h);
    if (rc != TARQUO_OK) {
        m_error = rc;
        m_stop = true;
        return;
    }
    // Time and duration are 0 for a live picture; only the frame number tells one from the next.
    const int pushed = PushVideoFrame(pic, size, w, h, 0, 0, m_frameNo, true);
    m_error = pushed;
    if (pushed != TARQUO_OK) RequestStop();
    ++m_frameNo;
}

// With a time base of 1/25 and a first stamp of 0, stamp 5 is due 200 ms after the anchor. Reached
// at 230 ms it goes at once, and stamp 6 is still due at 240; reached at 500 ms it is more than
// 250 late and becomes the new anchor.
bool CCameraDecoder::WaitUntilDue(const AVPacket& pkt) {
    using Clock = std::chrono::steady_clock;
    const AVStream* st = m_input->streams[m_videoIdx];
    const std::int64_t pts = pkt.pts != AV_NOPTS_VALUE ? pkt.pts : pkt.dts;
    // Without a usable stamp or time base there is nothing to wait for.
    if (pts == AV_NOPTS_VALUE || st->time_base.num <= 0 || st->time_base.den <= 0) return !m_stop;
    // Deadlines count from an anchor: a late picture goes at once and the next ones keep their
    // places, so the rate holds on a busy machine. After a long stall (a consumer that took
    // nothing) the count starts again rather than rushing the pictures it missed.
    const auto dueAt = [&] {
        return m_paceStart + std::chrono::microseconds(av_rescale_q(pts - m_paceFirstPts, st->time_base,
                                                                    AVRational{1, 1000000}));
    };
    // The test for no anchor comes first, as dueAt counts from m_paceFirstPts.
    if (m_paceFirstPts == AV_NOPTS_VALUE || Clock::now() - dueAt() > std::chrono::milliseconds(250)) {
        m_paceFirstPts = pts;
        m_paceStart = Clock::now();
    }
    const auto due = dueAt();
    // Short slices, so that a stop is seen soon.
    while (!m_stop) {
        const auto now = Clock::now();
        if (now >= due) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, std::chrono::milliseconds(10)));
    }
    return false;
}

void CCameraDecoder::Run() {
    AVPacketPtr pkt(av_packet_alloc());
    // Each run sets its own anchor, with its first stamped packet.
    m_paceFirstPts = AV_NOPTS_VALUE;
    while (pkt && !m_stop) {
        const int rc = av_read_frame(m_input.get(), pkt.get());
        // A non-blocking device with no picture ready; the short sleep keeps the loop from
        // spinning and lets it see a stop.
        if (rc == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // A failed read means the device is gone (or a simulated one ran out).
        if (rc < 0) break;
        if (m_paced && pkt->stream_index == m_videoIdx && !WaitUntilDue(*pkt)) {
            av_packet_unref(pkt.get());
            break;
        }
        if (pkt->stream_index == m_videoIdx && avcodec_send_packet(m_videoDec.get(), pkt.get()) >= 0) {
            // One packet may yield no picture or several, so the codec is emptied before the next
            // is sent. A packet it refuses is skipped and reading goes on.
            while (!m_stop && avcodec_receive_frame(m_videoDec.get(), m_frame.get()) == 0) {
                HandlePicture(m_frame.get());
                av_frame_unref(m_frame.get());
            }
        }
        av_packet_unref(pkt.get());
    }
    // Counted down before the end is told, so that this thread no longer counts as running by
    // then.
    --m_running;
    TellEnd();
}
