#pragma once
// Cached picture converter: pixel format and size changes through one nearest-neighbour
// scaler, with an optional padded canvas that keeps the picture's aspect ratio.
// Not locked: each object belongs to one owner and is used on its thread or under its lock.
#include <cstdint>
#include <memory>
#include <vector>

#include "FfmpegPtr.h"
#include "MappedBuffer.h"

class CCvtVideoFmt {
public:
    CCvtVideoFmt();
    ~CCvtVideoFmt();
    CCvtVideoFmt(const CCvtVideoFmt&) = delete;
    CCvtVideoFmt& operator=(const CCvtVideoFmt&) = delete;

    // Formats are the engine's pixel-format numbers. 0 when already prepared for the same
    // six values; 2 for a format the engine does not know; 1 when the scaler or the picture
    // descriptors cannot be made (the converter is then unprepared).
    int Prepare(int srcFmt, int dstFmt, int srcW, int srcH, int dstW, int dstH);
    // The same for FFmpeg formats the engine has no number for (decoded pictures).
    int PrepareAv(AVPixelFormat srcFmt, AVPixelFormat dstFmt, int srcW, int srcH, int dstW, int dstH);
    // Frees the descriptors, the scaler and the output buffer; the canvas stays.
    void Release();
    // The YCbCr matrix of conversions between RGB and YUV (limited range), kept across
    // Prepare calls. The engine's own pictures use BT.601 (the default).
    void SetColorMatrix(AVColorSpace matrix);

    // The general conversion. *out may name the caller's buffer (at least OutputSize()
    // bytes); when it is null the converter's own buffer is used and returned through it.
    // A destination size of -1 means the source size.
    int Convert(int srcFmt, int srcW, int srcH, const uint8_t* src, int dstFmt, uint8_t** out, int* outSize,
                bool flip, bool swapChroma, int dstW, int dstH, bool forceAspect);

    // Replace the picture (*data, *w, *h) by a canvas that holds it centred: of targetW:targetH's
    // aspect ratio, never smaller than the picture (FitToAspect), or of exactly the target
    // size (CenterOnCanvas, 2 when the target is smaller). The canvas belongs to the converter.
    int FitToAspect(int fmt, int targetW, int targetH, uint8_t** data, int* w, int* h);
    int CenterOnCanvas(int fmt, int targetW, int targetH, uint8_t** data, int* w, int* h);

    // Pieces for owners that run the steps themselves: fill the two descriptors with the
    // prepared sizes, flip or swap them as the frame rules ask, and scale.
    bool IsPrepared() const { return m_prepared; }
    AVFrame* SourcePicture() const { return m_src.get(); }
    AVFrame* DestPicture() const { return m_dst.get(); }
    int FillSource(const uint8_t* data);
    int FillDestination(uint8_t* data);
    // The converter's own destination buffer of OutputSize() bytes, made on first need;
    // null when it cannot be had or nothing is prepared.
    uint8_t* OutputBuffer();
    int OutputSize() const { return m_outSize; }
    // Scales the whole source height from the source descriptor into the destination one.
    int Scale();
    // Bytes a source's memory must run on past its last byte for ScaleInPlace.
    static constexpr int kSourceSlack = 64;
    // Scale for a packed source whose memory runs kSourceSlack bytes past its end: read where
    // it is, without the copy Scale makes of such a picture (a screen's: 8 MB at 1920 x 1080).
    int ScaleInPlace();
    // The general conversion for owners that read the picture where it is or hand it on by
    // reference: it stays in the scaler's own aligned, padded frame (ScaledPicture; valid until
    // the next conversion), with no copy out. A packed RGB source is read flipped (its rows are
    // bottom-up); swapChroma puts a planar source's V,U planes in FFmpeg's order. A frame that
    // something still holds is replaced, never written over. A source whose srcLen is
    // shorter than its format and size take is refused (2).
    int ConvertToOwnFrame(int srcFmt, int srcW, int srcH, const uint8_t* src, int srcLen, int dstFmt, int dstW,
                          int dstH, bool swapChroma);
    const AVFrame* ScaledPicture() const { return m_padded.get(); }
    // The same for a planar 4:2:0 picture (V before U with swapChroma) that keeps its size and
    // only changes YCbCr matrix: written into that frame in one pass, without the scaler.
    int ChangeMatrixToOwnFrame(const uint8_t* src, int width, int height, bool swapChroma, AVColorSpace from,
                               AVColorSpace to);
    // The same from planes where they are (Y, U, V), such as a decoder's own frame.
    int ChangeMatrixToOwnFrame(const uint8_t* const planes[3], const int strides[3], int width, int height,
                               AVColorSpace from, AVColorSpace to);

    // The decoders' path: a decoded picture to planar 4:2:0 at its size rounded to a
    // multiple of 4 ((v + 2) / 4 * 4), in the converter's own buffer (chroma still U first).
    // The prepared sizes stay cached while the pictures keep their size and format.
    int ConvertDecoded(const AVFrame* frame, uint8_t** out, int* outSize, int* outW, int* outH);
    // Prepares that path ahead of the first picture (from the decoder's announced format).
    int PrepareDecoded(AVPixelFormat fmt, int width, int height);

    // Points plane 0 at its last row and negates its stride (planes 1 and 2 likewise with
    // the chroma height), so that a bottom-up picture reads top-down and the other way.
    static void FlipPicture(AVFrame* pic, AVPixelFormat fmt, int height);
    // Exchanges the two chroma plane pointers and strides (the engine keeps V before U).
    static void SwapChroma(AVFrame* pic);
    // Re-expresses a limited-range 4:2:0 picture (planes in FFmpeg's Y, U, V order) made
    // with one YCbCr matrix in another, in place: the same colours for a reader that
    // follows the new matrix. BT.709 and BT.601 (any other value counts as BT.601).
    static void ChangeMatrix(uint8_t* const planes[3], const int strides[3], int width, int height,
                             AVColorSpace from, AVColorSpace to);
    // The same from one picture into another of the same size (a plain copy when the two
    // matrices are one): the change costs no pass of its own where a copy is made anyway.
    static void ChangeMatrix(const uint8_t* const src[3], const int srcStrides[3], uint8_t* const dst[3],
                             const int dstStrides[3], int width, int height, AVColorSpace from, AVColorSpace to);

private:
    void ApplyMatrix();
    int MakeCanvas(int fmt, int canvasW, int canvasH, int srcW, int srcH);
    void CopyCentred(int fmt, const uint8_t* src, int w, int h);
    bool ScaleFrom(const uint8_t* const srcData[], const int srcStride[], bool sourceHasSlack = false);
    bool ScaleIntoPadded(const uint8_t* const srcData[], const int srcStride[], bool sourceHasSlack = false);
    // m_padded allocated for the prepared destination and free for writing.
    bool WritablePadded();

    CMappedBuffer m_out;
    int m_outSize = 0;
    bool m_prepared = false;
    SwsContextPtr m_sws;
    AVColorSpace m_matrix = AVCOL_SPC_SMPTE170M;
    AVFramePtr m_src;
    AVFramePtr m_dst;
    AVFramePtr m_padded;  // what the scaler writes; copied into m_dst unless handed on as it is
    std::vector<uint8_t> m_packedCopy;  // a packed source with room after its last row
    int m_canvasFmt = -1;
    std::unique_ptr<uint8_t[]> m_canvas;
    int m_canvasW = 0;
    int m_canvasH = 0;
    int m_canvasSize = 0;
    int m_lastSrcW = 0;
    int m_lastSrcH = 0;
    // source format, destination format, source size, destination size
    AVPixelFormat m_srcFmt = AV_PIX_FMT_NONE;
    AVPixelFormat m_dstFmt = AV_PIX_FMT_NONE;
    int m_srcW = 0, m_srcH = 0, m_dstW = 0, m_dstH = 0;
};
