#include "CvtVideoFmt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "EngineUtil.h"
#include "platform/Pages.h"
#include "PixelFormat.h"
#include "Tarquo.h"

namespace {

bool IsPlanar420(int fmt) { return fmt == TARQUO_PIX_YUV420P || fmt == TARQUO_PIX_YUVJ420P; }

int ChromaSize(int v) { return (v + 1) / 2; }

// Row alignment of the frame the scaler writes into: enough for its widest vector code.
constexpr int kScaleAlign = 64;

void UnmapBuffer(void* opaque, uint8_t* data) { UnmapPages(data, reinterpret_cast<std::uintptr_t>(opaque)); }

// av_frame_get_buffer's layout (rows and planes aligned, the height rounded up to 32 rows) in
// pages of the frame's own, unmapped when its last reference goes: the scaler's frame is a
// large block made anew by every play.
bool GetMappedBuffer(AVFrame* f, int align) {
    const auto fmt = static_cast<AVPixelFormat>(f->format);
    int lines[4] = {};
    if (av_image_fill_linesizes(lines, fmt, FFALIGN(f->width, align)) < 0) return false;
    ptrdiff_t strides[4] = {};
    for (int i = 0; i < 4; ++i) strides[i] = lines[i] = FFALIGN(lines[i], align);
    std::size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, fmt, FFALIGN(f->height, 32), strides) < 0) return false;
    std::size_t offsets[4] = {}, total = 0;
    for (int i = 0; i < 4; ++i) {
        offsets[i] = total;
        if (sizes[i]) total += FFALIGN(sizes[i], std::size_t(align)) + std::size_t(align);
    }
    if (total == 0) return false;
    uint8_t* p = MapPages(total);
    if (!p) return false;
    // The scaler writes the whole frame at once.
    platform::PrefaultPages(p, total);
    AVBufferRef* buf =
        av_buffer_create(p, total, &UnmapBuffer, reinterpret_cast<void*>(static_cast<std::uintptr_t>(total)), 0);
    if (!buf) {
        UnmapPages(p, total);
        return false;
    }
    f->buf[0] = buf;
    for (int i = 0; i < 4; ++i) {
        f->data[i] = sizes[i] ? buf->data + offsets[i] : nullptr;
        f->linesize[i] = sizes[i] ? lines[i] : 0;
    }
    f->extended_data = f->data;
    return true;
}

}  // namespace

CCvtVideoFmt::CCvtVideoFmt() = default;
CCvtVideoFmt::~CCvtVideoFmt() = default;

int CCvtVideoFmt::Prepare(int srcFmt, int dstFmt, int srcW, int srcH, int dstW, int dstH) {
    const AVPixelFormat src = ToAvPixelFormat(srcFmt);
    const AVPixelFormat dst = ToAvPixelFormat(dstFmt);
    if (src == AV_PIX_FMT_NONE || dst == AV_PIX_FMT_NONE) return TARQUO_ERR_PARAM;
    return PrepareAv(src, dst, srcW, srcH, dstW, dstH);
}

int CCvtVideoFmt::PrepareAv(AVPixelFormat srcFmt, AVPixelFormat dstFmt, int srcW, int srcH, int dstW, int dstH) {
    if (m_prepared && srcFmt == m_srcFmt && dstFmt == m_dstFmt && srcW == m_srcW && srcH == m_srcH &&
        dstW == m_dstW && dstH == m_dstH)
        return TARQUO_OK;
    Release();
    if (srcFmt == AV_PIX_FMT_NONE || dstFmt == AV_PIX_FMT_NONE || srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0)
        return TARQUO_ERR_PARAM;
    m_src.reset(av_frame_alloc());
    m_dst.reset(av_frame_alloc());
    if (!m_src || !m_dst) {
        Release();
        return TARQUO_ERR_NOMEM;
    }
    m_sws.reset(sws_getContext(srcW, srcH, srcFmt, dstW, dstH, dstFmt, SWS_POINT, nullptr, nullptr, nullptr));
    if (!m_sws) {
        Release();
        return TARQUO_ERR_NOMEM;
    }
    if (m_matrix != AVCOL_SPC_SMPTE170M) ApplyMatrix();
    m_srcFmt = srcFmt;
    m_dstFmt = dstFmt;
    m_srcW = srcW;
    m_srcH = srcH;
    m_dstW = dstW;
    m_dstH = dstH;
    m_outSize = PictureBytes(dstFmt, dstW, dstH);
    m_prepared = true;
    return TARQUO_OK;
}

void CCvtVideoFmt::SetColorMatrix(AVColorSpace matrix) {
    if (matrix == m_matrix) return;
    m_matrix = matrix;
    if (m_sws) ApplyMatrix();
}

void CCvtVideoFmt::ApplyMatrix() {
    int* inv = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(m_sws.get(), &inv, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) < 0)
        return;
    const int* coefficients = sws_getCoefficients(m_matrix == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    sws_setColorspaceDetails(m_sws.get(), coefficients, srcRange, coefficients, dstRange, brightness, contrast,
                             saturation);
}

namespace {

// Normalised Y, Pb, Pr of R'G'B' for a matrix, and back.
struct Luma {
    double kr, kb;
};
Luma LumaOf(AVColorSpace m) { return m == AVCOL_SPC_BT709 ? Luma{0.2126, 0.0722} : Luma{0.299, 0.114}; }

void ToYPbPr(Luma k, const double rgb[3], double out[3]) {
    const double y = k.kr * rgb[0] + (1 - k.kr - k.kb) * rgb[1] + k.kb * rgb[2];
    out[0] = y;
    out[1] = (rgb[2] - y) / (2 * (1 - k.kb));
    out[2] = (rgb[0] - y) / (2 * (1 - k.kr));
}

void ToRgb(Luma k, const double ypp[3], double out[3]) {
    const double r = ypp[0] + 2 * (1 - k.kr) * ypp[2];
    const double b = ypp[0] + 2 * (1 - k.kb) * ypp[1];
    out[0] = r;
    out[1] = (ypp[0] - k.kr * r - k.kb * b) / (1 - k.kr - k.kb);
    out[2] = b;
}

}  // namespace

namespace {

// One row of chroma samples: the new U and V, and each luma column's move (twice per sample).
// Straight loops without dependencies between columns, which the compiler turns into vector
// code. The same planes may be source and destination.
[[gnu::always_inline]] inline void ChromaRow(const int (&m)[3][2], const uint8_t* u, const uint8_t* v, uint8_t* uOut,
                                             uint8_t* vOut, int* dy, int cw) {
#pragma GCC ivdep
    for (int i = 0; i < cw; ++i) {
        const int pb = u[i] - 128, pr = v[i] - 128;
        const int d = (m[0][0] * pb + m[0][1] * pr + 32768) >> 16;
        dy[2 * i] = d;
        dy[2 * i + 1] = d;
        uOut[i] = uint8_t(std::clamp(128 + ((m[1][0] * pb + m[1][1] * pr + 32768) >> 16), 0, 255));
        vOut[i] = uint8_t(std::clamp(128 + ((m[2][0] * pb + m[2][1] * pr + 32768) >> 16), 0, 255));
    }
}

[[gnu::always_inline]] inline void LumaRow(const uint8_t* y, uint8_t* yOut, const int* dy, int width) {
#pragma GCC ivdep
    for (int x = 0; x < width; ++x) yOut[x] = uint8_t(std::clamp(y[x] + dy[x], 0, 255));
}

// A plain and an AVX2 build of both rows. The choice is made here at the first use, not by the
// loader's resolvers, which run before a sanitizer's runtime is up and crash the checked builds.
void ChromaRowPlain(const int (&m)[3][2], const uint8_t* u, const uint8_t* v, uint8_t* uOut, uint8_t* vOut, int* dy,
                    int cw) {
    ChromaRow(m, u, v, uOut, vOut, dy, cw);
}
void LumaRowPlain(const uint8_t* y, uint8_t* yOut, const int* dy, int width) { LumaRow(y, yOut, dy, width); }
[[gnu::target("avx2")]] void ChromaRowAvx2(const int (&m)[3][2], const uint8_t* u, const uint8_t* v, uint8_t* uOut,
                                           uint8_t* vOut, int* dy, int cw) {
    ChromaRow(m, u, v, uOut, vOut, dy, cw);
}
[[gnu::target("avx2")]] void LumaRowAvx2(const uint8_t* y, uint8_t* yOut, const int* dy, int width) {
    LumaRow(y, yOut, dy, width);
}

struct MatrixRows {
    decltype(&ChromaRowPlain) chroma;
    decltype(&LumaRowPlain) luma;
};

const MatrixRows& Rows() {
    static const MatrixRows rows = __builtin_cpu_supports("avx2") ? MatrixRows{ChromaRowAvx2, LumaRowAvx2}
                                                                  : MatrixRows{ChromaRowPlain, LumaRowPlain};
    return rows;
}

}  // namespace

void CCvtVideoFmt::ChangeMatrix(uint8_t* const planes[3], const int strides[3], int width, int height,
                                AVColorSpace from, AVColorSpace to) {
    ChangeMatrix(planes, strides, planes, strides, width, height, from, to);
}

void CCvtVideoFmt::ChangeMatrix(const uint8_t* const src[3], const int srcStrides[3], uint8_t* const dst[3],
                                const int dstStrides[3], int width, int height, AVColorSpace from, AVColorSpace to) {
    const Luma a = LumaOf(from), b = LumaOf(to);
    const int cw = ChromaSize(width), ch = ChromaSize(height);
    if (a.kr == b.kr && a.kb == b.kb) {
        if (src == dst) return;
        av_image_copy_plane(dst[0], dstStrides[0], src[0], srcStrides[0], width, height);
        for (int p = 1; p <= 2; ++p) av_image_copy_plane(dst[p], dstStrides[p], src[p], srcStrides[p], cw, ch);
        return;
    }
    // Luma keeps its value for grey, so the change is linear in the chroma offsets: luma
    // moves by a mix of them, chroma by a 2 x 2 matrix. Found by taking unit chroma
    // offsets through RGB, in 16.16 fixed point (8-bit luma steps are 219/224 of chroma's).
    int m[3][2];
    for (int c = 0; c < 2; ++c) {
        double unit[3] = {0, c == 0 ? 1.0 : 0.0, c == 1 ? 1.0 : 0.0}, rgb[3], out[3];
        ToRgb(a, unit, rgb);
        ToYPbPr(b, rgb, out);
        m[0][c] = int(std::lround(out[0] * 219.0 / 224.0 * 65536));
        m[1][c] = int(std::lround(out[1] * 65536));
        m[2][c] = int(std::lround(out[2] * 65536));
    }
    // An export of HD pictures runs this on every one of them: row by row, dy holding each
    // luma column's move (one more column for an odd width).
    std::vector<int> dy(std::size_t(cw) * 2);
    const MatrixRows& rows = Rows();
    for (int j = 0; j < ch; ++j) {
        rows.chroma(m, src[1] + std::ptrdiff_t(j) * srcStrides[1], src[2] + std::ptrdiff_t(j) * srcStrides[2],
                    dst[1] + std::ptrdiff_t(j) * dstStrides[1], dst[2] + std::ptrdiff_t(j) * dstStrides[2], dy.data(),
                    cw);
        for (int yy = 2 * j; yy < std::min(2 * j + 2, height); ++yy)
            rows.luma(src[0] + std::ptrdiff_t(yy) * srcStrides[0], dst[0] + std::ptrdiff_t(yy) * dstStrides[0],
                      dy.data(), width);
    }
}

void CCvtVideoFmt::Release() {
    m_src.reset();
    m_dst.reset();
    m_padded.reset();
    m_sws.reset();
    m_out.Free();
    m_outSize = 0;
    m_prepared = false;
}

uint8_t* CCvtVideoFmt::OutputBuffer() {
    if (!m_prepared || m_outSize <= 0) return nullptr;
    if (!m_out && !m_out.Resize(static_cast<std::size_t>(m_outSize))) return nullptr;
    return m_out.Data();
}

int CCvtVideoFmt::FillSource(const uint8_t* data) {
    if (!m_prepared || !data) return TARQUO_ERR_PARAM;
    const int r = av_image_fill_arrays(m_src->data, m_src->linesize, data, m_srcFmt, m_srcW, m_srcH, 1);
    return r < 0 ? TARQUO_ERR_PARAM : TARQUO_OK;
}

int CCvtVideoFmt::FillDestination(uint8_t* data) {
    if (!m_prepared || !data) return TARQUO_ERR_PARAM;
    const int r = av_image_fill_arrays(m_dst->data, m_dst->linesize, data, m_dstFmt, m_dstW, m_dstH, 1);
    return r < 0 ? TARQUO_ERR_PARAM : TARQUO_OK;
}

int CCvtVideoFmt::Scale() {
    if (!m_prepared) return TARQUO_ERR_NO_OBJECT;
    return ScaleFrom(m_src->data, m_src->linesize) ? TARQUO_OK : TARQUO_ERR_PARAM;
}

int CCvtVideoFmt::ScaleInPlace() {
    if (!m_prepared) return TARQUO_ERR_NO_OBJECT;
    return ScaleFrom(m_src->data, m_src->linesize, true) ? TARQUO_OK : TARQUO_ERR_PARAM;
}

int CCvtVideoFmt::ConvertToOwnFrame(int srcFmt, int srcW, int srcH, const uint8_t* src, int srcLen, int dstFmt,
                                    int dstW, int dstH, bool swapChroma) {
    // A picture shorter than its size says would be read past its end.
    const int need = PictureBytes(srcFmt, srcW, srcH);
    if (!src || need <= 0 || srcLen < need) return TARQUO_ERR_PARAM;
    if (int r = Prepare(srcFmt, dstFmt, srcW, srcH, dstW, dstH); r != TARQUO_OK) return r;
    if (int r = FillSource(src); r != TARQUO_OK) return r;
    if (IsPackedRgb(srcFmt)) FlipPicture(m_src.get(), m_srcFmt, srcH);
    if (swapChroma && srcFmt == TARQUO_PIX_YUV420P) SwapChroma(m_src.get());
    return ScaleIntoPadded(m_src->data, m_src->linesize) ? TARQUO_OK : TARQUO_ERR_PARAM;
}

int CCvtVideoFmt::ChangeMatrixToOwnFrame(const uint8_t* src, int width, int height, bool swapChroma,
                                         AVColorSpace from, AVColorSpace to) {
    if (int r = Prepare(TARQUO_PIX_YUV420P, TARQUO_PIX_YUV420P, width, height, width, height); r != TARQUO_OK)
        return r;
    if (int r = FillSource(src); r != TARQUO_OK) return r;
    if (swapChroma) SwapChroma(m_src.get());
    return ChangeMatrixToOwnFrame(m_src->data, m_src->linesize, width, height, from, to);
}

int CCvtVideoFmt::ChangeMatrixToOwnFrame(const uint8_t* const planes[3], const int strides[3], int width,
                                         int height, AVColorSpace from, AVColorSpace to) {
    if (int r = Prepare(TARQUO_PIX_YUV420P, TARQUO_PIX_YUV420P, width, height, width, height); r != TARQUO_OK)
        return r;
    if (!WritablePadded()) return TARQUO_ERR_NOMEM;
    ChangeMatrix(planes, strides, m_padded->data, m_padded->linesize, width, height, from, to);
    return TARQUO_OK;
}

// The scaler's vector code writes whole blocks past the end of short rows and of the last
// one, so it never writes the caller's exact-size buffer: it fills an aligned, padded frame
// whose visible part is then copied row by row (negative strides included).
// It also reads a packed row past its last pixel (a 24-bit pixel is loaded as 32 bits), and a
// picture may end where its memory ends, as an exact-size buffer of whole pages does: a packed
// picture is scaled from a copy with room after it. (Scaling the last rows apart would do with
// less copying, but the scaler converts the last rows of each call otherwise than the rest.)
bool CCvtVideoFmt::ScaleIntoPadded(const uint8_t* const srcData[], const int srcStride[], bool sourceHasSlack) {
    if (!WritablePadded()) return false;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(m_srcFmt);
    const bool packed = desc && !(desc->flags & (AV_PIX_FMT_FLAG_PLANAR | AV_PIX_FMT_FLAG_PAL));
    const int rowBytes = packed ? av_image_get_linesize(m_srcFmt, m_srcW, 0) : 0;
    const int stride = srcStride[0];
    if (rowBytes <= 0 || std::abs(stride) < rowBytes || sourceHasSlack)
        return sws_scale(m_sws.get(), srcData, srcStride, 0, m_srcH, m_padded->data, m_padded->linesize) > 0;

    // The copy keeps the rows' order in memory and their stride.
    const std::size_t span = std::size_t(std::abs(stride));
    const std::size_t need = span * std::size_t(m_srcH) + kScaleAlign;
    if (m_packedCopy.size() < need) {
        try {
            m_packedCopy.resize(need);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    const std::ptrdiff_t lowest = stride > 0 ? 0 : std::ptrdiff_t(m_srcH - 1) * stride;
    uint8_t* row0 = m_packedCopy.data() - lowest;
    for (int y = 0; y < m_srcH; ++y)
        std::memcpy(row0 + std::ptrdiff_t(y) * stride, srcData[0] + std::ptrdiff_t(y) * stride, std::size_t(rowBytes));
    const uint8_t* const copy[4] = {row0, nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    return sws_scale(m_sws.get(), copy, strides, 0, m_srcH, m_padded->data, m_padded->linesize) > 0;
}

bool CCvtVideoFmt::WritablePadded() {
    if (!m_padded) {
        AVFramePtr f(av_frame_alloc());
        if (!f) return false;
        f->format = m_dstFmt;
        f->width = m_dstW;
        f->height = m_dstH;
        if (!GetMappedBuffer(f.get(), kScaleAlign)) return false;
        m_padded = std::move(f);
    } else if (!av_frame_is_writable(m_padded.get())) {
        // An encoder still holds the last picture: this one gets a buffer of its own.
        av_frame_unref(m_padded.get());
        m_padded->format = m_dstFmt;
        m_padded->width = m_dstW;
        m_padded->height = m_dstH;
        if (!GetMappedBuffer(m_padded.get(), kScaleAlign)) {
            m_padded.reset();
            return false;
        }
    }
    return true;
}

bool CCvtVideoFmt::ScaleFrom(const uint8_t* const srcData[], const int srcStride[], bool sourceHasSlack) {
    // Same format and size: the scaler would only copy, and through its padded frame twice.
    if (m_srcFmt == m_dstFmt && m_srcW == m_dstW && m_srcH == m_dstH) {
        av_image_copy(m_dst->data, m_dst->linesize, const_cast<const uint8_t**>(srcData), srcStride, m_dstFmt,
                      m_dstW, m_dstH);
        return true;
    }
    if (!ScaleIntoPadded(srcData, srcStride, sourceHasSlack)) return false;
    av_image_copy(m_dst->data, m_dst->linesize, const_cast<const uint8_t**>(m_padded->data), m_padded->linesize,
                  m_dstFmt, m_dstW, m_dstH);
    return true;
}

int CCvtVideoFmt::PrepareDecoded(AVPixelFormat fmt, int width, int height) {
    if (fmt < 0 || fmt >= AV_PIX_FMT_NB || width <= 0 || height <= 0) return TARQUO_ERR_NO_OBJECT;
    const int rc = PrepareAv(fmt, AV_PIX_FMT_YUV420P, width, height, (width + 2) / 4 * 4, (height + 2) / 4 * 4);
    return rc == TARQUO_ERR_PARAM ? TARQUO_ERR_NO_OBJECT : rc;
}

int CCvtVideoFmt::ConvertDecoded(const AVFrame* frame, uint8_t** out, int* outSize, int* outW, int* outH) {
    if (!frame) return TARQUO_ERR_NO_OBJECT;
    const int rc = PrepareDecoded(static_cast<AVPixelFormat>(frame->format), frame->width, frame->height);
    if (rc != TARQUO_OK) return rc;
    const int w = m_dstW;
    const int h = m_dstH;
    uint8_t* buf = OutputBuffer();
    if (!buf || FillDestination(buf) != TARQUO_OK) return TARQUO_ERR_NOMEM;
    // The engine's pictures are BT.601: pictures tagged BT.709 (HD files, ours among them)
    // come over, so that their colours stay what they were; in the copy itself when the
    // scaler has nothing to do.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    const bool bt709 = frame->colorspace == AVCOL_SPC_BT709 && desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
    if (bt709 && m_srcFmt == m_dstFmt && m_srcW == m_dstW && m_srcH == m_dstH) {
        ChangeMatrix(frame->data, frame->linesize, m_dst->data, m_dst->linesize, w, h, AVCOL_SPC_BT709,
                     AVCOL_SPC_SMPTE170M);
    } else {
        if (!ScaleFrom(frame->data, frame->linesize)) return TARQUO_ERR_DECODE;
        if (bt709) ChangeMatrix(m_dst->data, m_dst->linesize, w, h, AVCOL_SPC_BT709, AVCOL_SPC_SMPTE170M);
    }
    *out = buf;
    *outSize = m_outSize;
    *outW = w;
    *outH = h;
    return TARQUO_OK;
}

void CCvtVideoFmt::FlipPicture(AVFrame* pic, AVPixelFormat fmt, int height) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(fmt);
    for (int p = 0; p < 3 && pic->data[p]; ++p) {
        const int rows = (p == 0 || !desc) ? height : AV_CEIL_RSHIFT(height, desc->log2_chroma_h);
        pic->data[p] += static_cast<ptrdiff_t>(pic->linesize[p]) * (rows - 1);
        pic->linesize[p] = -pic->linesize[p];
    }
}

void CCvtVideoFmt::SwapChroma(AVFrame* pic) {
    std::swap(pic->data[1], pic->data[2]);
    std::swap(pic->linesize[1], pic->linesize[2]);
}

int CCvtVideoFmt::Convert(int srcFmt, int srcW, int srcH, const uint8_t* src, int dstFmt, uint8_t** out,
                          int* outSize, bool flip, bool swapChroma, int dstW, int dstH, bool forceAspect) {
    if (dstFmt == -1 || !src || !out) return TARQUO_ERR_PARAM;
    const AVPixelFormat srcAv = ToAvPixelFormat(srcFmt);
    const AVPixelFormat dstAv = ToAvPixelFormat(dstFmt);
    if (srcAv == AV_PIX_FMT_NONE || dstAv == AV_PIX_FMT_NONE || srcW <= 0 || srcH <= 0) return TARQUO_ERR_PARAM;

    uint8_t* pic = const_cast<uint8_t*>(src);  // the scaler only reads the source
    int w = srcW, h = srcH;
    if (dstW == -1 || dstH == -1) {
        dstW = srcW;
        dstH = srcH;
    } else if (srcW % 4 == 0 && dstH % 4 == 0) {
        const int r = (forceAspect || dstW < srcW || dstH < srcH) ? FitToAspect(srcFmt, dstW, dstH, &pic, &w, &h)
                                                                  : CenterOnCanvas(srcFmt, dstW, dstH, &pic, &w, &h);
        if (r != TARQUO_OK) return r;
    }
    if (int r = PrepareAv(srcAv, dstAv, w, h, dstW, dstH); r != TARQUO_OK) return r;

    uint8_t* dst = *out ? *out : OutputBuffer();
    if (!dst) return TARQUO_ERR_NOMEM;
    if (FillSource(pic) != TARQUO_OK || FillDestination(dst) != TARQUO_OK) return TARQUO_ERR_PARAM;
    if (flip) {
        if (IsPackedRgb(srcFmt))
            FlipPicture(m_src.get(), srcAv, h);
        else if (IsPackedRgb(dstFmt))
            FlipPicture(m_dst.get(), dstAv, dstH);
    }
    if (swapChroma) {
        if (srcFmt == TARQUO_PIX_YUV420P)
            SwapChroma(m_src.get());
        else if (dstFmt == TARQUO_PIX_YUV420P)
            SwapChroma(m_dst.get());
    }
    if (int r = Scale(); r != TARQUO_OK) return r;
    *out = dst;
    if (outSize) *outSize = m_outSize;
    return TARQUO_OK;
}

int CCvtVideoFmt::FitToAspect(int fmt, int targetW, int targetH, uint8_t** data, int* w, int* h) {
    if (!data || !*data || !w || !h || targetW <= 0 || targetH <= 0 || *w <= 0 || *h <= 0) return TARQUO_ERR_PARAM;
    const float r = static_cast<float>(targetW) / static_cast<float>(targetH);
    const float s = static_cast<float>(*w) / static_cast<float>(*h);
    if (r == s) return TARQUO_OK;
    // The side that grows is rounded to the nearest multiple of 16, but never below the
    // picture: a canvas smaller than the picture would put the copy outside the buffer.
    int canvasW = *w, canvasH = *h;
    if (r > s)
        canvasW = std::max(*w, RoundTo16(static_cast<int>(static_cast<float>(*h) * r)));
    else
        canvasH = std::max(*h, RoundTo16(static_cast<int>(static_cast<float>(*w) / r)));
    if (int res = MakeCanvas(fmt, canvasW, canvasH, *w, *h); res != TARQUO_OK) return res;
    CopyCentred(fmt, *data, *w, *h);
    *data = m_canvas.get();
    *w = canvasW;
    *h = canvasH;
    return TARQUO_OK;
}

int CCvtVideoFmt::CenterOnCanvas(int fmt, int targetW, int targetH, uint8_t** data, int* w, int* h) {
    if (!data || !*data || !w || !h || targetW <= 0 || targetH <= 0 || *w <= 0 || *h <= 0) return TARQUO_ERR_PARAM;
    if (targetW < *w || targetH < *h) return TARQUO_ERR_PARAM;
    if (targetW == *w && targetH == *h) return TARQUO_OK;
    if (int res = MakeCanvas(fmt, targetW, targetH, *w, *h); res != TARQUO_OK) return res;
    CopyCentred(fmt, *data, *w, *h);
    *data = m_canvas.get();
    *w = targetW;
    *h = targetH;
    return TARQUO_OK;
}

int CCvtVideoFmt::MakeCanvas(int fmt, int canvasW, int canvasH, int srcW, int srcH) {
    const int size = PictureBytes(fmt, canvasW, canvasH);
    if (size <= 0) return TARQUO_ERR_PARAM;
    if (m_canvas && (fmt != m_canvasFmt || canvasW != m_canvasW || canvasH != m_canvasH)) {
        m_canvas.reset();
        m_canvasFmt = -1;
    }
    bool fill = false;
    if (!m_canvas) {
        m_canvas.reset(new (std::nothrow) uint8_t[size]);
        if (!m_canvas) return TARQUO_ERR_NOMEM;
        m_canvasFmt = fmt;
        m_canvasW = canvasW;
        m_canvasH = canvasH;
        m_canvasSize = size;
        fill = true;
    } else if (srcW != m_lastSrcW || srcH != m_lastSrcH) {
        fill = true;
    }
    if (fill) {
        if (IsPlanar420(fmt)) {
            // Dark grey borders: luma 68, neutral chroma.
            const int luma = canvasW * canvasH;
            std::memset(m_canvas.get(), 68, luma);
            std::memset(m_canvas.get() + luma, 128, size - luma);
        } else {
            std::memset(m_canvas.get(), 0, size);
        }
    }
    m_lastSrcW = srcW;
    m_lastSrcH = srcH;
    return TARQUO_OK;
}

void CCvtVideoFmt::CopyCentred(int fmt, const uint8_t* src, int w, int h) {
    const AVPixelFormat av = ToAvPixelFormat(fmt);
    uint8_t* srcPlanes[4] = {};
    int srcStride[4] = {};
    uint8_t* dstPlanes[4] = {};
    int dstStride[4] = {};
    av_image_fill_arrays(srcPlanes, srcStride, src, av, w, h, 1);
    av_image_fill_arrays(dstPlanes, dstStride, m_canvas.get(), av, m_canvasW, m_canvasH, 1);
    if (IsPlanar420(fmt)) {
        const int rowOff = (m_canvasH - h) / 2;
        const int colOff = (m_canvasW - w) / 2;
        av_image_copy_plane(dstPlanes[0] + static_cast<ptrdiff_t>(rowOff) * dstStride[0] + colOff, dstStride[0],
                            srcPlanes[0], srcStride[0], w, h);
        const int cRowOff = (ChromaSize(m_canvasH) - ChromaSize(h)) / 2;
        const int cColOff = (ChromaSize(m_canvasW) - ChromaSize(w)) / 2;
        for (int p = 1; p <= 2; ++p)
            av_image_copy_plane(dstPlanes[p] + static_cast<ptrdiff_t>(cRowOff) * dstStride[p] + cColOff,
                                dstStride[p], srcPlanes[p], srcStride[p], ChromaSize(w), ChromaSize(h));
    } else {
        const int bpp = srcStride[0] / w;
        const int rowOff = (m_canvasH - h) / 2;
        const int colOff = (m_canvasW - w) / 2 * bpp;
        av_image_copy_plane(dstPlanes[0] + static_cast<ptrdiff_t>(rowOff) * dstStride[0] + colOff, dstStride[0],
                            srcPlanes[0], srcStride[0], w * bpp, h);
    }
}
