#pragma once
// FFmpeg's C headers and one owning pointer per free shape, shared by every engine class.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

struct AVFrameFree { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct AVPacketFree { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct AVCodecContextFree { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
struct SwsContextFree { void operator()(SwsContext* s) const { sws_freeContext(s); } };
struct SwrContextFree { void operator()(SwrContext* s) const { swr_free(&s); } };
// An opened input (avformat_open_input).
struct InputFormatClose { void operator()(AVFormatContext* f) const { avformat_close_input(&f); } };
// An output context: its I/O is closed first, when it was opened by us.
struct OutputFormatFree {
    void operator()(AVFormatContext* f) const {
        if (f && f->oformat && !(f->oformat->flags & AVFMT_NOFILE)) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct AVIOContextFree {
    void operator()(AVIOContext* io) const {
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct AVBufferFree { void operator()(void* p) const { av_free(p); } };

using AVFramePtr = std::unique_ptr<AVFrame, AVFrameFree>;
using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketFree>;
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextFree>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextFree>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextFree>;
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatClose>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatFree>;
using AVIOContextPtr = std::unique_ptr<AVIOContext, AVIOContextFree>;
template <typename T>
using AVMemPtr = std::unique_ptr<T, AVBufferFree>;

// av_err2str for C++ (the macro uses a compound literal).
inline std::string AvErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}
