#include "FfmpegDecoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "EngineLog.h"

namespace {

constexpr int kIoBufferSize = 32768;
std::atomic<int> g_pictureDelayMs{0};
std::atomic<int> g_openDelayMs{0};
// A played file's pictures decode on as many codec threads as FFmpeg picks for the machine.
constexpr int kPictureThreads = 0;
constexpr char kMp3LongName[] = "MP2/3 (MPEG audio layer 2/3)";
constexpr char kAsfLongName[] = "ASF (Advanced / Active Streaming Format)";
// The largest picture the engine takes: a header that claims more is refused before anything
// of its size is allocated or decoded.
constexpr int kMaxPictureSide = 16384;
constexpr std::int64_t kMaxPicturePixels = 64 << 20;
// In frame output the sound goes no further ahead of the pictures than this.
constexpr int kSoundLeadMs = 500;
// The least jump of the stamps that is a break.
constexpr int kLeastBreakMs = 1000;

// Frame output (exports) decodes clip after clip beside an encoder that takes the machine's
// cores. Up to 1280 x 720 one codec thread keeps ahead of the encoder, and frame threads
// would only add their hand-offs; larger pictures need a second one or the encoder waits.
int FrameOutputPictureThreads(const AVCodecParameters* par) {
    return std::int64_t(par->width) * par->height <= 1280 * 720 ? 1 : 2;
}

// A sound whose stamps break off (they start past the pictures' end, or span more than its
// samples by more than the pictures last) makes the file's length from those stamps no clip's:
// its length is then the pictures' or the sound's own, the longer. 0 when the sound's stamps hold.
int LengthPastSoundBreak(const AVFormatContext* input, int videoIdx, int audioIdx) {
    const AVStream* v = input->streams[videoIdx];
    const AVStream* a = input->streams[audioIdx];
    const AVRational ms{1, 1000};
    if (v->duration == AV_NOPTS_VALUE || v->duration <= 0) return 0;
    const std::int64_t pictures = av_rescale_q(v->duration, v->time_base, ms);
    const std::int64_t pictureStart = v->start_time == AV_NOPTS_VALUE ? 0 : av_rescale_q(v->start_time, v->time_base, ms);
    const std::int64_t soundStart = a->start_time == AV_NOPTS_VALUE ? 0 : av_rescale_q(a->start_time, a->time_base, ms);
    const std::int64_t span = a->duration == AV_NOPTS_VALUE ? 0 : av_rescale_q(a->duration, a->time_base, ms);
    const AVCodecParameters* par = a->codecpar;
    const std::int64_t samples =
        a->nb_frames > 0 && par->frame_size > 0 && par->sample_rate > 0 ? a->nb_frames * par->frame_size * 1000 / par->sample_rate : 0;
    const std::int64_t limit = std::max<std::int64_t>(pictures, kLeastBreakMs);
    if (soundStart - pictureStart < limit && (samples <= 0 || span - samples < limit)) return 0;
    return static_cast<int>(std::clamp<std::int64_t>(std::max(pictures, samples), 0, INT_MAX));
}

}  // namespace

int MediaStreamRead(void* opaque, std::uint8_t* buf, int size) {
    auto* stream = static_cast<CMediaStream*>(opaque);
    if (!stream) return AVERROR(EINVAL);
    const int n = stream->Read(buf, size);
    if (n < 0) return AVERROR(EIO);
    return n == 0 ? AVERROR_EOF : n;
}

std::int64_t MediaStreamSeek(void* opaque, std::int64_t offset, int whence) {
    auto* stream = static_cast<CMediaStream*>(opaque);
    if (!stream) return -1;
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return stream->GetSize();
    std::int64_t pos;
    switch (whence) {
        case SEEK_CUR: pos = stream->Tell() + offset; break;
        case SEEK_END: pos = stream->GetSize() + offset; break;
        default: pos = offset; break;
    }
    // A failed seek must say so, or FFmpeg's idea of the position leaves the file's.
    if (!stream->Seek(pos)) return AVERROR(EIO);
    return pos;
}

namespace {

// The format the decoder will hand out: the container's word, unless the decoder FFmpeg picks
// for the codec only makes another (MPEG audio in MPEG-TS says float, decodes as 16-bit).
int DecodedSampleFormat(const AVCodecParameters* par) {
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec || !codec->sample_fmts || codec->sample_fmts[0] == AV_SAMPLE_FMT_NONE) return par->format;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == par->format) return par->format;
    return codec->sample_fmts[0];
}

bool IsAttachedPicture(const AVStream* st) { return (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

// ms per picture from the stream's rates; 40 when they give nothing usable.
int FrameDurationOf(const AVStream* st) {
    int ms = 0;
    const AVRational avg = st->avg_frame_rate;
    const AVRational base = st->r_frame_rate;
    if (avg.num > 0 && avg.den > 0 && avg.num / avg.den <= 100)
        ms = static_cast<int>(static_cast<std::int64_t>(avg.den) * 1000 / avg.num);
    else if (base.num > 0 && base.den > 0)
        ms = static_cast<int>(static_cast<std::int64_t>(base.den) * 1000 / base.num);
    return ms < 1 ? 40 : ms;
}

// A stamp in ms, within what a double holds exactly (a damaged one may say anything).
std::int64_t StampMs(double ms) {
    constexpr double kFar = 1e15;
    return static_cast<std::int64_t>(std::clamp(ms, -kFar, kFar));
}

// How long a clip is by its stamps: the decoded stream's length, else the file's.
int ClipLengthMs(const AVFormatContext* input, int streamIdx) {
    const AVStream* st = input->streams[streamIdx];
    std::int64_t ms = 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        ms = av_rescale_q(st->duration, st->time_base, AVRational{1, 1000});
    else if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        ms = input->duration / 1000;
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX));
}

}  // namespace

IDecoder* CreateFfmpegDecoder() { return new (std::nothrow) CFfmpegDecoder; }

void CFfmpegDecoder::SetPictureDelayForTests(int ms) { g_pictureDelayMs = ms; }

void CFfmpegDecoder::SetOpenDelayForTests(int ms) { g_openDelayMs = ms; }

CFfmpegDecoder::~CFfmpegDecoder() { Stop(); }

int CFfmpegDecoder::OpenInputFmtCxt(CMediaStream* stream, InputFormatPtr& input, AVIOContextPtr& io) {
    input.reset();
    io.reset();
    if (!stream) return TARQUO_ERR_NO_OBJECT;
    if (const int delay = g_openDelayMs; delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (stream->IsLocalFile()) stream->Seek(0);
    AVMemPtr<std::uint8_t> buffer(static_cast<std::uint8_t*>(av_malloc(kIoBufferSize)));
    if (!buffer) return TARQUO_ERR_NOMEM;
    AVIOContextPtr ioCtx(
        avio_alloc_context(buffer.get(), kIoBufferSize, 0, stream, MediaStreamRead, nullptr, MediaStreamSeek));
    if (!ioCtx) return TARQUO_ERR_NOMEM;
    buffer.release();  // the I/O context owns it now
    const AVInputFormat* fmt = nullptr;
    if (av_probe_input_buffer(ioCtx.get(), &fmt, "", nullptr, 0, 0) < 0 || !fmt) return TARQUO_ERR_MEDIA;
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return TARQUO_ERR_NOMEM;
    ctx->pb = ioCtx.get();
    if (avformat_open_input(&ctx, nullptr, fmt, nullptr) < 0) return TARQUO_ERR_MEDIA;  // ctx freed by FFmpeg
    InputFormatPtr in(ctx);
    // Stream information may decode a first picture: never one over the limit.
    std::vector<AVDictionary*> opts(ctx->nb_streams, nullptr);
    for (AVDictionary*& d : opts) av_dict_set_int(&d, "max_pixels", kMaxPicturePixels, 0);
    const int found = avformat_find_stream_info(ctx, opts.data());
    for (AVDictionary*& d : opts) av_dict_free(&d);
    if (found < 0) return TARQUO_ERR_MEDIA;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters* par = ctx->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO || par->codec_id == AV_CODEC_ID_NONE ||
            IsAttachedPicture(ctx->streams[i]))
            continue;
        // A picture whose size could not be read (its decoder refused it) or that is too large.
        if (par->width <= 0 || par->height <= 0 || par->width > kMaxPictureSide || par->height > kMaxPictureSide ||
            std::int64_t(par->width) * par->height > kMaxPicturePixels) {
            TQ_LOG(TARQUO_LOG_ERROR, "Picture size(%dx%d) not supported.", par->width, par->height);
            return TARQUO_ERR_MEDIA;
        }
    }
    input = std::move(in);
    io = std::move(ioCtx);
    return TARQUO_OK;
}

int ProbeFileMedia(CMediaStream* stream, MediaFileInfo* info, bool* needIndex) {
    if (!info) return TARQUO_ERR_NO_OBJECT;
    if (!stream || !stream->IsLocalFile()) return TARQUO_ERR_MEDIA;
    InputFormatPtr input;
    AVIOContextPtr io;
    const int rc = CFfmpegDecoder::OpenInputFmtCxt(stream, input, io);
    if (rc != TARQUO_OK) return rc;
    info->Clear();
    int videoIdx = -1, audioIdx = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* st = input->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_id == AV_CODEC_ID_NONE) continue;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            // A cover picture is not a picture of the clip.
            if (IsAttachedPicture(st)) continue;
            videoIdx = static_cast<int>(i);
            info->width = par->width;
            info->height = par->height;
            info->frameDurationMs = FrameDurationOf(st);
            if (static_cast<std::int64_t>(par->width) * par->height >= 1920000) info->frameDurationMs = 62;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            audioIdx = static_cast<int>(i);
            info->soundMark = TARQUO_SOUND_MARK;
            info->sampleFmt = DecodedSampleFormat(par);
            info->channels = par->ch_layout.nb_channels;
            info->sampleRate = par->sample_rate;
            info->bitsPerSample = 8 * av_get_bytes_per_sample(static_cast<AVSampleFormat>(info->sampleFmt));
            // MP3 is decoded as its first channel.
            if (par->codec_id == AV_CODEC_ID_MP3 && info->channels > 1) info->channels = 1;
        }
    }
    if (videoIdx < 0) {
        if (audioIdx < 0) return TARQUO_ERR_MEDIA;
        info->audioOnly = true;
    }
    const char* longName = input->iformat->long_name ? input->iformat->long_name : "";
    const int defIdx = av_find_default_stream_index(input.get());
    int keyIdx;
    if (defIdx >= 0 && defIdx == audioIdx && std::strcmp(longName, kMp3LongName) == 0) {
        info->audioOnly = true;
        keyIdx = audioIdx;
    } else {
        keyIdx = defIdx >= 0 ? defIdx : videoIdx;
    }
    bool need = false;
    info->caps |= MEDIA_CAP_SEEKABLE;
    const int fmtFlags = input->iformat->flags;
    if (input->duration <= 0 || (fmtFlags & (AVFMT_GENERIC_INDEX | AVFMT_TS_DISCONT))) need = true;
    // Streams whose packets FFmpeg must parse cannot be trusted to seek in this container.
    if (std::strcmp(longName, kAsfLongName) == 0 && input->nb_streams > 1 && keyIdx >= 0 &&
        av_stream_get_parser(input->streams[keyIdx]) != nullptr)
        need = true;
    if (need) {
        // An AVI without its index (a killed recording) counts its packets' times from where
        // reading began: after a jump into the file they would start again from 0. It is
        // read from its start instead.
        if ((fmtFlags & AVFMT_NO_BYTE_SEEK) || std::strcmp(input->iformat->name, "avi") == 0)
            info->caps &= ~MEDIA_CAP_SEEKABLE;
    } else {
        info->durationMs = static_cast<int>(input->duration / 1000);
        if (videoIdx >= 0 && audioIdx >= 0 && !info->audioOnly)
            if (const int len = LengthPastSoundBreak(input.get(), videoIdx, audioIdx); len > 0 && len < info->durationMs)
                info->durationMs = len;
        if (!info->audioOnly && info->frameDurationMs > 0) info->frameCount = info->durationMs / info->frameDurationMs;
    }
    if (!info->audioOnly) {
        info->caps |= MEDIA_CAP_VIDEO;
        info->pixFmt = TARQUO_PIX_YUV420P;
    }
    if (needIndex) *needIndex = need;
    return TARQUO_OK;
}

int CFfmpegDecoder::OpenDecoder(AVFormatContext* input, int streamIdx, AVCodecContextPtr& out, int flags2,
                                int threads) {
    const AVCodecParameters* par = input->streams[streamIdx]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        TQ_LOG(TARQUO_LOG_ERROR, "avcodec_find_decoder(%d) error.", static_cast<int>(par->codec_id));
        return TARQUO_ERR_MEDIA;
    }
    AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return TARQUO_ERR_NOMEM;
    ctx->flags2 |= flags2;
    ctx->thread_count = threads;
    ctx->max_pixels = kMaxPicturePixels;
    if (avcodec_parameters_to_context(ctx.get(), par) < 0 || avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        TQ_LOG(TARQUO_LOG_ERROR, "avcodec_open2(%d) error.", static_cast<int>(par->codec_id));
        return TARQUO_ERR_DECODE;
    }
    ctx->pkt_timebase = input->streams[streamIdx]->time_base;
    out = std::move(ctx);
    return TARQUO_OK;
}

int CFfmpegDecoder::PictureThreads(const AVFormatContext* input, int streamIdx) const {
    return UsesQueues() ? kPictureThreads : FrameOutputPictureThreads(input->streams[streamIdx]->codecpar);
}

void CFfmpegDecoder::FreeContexts() {
    m_sound.reset();
    m_main.reset();
    m_cvt.Release();
}

int CFfmpegDecoder::OpenStream() {
    if (!m_stream || !m_info) return TARQUO_ERR_NO_OBJECT;
    FreeContexts();
    std::unique_ptr<StreamCtx> main(new (std::nothrow) StreamCtx);
    if (!main) return TARQUO_ERR_NOMEM;
    main->stream = m_stream.get();
    main->main = true;
    // Sound beside pictures reads its own input, opened beside the pictures' one: on a busy
    // machine each opening takes a good part of a second. Without it the file plays silently.
    std::unique_ptr<StreamCtx> sound;
    bool soundOpened = false;
    std::jthread soundOpener;  // joined before `sound` goes, on every return
    if (GetWithAudio() && !m_info->audioOnly && m_info->soundMark == TARQUO_SOUND_MARK) {
        sound.reset(new (std::nothrow) StreamCtx);
        if (sound && m_stream->CloneMediaStream(sound->owned) == TARQUO_OK) {
            sound->stream = sound->owned.get();
            try {
                soundOpener = std::jthread([&s = *sound, &soundOpened] {
                    soundOpened = OpenInputFmtCxt(s.stream, s.input, s.io) == TARQUO_OK;
                });
            } catch (const std::system_error&) {
                soundOpened = OpenInputFmtCxt(sound->stream, sound->input, sound->io) == TARQUO_OK;
            }
        } else {
            sound.reset();
        }
    }
    int rc = OpenInputFmtCxt(main->stream, main->input, main->io);
    if (rc != TARQUO_OK) return rc;

    int videoIdx = -1, audioIdx = -1;
    for (unsigned i = 0; i < main->input->nb_streams; ++i) {
        const AVStream* st = main->input->streams[i];
        if (st->codecpar->codec_id == AV_CODEC_ID_NONE) continue;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !IsAttachedPicture(st) && !m_info->audioOnly)
            videoIdx = static_cast<int>(i);
        else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && GetWithAudio())
            audioIdx = static_cast<int>(i);
    }
    const int decodeIdx = m_info->audioOnly ? audioIdx : videoIdx;
    if (decodeIdx < 0) return TARQUO_ERR_NO_OBJECT;
    m_stampBreakMs = ClipLengthMs(main->input.get(), decodeIdx);

    AVCodecContextPtr dec;
    rc = OpenDecoder(main->input.get(), decodeIdx, dec, 0,
                     m_info->audioOnly || GetFewPictures() ? 1 : PictureThreads(main->input.get(), decodeIdx));
    if (rc != TARQUO_OK) return rc;
    main->frame.reset(av_frame_alloc());
    if (!main->frame) return TARQUO_ERR_NOMEM;
    if (m_info->audioOnly) {
        main->content = 1;
        main->audioIdx = audioIdx;
        main->audioDec = std::move(dec);
        m_main = std::move(main);
        return TARQUO_OK;
    }
    main->content = 0;
    main->videoIdx = videoIdx;
    main->videoDec = std::move(dec);
    if (main->videoDec->pix_fmt != AV_PIX_FMT_NONE) {
        rc = m_cvt.PrepareDecoded(main->videoDec->pix_fmt, main->videoDec->width, main->videoDec->height);
        if (rc != TARQUO_OK) return rc;
    }
    m_main = std::move(main);

    if (soundOpener.joinable()) soundOpener.join();
    if (sound && soundOpened && audioIdx >= 0 && static_cast<unsigned>(audioIdx) < sound->input->nb_streams &&
        OpenDecoder(sound->input.get(), audioIdx, sound->audioDec) == TARQUO_OK) {
        sound->frame.reset(av_frame_alloc());
        if (sound->frame) {
            sound->content = 1;
            sound->audioIdx = audioIdx;
            sound->videoIdx = videoIdx;  // its time counts from the pictures' start
            m_sound = std::move(sound);
        }
    }
    return TARQUO_OK;
}

int CFfmpegDecoder::StartDecoderThread() {
    if (!m_main) return TARQUO_ERR_NO_OBJECT;
    // Counted before either thread runs, so that whichever ends last knows it.
    m_running = m_sound ? 2 : 1;
    m_picturesPastEnd = m_soundPastEnd = false;
    m_soundDecoded = false;
    m_picturesAtMs = 0;
    m_picturesDone = false;
    if (m_sound) {
        try {
            m_soundThread = std::thread([this] { DoneDecoder(*m_sound); });
        } catch (const std::system_error& e) {
            TQ_LOG(TARQUO_LOG_INFO, "start ThreadDeocder error(%d).", e.code().value());
            m_running = 1;
        }
    }
    try {
        m_picThread = std::thread([this] { DoneDecoder(*m_main); });
    } catch (const std::system_error& e) {
        TQ_LOG(TARQUO_LOG_ERROR, "start ThreadDeocder error(%d).", e.code().value());
        m_stop = true;
        JoinThreads();
        m_running = 0;
        return TARQUO_ERR_THREAD;
    }
    return TARQUO_OK;
}

void CFfmpegDecoder::JoinThreads() {
    if (m_picThread.joinable()) m_picThread.join();
    if (m_soundThread.joinable()) m_soundThread.join();
}

int CFfmpegDecoder::ReopenCodec() {
    if (ContextsBusy()) return TARQUO_ERR_NOT_READY;
    for (StreamCtx* ctx : {m_main.get(), m_sound.get()}) {
        if (!ctx) continue;
        const bool sound = ctx->content == 1;
        AVCodecContextPtr& dec = sound ? ctx->audioDec : ctx->videoDec;
        dec.reset();
        const int idx = sound ? ctx->audioIdx : ctx->videoIdx;
        const int rc = OpenDecoder(ctx->input.get(), idx, dec, 0,
                                   sound || GetFewPictures() ? 1 : PictureThreads(ctx->input.get(), idx));
        if (rc != TARQUO_OK) return rc;
    }
    return TARQUO_OK;
}

int CFfmpegDecoder::Seek(int ms) {
    if (ContextsBusy()) return TARQUO_ERR_NOT_READY;
    m_startMs = ms;
    SeekTo(ms, *m_main);
    return TARQUO_OK;
}

void CFfmpegDecoder::SeekTo(int startMs, StreamCtx& ctx) {
    ctx.frameNo = 0;
    ctx.numberFromTime = false;
    ctx.prevPicDurMs = ctx.prevSoundDurMs = 0;
    ctx.picShiftMs = ctx.soundShiftMs = 0;
    const std::int64_t origin = ctx.input->start_time == AV_NOPTS_VALUE ? 0 : ctx.input->start_time;
    // A freshly opened input is at its start already; one that has been read goes back.
    auto rewind = [&] {
        if (!ctx.atStart) av_seek_frame(ctx.input.get(), -1, origin, AVSEEK_FLAG_BACKWARD);
    };
    if (startMs < 0 || !(m_info->caps & MEDIA_CAP_SEEKABLE)) {
        // Reading starts at the beginning; what lies before the start is still not delivered.
        rewind();
        ctx.picTimeMs = ctx.soundTimeMs = 0;
        m_skipUntilMs = std::max(startMs, 0);
        return;
    }
    ctx.picTimeMs = startMs;
    std::int64_t pos = 0;
    int entryMs = 0, entryFrame = 0;
    if (FindIndexEntry(startMs, &pos, &entryMs, &entryFrame)) {
        av_seek_frame(ctx.input.get(), -1, pos, AVSEEK_FLAG_BYTE);
        ctx.picTimeMs = entryMs;
        ctx.frameNo = entryFrame;
    } else {
        const int s = startMs / 1000;
        const int sec = s >= 2 ? s - 1 : 0;
        ctx.picTimeMs = sec * 1000;
        if (sec != 0) {
            // Backward from the start itself: the key frame at or before it, never after. A
            // second earlier would only decode pictures that are dropped (a timeline of short
            // clips seeks once per clip).
            av_seek_frame(ctx.input.get(), -1, origin + static_cast<std::int64_t>(startMs) * 1000,
                          AVSEEK_FLAG_BACKWARD);
        } else {
            rewind();
        }
        if (m_info->frameDurationMs > 0) ctx.frameNo = startMs / m_info->frameDurationMs;
        // Reading resumes somewhere before the start: count from the first picture's own time.
        ctx.numberFromTime = true;
    }
    m_skipUntilMs = startMs;
    ctx.soundTimeMs = ctx.picTimeMs;
}

void CFfmpegDecoder::HandlePicture(StreamCtx& ctx, AVFrame* frame, double tick, std::int64_t startOffset) {
    // Planar 4:2:0 already at the delivered size and in the engine's matrix goes from the
    // decoder's planes into the queue in one copy; anything else is converted first. The frame
    // hook (exports) also takes BT.709 pictures as they are: an HD export writes them in BT.709
    // again, and its player changes the matrix only for the steps that need BT.601.
    const bool bt709 = frame->colorspace == AVCOL_SPC_BT709;
    const bool direct = frame->format == AV_PIX_FMT_YUV420P && frame->width == (frame->width + 2) / 4 * 4 &&
                        frame->height == (frame->height + 2) / 4 * 4 && (!bt709 || !UsesQueues());
    std::int64_t t = frame->best_effort_timestamp;
    if (t == AV_NOPTS_VALUE) t = frame->pts;
    if (t == AV_NOPTS_VALUE) t = frame->pkt_dts;
    const int time = (t == AV_NOPTS_VALUE || t < startOffset)
                         ? ctx.picTimeMs + ctx.prevPicDurMs
                         : StampTime(StampMs((t - startOffset) * tick), ctx.picTimeMs + ctx.prevPicDurMs,
                                     ctx.picShiftMs);
    const int dur = frame->pkt_duration > 0 ? static_cast<int>(frame->pkt_duration * tick) : m_info->frameDurationMs;
    ctx.picTimeMs = time;
    ctx.prevPicDurMs = dur;
    if (ctx.main) NotePictures(time, false);
    if (ctx.numberFromTime && t != AV_NOPTS_VALUE && m_info->frameDurationMs > 0) {
        ctx.frameNo = time / m_info->frameDurationMs;
        ctx.numberFromTime = false;
    }
    // Before the start, or behind a player that has moved on: nobody will see it, so it is
    // neither converted nor queued.
    const int wanted = PicturesWantedFrom();
    if (time >= m_skipUntilMs && !(UsesQueues() && wanted != kAllPicturesWanted && time < wanted)) {
        uint8_t* pic = nullptr;
        int size = 0, w = frame->width, h = frame->height;
        if (!direct) {
            const int rc = m_cvt.ConvertDecoded(frame, &pic, &size, &w, &h);
            if (rc != TARQUO_OK) {
                m_error = rc;
                m_stop = true;
                return;
            }
        }
        // A held source still answers a stop, as a stalled network source answers its interrupt;
        // a delay lifted meanwhile ends the wait.
        for (const auto from = std::chrono::steady_clock::now();
             std::chrono::steady_clock::now() - from < std::chrono::milliseconds(g_pictureDelayMs.load()) && !m_stop &&
             !IsStopping() && !GrabGivenUp();)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int pushed =
            direct ? PushVideoPlanes(frame->data, frame->linesize, w, h, time, dur, ctx.frameNo, bt709, frame)
                   : PushVideoFrame(pic, size, w, h, time, dur, ctx.frameNo, true);
        m_error = pushed;
        if (pushed != TARQUO_OK) RequestStop();
    }
    ++ctx.frameNo;
}

void CFfmpegDecoder::HandleSound(StreamCtx& ctx, AVFrame* frame, double tick, std::int64_t startOffset,
                                 bool isMp3) {
    const int samples = frame->nb_samples;
    const int rate = frame->sample_rate;
    const auto fmt = static_cast<AVSampleFormat>(frame->format);
    const int bps = av_get_bytes_per_sample(fmt);
    int channels = frame->ch_layout.nb_channels;
    if (samples <= 0 || rate <= 0 || bps <= 0 || channels <= 0) return;
    const bool planar = av_sample_fmt_is_planar(fmt) != 0;
    const std::uint8_t* data = frame->extended_data[0];
    int bytes;
    if (isMp3 && channels > 1) {
        // MP3 plays its first channel.
        bytes = samples * bps;
        if (!planar) {
            ctx.scratch.resize(static_cast<std::size_t>(bytes));
            for (int i = 0; i < samples; ++i)
                std::memcpy(ctx.scratch.data() + i * bps, data + i * bps * channels, static_cast<std::size_t>(bps));
            data = ctx.scratch.data();
        }
        channels = 1;
    } else if (planar && channels > 1) {
        const int plane = samples * bps;
        bytes = plane * channels;
        ctx.scratch.resize(static_cast<std::size_t>(bytes));
        for (int c = 0; c < channels; ++c)
            std::memcpy(ctx.scratch.data() + c * plane, frame->extended_data[c], static_cast<std::size_t>(plane));
        data = ctx.scratch.data();
    } else {
        bytes = samples * bps * channels;
    }
    // The resampler must read the sound as the decoder hands it out.
    if (!AdaptAudioInput(fmt, channels, rate)) return;
    const int dur = static_cast<int>(static_cast<std::int64_t>(samples) * 1000 / rate);
    std::int64_t t = frame->best_effort_timestamp;
    if (t == AV_NOPTS_VALUE) t = frame->pts;
    // Sound before the pictures' start lies before the clip's time.
    if (t != AV_NOPTS_VALUE && t < startOffset) return;
    ctx.soundTimeMs += ctx.prevSoundDurMs;
    if (t != AV_NOPTS_VALUE)
        ctx.soundTimeMs = std::max(
            ctx.soundTimeMs, StampTime(StampMs((t - startOffset) * tick), ctx.soundTimeMs, ctx.soundShiftMs));
    ctx.prevSoundDurMs = dur;
    // A block across the start gives its samples from there on.
    if (ctx.soundTimeMs + dur <= m_skipUntilMs) return;
    WaitForPictures(ctx.soundTimeMs);
    PushAudioFrame(data, bytes, ctx.soundTimeMs, nullptr, m_skipUntilMs);
}

int CFfmpegDecoder::StampTime(std::int64_t stampMs, int expectedMs, std::int64_t& shiftMs) const {
    const std::int64_t t = stampMs - shiftMs;
    // A clip shorter than a second is taken as one: its own blocks may be longer than it.
    if (m_stampBreakMs <= 0 || std::llabs(t - expectedMs) < std::max(m_stampBreakMs, kLeastBreakMs))
        return static_cast<int>(std::clamp<std::int64_t>(t, INT_MIN, INT_MAX));
    TQ_LOG(TARQUO_LOG_INFO, "Time stamp break at %d ms: %lld ms.", expectedMs, static_cast<long long>(t));
    shiftMs = stampMs - expectedMs;
    return expectedMs;
}

void CFfmpegDecoder::WaitForPictures(int soundMs) {
    // Only where the two threads hand their frames on as they come; queues pace a player.
    if (UsesQueues() || !m_sound) return;
    std::unique_lock g(m_picturesLock);
    // Woken by each picture; a stop is seen at the next look.
    while (!m_picturesDone && soundMs > m_picturesAtMs + kSoundLeadMs && !m_stop && !IsStopping())
        m_picturesCv.wait_for(g, std::chrono::milliseconds(20));
}

void CFfmpegDecoder::NotePictures(int atMs, bool done) {
    {
        std::lock_guard g(m_picturesLock);
        m_picturesAtMs = atMs;
        if (done) m_picturesDone = true;
    }
    m_picturesCv.notify_all();
}

void CFfmpegDecoder::RangeEndReached(bool sound) {
    // The sound has a thread of its own: pictures that reach the range's end first must not cut
    // the sound that still belongs to it. Each thread ends at its own stream's end of the range.
    if (!m_sound) {
        IDecoder::RangeEndReached(sound);
        return;
    }
    (sound ? m_soundPastEnd : m_picturesPastEnd) = true;
    if (m_soundPastEnd && m_picturesPastEnd) RequestStop();
}

bool CFfmpegDecoder::DecodeHere(int* rc) {
    *rc = OpenStream();
    if (*rc == TARQUO_OK) {
        m_stop = false;
        m_picturesPastEnd = m_soundPastEnd = false;
        DecodeInput(*m_main);
    }
    FreeContexts();
    return true;
}

void CFfmpegDecoder::DoneDecoder(StreamCtx& ctx) {
    DecodeInput(ctx);
    if (ctx.main) NotePictures(m_picturesAtMs, true);
    // A sound decoded to its end (not past a range's end, not stopped) is queued whole.
    if (ctx.content == 1 && !m_soundPastEnd) PushSoundRest();
    if (&ctx == m_sound.get()) m_soundDecoded = true;
    const bool last = --m_running == 0;
    // A player drains the sound that is left as it plays, so the pictures end its run; an
    // export must have every sound block before it hears of the end, so the last thread tells.
    if (UsesQueues() ? ctx.main : last) TellEnd();
}

void CFfmpegDecoder::DecodeInput(StreamCtx& ctx) {
    const int idx = ctx.content == 1 ? ctx.audioIdx : ctx.videoIdx;
    AVCodecContext* dec = ctx.content == 1 ? ctx.audioDec.get() : ctx.videoDec.get();
    if (idx < 0 || !dec) {
        m_error = TARQUO_ERR_NO_OBJECT;
    } else {
        const AVStream* st = ctx.input->streams[idx];
        const double tick = av_q2d(st->time_base) * 1000.0;
        std::int64_t startOffset = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
        // A clip's time is its pictures': sound beside them counts from their start, so that a
        // voice whose first packet comes late stays on its pictures (and a range start cuts
        // both at the same place).
        if (ctx.content == 1 && ctx.videoIdx >= 0 && static_cast<unsigned>(ctx.videoIdx) < ctx.input->nb_streams &&
            !m_info->audioOnly) {
            const AVStream* pic = ctx.input->streams[ctx.videoIdx];
            if (pic->start_time != AV_NOPTS_VALUE)
                startOffset = av_rescale_q(pic->start_time, pic->time_base, st->time_base);
        }
        const bool isMp3 = st->codecpar->codec_id == AV_CODEC_ID_MP3;
        SeekTo(m_startMs, ctx);
        ctx.atStart = false;
        TQ_LOG(TARQUO_LOG_DEBUG, "Run pos:%d, seek time:%d", m_startMs.load(), m_skipUntilMs.load());
        bool keyWait = m_startMs > 0 && ctx.content != 1;
        AVPacketPtr pkt(av_packet_alloc());
        const std::atomic<bool>& pastEnd = ctx.content == 1 ? m_soundPastEnd : m_picturesPastEnd;
        const auto going = [&] { return !m_stop && !pastEnd && !GrabGivenUp(); };
        auto receiveAll = [&] {
            while (going() && avcodec_receive_frame(dec, ctx.frame.get()) == 0) {
                if (ctx.content == 1)
                    HandleSound(ctx, ctx.frame.get(), tick, startOffset, isMp3);
                else
                    HandlePicture(ctx, ctx.frame.get(), tick, startOffset);
                av_frame_unref(ctx.frame.get());
            }
        };
        while (pkt && going()) {
            if (av_read_frame(ctx.input.get(), pkt.get()) < 0) break;
            if (pkt->stream_index == idx) {
                if (keyWait && !(pkt->flags & AV_PKT_FLAG_KEY)) {
                    av_packet_unref(pkt.get());
                    continue;
                }
                keyWait = false;
                // A player running late shows none of the pictures behind it: until the
                // decoding has caught up, the pictures no other one needs are not decoded.
                if (ctx.content != 1 && UsesQueues()) {
                    const int wanted = PicturesWantedFrom();
                    dec->skip_frame = wanted != kAllPicturesWanted && ctx.picTimeMs < wanted ? AVDISCARD_NONREF
                                                                                              : AVDISCARD_DEFAULT;
                }
                // A packet that fails to decode is dropped.
                if (avcodec_send_packet(dec, pkt.get()) >= 0) receiveAll();
            }
            av_packet_unref(pkt.get());
        }
        // Drain the decoder: the pictures it still holds back belong to the clip too.
        if (going() && avcodec_send_packet(dec, nullptr) >= 0) receiveAll();
    }
}
