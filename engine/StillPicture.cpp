/*
 * Turns one frame into a JPEG or BMP file image in memory. Convert checks the arguments and the
 * source length, then picks one of four routes by pixel format and picture kind. An RGB frame
 * meant for a JPEG is made planar first and then follows the planar route, which ends in
 * EncodeJpeg; both BMP routes end in MakeBmp. No state is kept between calls, and the outputs are
 * set as the last step, once nothing can fail any more.
 */
#include "StillPicture.h"

#include <climits>
#include <cstring>
#include <new>

#include "CvtVideoFmt.h"
#include "EngineUtil.h"
#include "EngineLog.h"
#include "FfmpegPtr.h"
#include "PixelFormat.h"

namespace {

constexpr int kBmpHeaderBytes = 54;

// Stores the low 16 bits with the low byte first, whatever the machine's own byte order, as BMP
// fields require: 0x1234 becomes 34 12. Writing single bytes also lets p be unaligned.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The low half goes first, so 54 becomes 36 00 00 00.
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

// The dynamic buffer an output context writes into; closed (and its bytes dropped) on
// every path that does not take them, before the context itself goes.
class DynamicOutput {
public:
    explicit DynamicOutput(AVFormatContext* ctx) : m_ctx(ctx) {}
    ~DynamicOutput() {
        // A non-null pb marks the buffer as still open. Take clears it, so the buffer is closed
        // once, either there or here.
        if (m_ctx->pb) {
            uint8_t* bytes = nullptr;
            avio_close_dyn_buf(m_ctx->pb, &bytes);
            av_free(bytes);
            m_ctx->pb = nullptr;
        }
    }
    // A copy going out of scope would close the buffer while the first object still uses it.
    DynamicOutput(const DynamicOutput&) = delete;
    DynamicOutput& operator=(const DynamicOutput&) = delete;

    bool Open() { return avio_open_dyn_buf(&m_ctx->pb) >= 0; }
    // Closes the buffer and hands its bytes over (free with av_free).
    int Take(uint8_t** bytes) {
        // Closing also flushes what is pending and frees the I/O context, so pb would dangle if it
        // were not cleared next.
        const int size = avio_close_dyn_buf(m_ctx->pb, bytes);
        m_ctx->pb = nullptr;
        return size;
    }

private:
    // Not owned; the context has to outlive this object, whose destructor reads pb.
    AVFormatContext* m_ctx;
};

}  // namespace

int CStillPicture::Convert(const MediaFrameInfo* info, const uint8_t* src, int len, int kind, uint8_t** out,
                           int* outLen, int width, int height) {
    if (!info || !src || !out || !outLen) return TARQUO_ERR_PARAM;
    if (kind != 0 && kind != 1) return TARQUO_ERR_PARAM;
    const int fmt = info->pixFmt;
    if (fmt != TARQUO_PIX_YUV420P && fmt != TARQUO_PIX_RGB24) return TARQUO_ERR_PARAM;
    const int w = info->width;
    const int h = info->height;
    if (w < 1 || h < 1) return TARQUO_ERR_PARAM;
    // The buffer must hold the whole picture its description promises.
    const int need = PictureBytes(fmt, w, h);
    // The test for need <= 0 matters by itself: a zero or negative size would pass the comparison
    // with len.
    if (need <= 0 || len < need) return TARQUO_ERR_PARAM;

    if (fmt == TARQUO_PIX_YUV420P)
        return kind == 0 ? JpegFromPlanar(src, w, h, width, height, out, outLen)
                         : BmpFromPlanar(src, w, h, width, height, out, outLen);
    // RGB24 rows already lie bottom-up as a BMP wants them, so that route is a plain copy at the
    // frame's own size.
    return kind == 0 ? JpegFromRgb(src, w, h, width, height, out, outLen) : MakeBmp(src, w, h, out, outLen);
}

int CStillPicture::JpegFromPlanar(const uint8_t* src, int w, int h, int tw, int th, uint8_t** out, int* outLen) {
    if (!src || w < 1 || h < 1) return TARQUO_ERR_PARAM;
    CCvtVideoFmt cvt;  // a canvas of its own for this call
    uint8_t* pic = const_cast<uint8_t*>(src);  // only read; a fitted picture lives in cvt's canvas
    int pw = w, ph = h;
    // Fitting needs both sides. With one missing, the other is dropped too: a 640x480 source with
    // tw 320 and th 0 stays 640x480.
    if (tw >= 1 && th >= 1) {
        // May point pic at another picture and change pw and ph, so the code below uses these and
        // no longer src, w and h. cvt has to live until EncodeJpeg returns.
        if (const int rc = cvt.FitToAspect(TARQUO_PIX_YUV420P, tw, th, &pic, &pw, &ph)) return rc;
    } else {
        tw = w;
        th = h;
    }
    uint8_t* planes[4] = {};
    int strides[4] = {};
    // Alignment 1 means rows without padding: a 4x2 picture is 8 luma bytes followed by two chroma
    // planes of 2 bytes each.
    if (av_image_fill_arrays(planes, strides, pic, AV_PIX_FMT_YUV420P, pw, ph, 1) < 0) return TARQUO_ERR_PARAM;
    // The engine holds V before U; FFmpeg wants U first.
    std::swap(planes[1], planes[2]);
    std::swap(strides[1], strides[2]);
    return EncodeJpeg(planes, strides, pw, ph, tw, th, out, outLen);
}

int CStillPicture::JpegFromRgb(const uint8_t* src, int w, int h, int tw, int th, uint8_t** out, int* outLen) {
    if (!src || w < 1 || h < 1) return TARQUO_ERR_PARAM;
    // Here each side falls back separately: 640x480 with tw 320 and th 0 gives EncodedSide(320) by
    // EncodedSide(480).
    const int ew = EncodedSide(tw < 1 ? w : tw);
    const int eh = EncodedSide(th < 1 ? h : th);
    if (ew < 1 || eh < 1) return TARQUO_ERR_PARAM;
    CCvtVideoFmt cvt;
    uint8_t* planar = nullptr;
    // Top-down source, planar result in the engine's V-before-U order, so that the planar
    // path below treats it like any engine frame.
    if (const int rc = cvt.Convert(TARQUO_PIX_RGB24, w, h, src, TARQUO_PIX_YUV420P, &planar, nullptr, true, true, ew,
                                   eh, true))
        return rc;
    // The picture already has its final size, so source and target sizes are the same. planar is
    // not freed here, and cvt stays alive until the encoding is done.
    return JpegFromPlanar(planar, ew, eh, ew, eh, out, outLen);
}

int CStillPicture::BmpFromPlanar(const uint8_t* src, int w, int h, int tw, int th, uint8_t** out, int* outLen) {
    if (!src || w < 1 || h < 1) return TARQUO_ERR_PARAM;
    const int bw = EncodedSide(tw < 1 ? w : tw);
    const int bh = EncodedSide(th < 1 ? h : th);
    if (bw < 1 || bh < 1) return TARQUO_ERR_PARAM;
    CCvtVideoFmt cvt;
    uint8_t* rgb = nullptr;
    // Chroma exchanged on the way in (V before U), rows written bottom-up, bytes B,G,R.
    if (const int rc = cvt.Convert(TARQUO_PIX_YUV420P, w, h, src, TARQUO_PIX_RGB24, &rgb, nullptr, true, true, bw,
                                   bh, true))
        return rc;
    // MakeBmp copies the rows, so the result no longer depends on cvt.
    return MakeBmp(rgb, bw, bh, out, outLen);
}

int CStillPicture::MakeBmp(const uint8_t* rows, int w, int h, uint8_t** out, int* outLen) {
    if (!rows || !out || !outLen || w < 1 || h < 1) return TARQUO_ERR_PARAM;
    // Worked out in 64 bits because the size can pass what outLen holds: 30000x30000 needs
    // 2,700,000,000 pixel bytes and is refused below. Rounding up to a multiple of 4 turns a
    // 5-pixel row of 15 bytes into 16 and leaves a 4-pixel row at 12.
    const int64_t rowBytes = static_cast<int64_t>(w) * 3;
    const int64_t padded = (rowBytes + 3) & ~int64_t{3};
    const int64_t pixelBytes = padded * h;
    if (pixelBytes + kBmpHeaderBytes > INT_MAX) return TARQUO_ERR_PARAM;
    const int total = static_cast<int>(pixelBytes + kBmpHeaderBytes);
    auto* bmp = new (std::nothrow) uint8_t[total];
    if (!bmp) return TARQUO_ERR_NOMEM;
    // Header fields not written below stay 0, which in a BMP means no compression and no palette.
    std::memset(bmp, 0, kBmpHeaderBytes);
    bmp[0] = 'B';
    bmp[1] = 'M';
    Put32(bmp + 2, static_cast<uint32_t>(total));
    // Pixels begin after the 14-byte file header and the 40-byte info header.
    Put32(bmp + 10, kBmpHeaderBytes);
    Put32(bmp + 14, 40);
    Put32(bmp + 18, static_cast<uint32_t>(w));
    Put32(bmp + 22, static_cast<uint32_t>(h));  // positive: bottom-up rows
    Put16(bmp + 26, 1);
    Put16(bmp + 28, 24);
    Put32(bmp + 34, static_cast<uint32_t>(pixelBytes));
    uint8_t* dst = bmp + kBmpHeaderBytes;
    for (int y = 0; y < h; ++y) {
        std::memcpy(dst, rows + rowBytes * y, static_cast<size_t>(rowBytes));
        // The buffer comes uninitialised from new, so the padding has to be cleared. Its length is
        // 0 when w is a multiple of 4.
        std::memset(dst + rowBytes, 0, static_cast<size_t>(padded - rowBytes));
        dst += padded;
    }
    *out = bmp;
    *outLen = total;
    return TARQUO_OK;
}

int CStillPicture::EncodeJpeg(uint8_t* const planes[3], const int strides[3], int w, int h, int tw, int th,
                              uint8_t** out, int* outLen) {
    if (w < 1 || h < 1) return TARQUO_ERR_PARAM;
    AVFormatContext* rawCtx = nullptr;
    if (avformat_alloc_output_context2(&rawCtx, nullptr, "mjpeg", nullptr) < 0 || !rawCtx) return TARQUO_ERR_NOMEM;
    OutputFormatPtr ctx(rawCtx);
    // Declared after ctx and so destroyed before it, on early returns as well.
    DynamicOutput output(rawCtx);

    const AVCodec* codec = avcodec_find_encoder(ctx->oformat->video_codec);
    if (!codec) return TARQUO_ERR_NO_OBJECT;
    AVStream* stream = avformat_new_stream(ctx.get(), nullptr);
    if (!stream) return TARQUO_ERR_NOMEM;
    stream->id = stream->index;

    AVCodecContextPtr enc(avcodec_alloc_context3(codec));
    if (!enc) return TARQUO_ERR_NOMEM;
    enc->codec_type = AVMEDIA_TYPE_VIDEO;
    enc->codec_id = ctx->oformat->video_codec;
    enc->width = EncodedSide(tw);
    enc->height = EncodedSide(th);
    enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // The encoder does not open without a time base; with a single frame at pts 0 its value has no
    // effect on the picture.
    enc->time_base = AVRational{1, 25};
    if (avcodec_open2(enc.get(), codec, nullptr) < 0) {
        TQ_LOG(TARQUO_LOG_ERROR, "Open jpeg encoder(%dx%d) error.", enc->width, enc->height);
        return TARQUO_ERR_NO_OBJECT;
    }
    // The muxer reads these parameters in avformat_write_header, so they are filled in beforehand.
    if (avcodec_parameters_from_context(stream->codecpar, enc.get()) < 0) return TARQUO_ERR_NOMEM;
    stream->time_base = enc->time_base;

    AVFramePtr frame(av_frame_alloc());
    if (!frame) return TARQUO_ERR_NOMEM;
    frame->format = enc->pix_fmt;
    frame->width = enc->width;
    frame->height = enc->height;
    frame->pts = 0;
    // Allocates by the format and size set just above, which therefore have to come first.
    if (av_frame_get_buffer(frame.get(), 0) < 0) return TARQUO_ERR_NOMEM;
    {
        // The engine's pictures are limited range; the scaler widens them to the JPEG range.
        SwsContextPtr sws(sws_getContext(w, h, AV_PIX_FMT_YUV420P, enc->width, enc->height, AV_PIX_FMT_YUVJ420P,
                                         SWS_POINT, nullptr, nullptr, nullptr));
        if (!sws) return TARQUO_ERR_NOMEM;
        // Runs even when both sizes are equal, because the change of range happens here too.
        sws_scale(sws.get(), planes, strides, 0, h, frame->data, frame->linesize);
    }

    // The muxer writes through pb, so it must be open before the header is written.
    if (!output.Open()) return TARQUO_ERR_NO_OBJECT;
    if (avformat_write_header(ctx.get(), nullptr) < 0) return TARQUO_ERR_PARAM;
    AVPacketPtr packet(av_packet_alloc());
    if (!packet) return TARQUO_ERR_NOMEM;
    if (avcodec_send_frame(enc.get(), frame.get()) < 0) return TARQUO_ERR_NO_OBJECT;
    // One frame in, one packet out: an encoder that asks for more input at this point counts as
    // failed.
    if (avcodec_receive_packet(enc.get(), packet.get()) < 0) return TARQUO_ERR_NO_OBJECT;
    packet->stream_index = stream->index;
    // avformat_write_header may change the stream's time base, so this follows it.
    av_packet_rescale_ts(packet.get(), enc->time_base, stream->time_base);
    if (av_write_frame(ctx.get(), packet.get()) < 0) return TARQUO_ERR_NO_OBJECT;
    if (av_write_trailer(ctx.get()) < 0) return TARQUO_ERR_NO_OBJECT;

    uint8_t* rawBytes = nullptr;
    // Taken after the trailer, so that the bytes hold the muxer's whole output.
    const int size = output.Take(&rawBytes);
    AVMemPtr<uint8_t> bytes(rawBytes);
    if (size <= 0 || !bytes) return TARQUO_ERR_NOMEM;
    // FFmpeg's memory needs av_free, while callers release the result with delete[], as
    // Tarquo_FreeBuf does.
    auto* copy = new (std::nothrow) uint8_t[size];
    if (!copy) return TARQUO_ERR_NOMEM;
    std::memcpy(copy, bytes.get(), static_cast<size_t>(size));
    *out = copy;
    *outLen = size;
    return TARQUO_OK;
}
