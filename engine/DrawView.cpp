#include "DrawView.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "CvtVideoFmt.h"
#include "PixelFormat.h"
#include "platform/VideoTarget.h"

namespace {

using TargetPtr = std::shared_ptr<const platform::VideoTarget>;

// The target behind a window handle, or null when the window is gone.
TargetPtr LiveTarget(TarquoWindow window) {
    TargetPtr target = platform::FindVideoTarget(window);
    if (!target || (target->alive && !target->alive(target->user))) return nullptr;
    return target;
}

// Frames of a format the engine has no number for are taken as planar 4:2:0.
int SourceFormat(int pixelFormat) {
    return ToAvPixelFormat(pixelFormat) == AV_PIX_FMT_NONE ? TARQUO_PIX_YUV420P : pixelFormat;
}

// Source span [first, last) of each destination sample along one axis: nearest sampling,
// or, when averaging, every source sample the destination sample covers.
struct Span {
    int first;
    int last;
};
std::vector<Span> AxisSpans(int origin, int sourceLength, int destLength, bool average) {
    std::vector<Span> spans(destLength);
    for (int d = 0; d < destLength; ++d) {
        const int first = origin + static_cast<int>(std::int64_t{d} * sourceLength / destLength);
        int last = first + 1;
        if (average)
            last = std::max(last, origin + static_cast<int>(std::int64_t{d + 1} * sourceLength / destLength));
        spans[d] = {first, last};
    }
    return spans;
}

// acc = row (first) or acc += row, byte by byte. In blocks of a fixed 16 bytes, which the
// compiler puts on vectors where it leaves a loop of unknown length alone (four times faster).
void SumRow(std::uint32_t* __restrict acc, const std::uint8_t* __restrict row, std::size_t n, bool first) {
    constexpr std::size_t kBlock = 16;
    std::size_t i = 0;
    if (first) {
        for (; i + kBlock <= n; i += kBlock)
            for (std::size_t k = 0; k < kBlock; ++k) acc[i + k] = row[i + k];
        for (; i < n; ++i) acc[i] = row[i];
    } else {
        for (; i + kBlock <= n; i += kBlock)
            for (std::size_t k = 0; k < kBlock; ++k) acc[i + k] += row[i + k];
        for (; i < n; ++i) acc[i] += row[i];
    }
}

}  // namespace

CDrawView::CDrawView() = default;
CDrawView::~CDrawView() = default;

bool CDrawView::CreateSurfaces(TarquoWindow window, int width, int height) {
    if (!LiveTarget(window) || width <= 0 || height <= 0) return false;
    m_surfaceWidth = width;
    m_surfaceHeight = height;
    return true;
}

void CDrawView::ReleaseSurfaces() {
    m_canvas.Free();
    m_surfaceWidth = m_surfaceHeight = 0;
}

void CDrawView::Reset() {
    ReleaseSurfaces();
    m_window = 0;
    m_rgbCvt.reset();
}

void CDrawView::SetPaintCallback(PaintCallback callback, void* user) {
    m_paint = callback;
    m_paintUser = user;
    m_rgbMode = callback != nullptr;
}

void CDrawView::Draw(int pixelFormat, int width, int height, const std::uint8_t* data, int len, bool present) {
    if (!data || len <= 0 || pixelFormat == -1 || width <= 0 || height <= 0) return;
    const TargetPtr target = LiveTarget(m_window);
    if (!target) return;

    if (width != m_surfaceWidth || height != m_surfaceHeight) {
        ReleaseSurfaces();
        CreateSurfaces(m_window, width, height);
    }
    // The default path prepares a held-back frame without showing it; with a paint
    // callback or the GDI switch every frame is shown.
    if (!present && !m_rgbMode && !m_useGdi) return;

    const int format = SourceFormat(pixelFormat);
    const int frameBytes = PictureBytes(format, width, height);
    if (frameBytes <= 0 || len < frameBytes) return;

    if (!m_rgbCvt) {
        m_rgbCvt.reset(new (std::nothrow) CCvtVideoFmt);
        if (!m_rgbCvt) return;
    }
    // Packed RGB frames are bottom-up and read flipped; planar ones carry V before U. The
    // result is BGRA, top-down, at the frame size, and stays in the converter's own frame:
    // copied out, it cost a frame-size copy per picture.
    if (m_rgbCvt->ConvertToOwnFrame(format, width, height, data, len, TARQUO_PIX_BGRA, width, height, true) != TARQUO_OK)
        return;
    const AVFrame* picture = m_rgbCvt->ScaledPicture();

    int clientWidth = 0, clientHeight = 0;
    if (!target->clientSize || !target->clientSize(target->user, &clientWidth, &clientHeight)) return;
    if (clientWidth <= 0 || clientHeight <= 0) return;

    // The region is kept inside the frame; one that misses it shows the whole frame.
    Region region = m_region;
    region.left = std::max(region.left, 0);
    region.top = std::max(region.top, 0);
    region.right = std::min(region.right, width);
    region.bottom = std::min(region.bottom, height);
    if (region.Empty()) region = {0, 0, width, height};

    if (!Stretch(picture->data[0], picture->linesize[0], region, clientWidth, clientHeight)) return;
    TarquoCanvas canvas{m_canvas.Data(), clientWidth, clientHeight, clientWidth * 4};
    if (m_paint) m_paint(&canvas, m_paintUser);
    if (target->present) target->present(target->user, canvas.bits, clientWidth, clientHeight, canvas.stride);
}

bool CDrawView::Stretch(const std::uint8_t* picture, int pictureStride, const Region& region, int clientWidth,
                        int clientHeight) {
    const std::size_t bytes = static_cast<std::size_t>(clientWidth) * clientHeight * 4;
    if (!m_canvas.Resize(bytes)) return false;
    const int regionWidth = region.right - region.left, regionHeight = region.bottom - region.top;
    const std::size_t srcStride = static_cast<std::size_t>(pictureStride), dstStride = std::size_t(clientWidth) * 4;
    std::uint8_t* out = m_canvas.Data();

    if (regionWidth == clientWidth && regionHeight == clientHeight) {
        for (int y = 0; y < clientHeight; ++y)
            std::memcpy(out + y * dstStride, picture + (region.top + y) * srcStride + region.left * 4, dstStride);
        return true;
    }
    // Smoothing (an area average) only when the picture is made narrower; otherwise the
    // nearest sample, which keeps enlarged pictures sharp.
    const bool smooth = clientWidth < regionWidth;
    const std::vector<Span> cols = AxisSpans(region.left, regionWidth, clientWidth, smooth);
    const std::vector<Span> rows = AxisSpans(region.top, regionHeight, clientHeight, smooth);
    const std::size_t rowBytes = std::size_t(regionWidth) * 4;
    std::vector<std::uint64_t> reciprocals;
    if (smooth) {
        int maxRows = 1, maxCols = 1;
        for (const Span& r : rows) maxRows = std::max(maxRows, r.last - r.first);
        for (const Span& c : cols) maxCols = std::max(maxCols, c.last - c.first);
        try {
            m_rowSums.resize(rowBytes);
            // A shrink so steep that the table would be large divides instead.
            reciprocals.resize(std::min<std::size_t>(std::size_t(maxRows) * std::size_t(maxCols), 4096) + 1);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (std::size_t n = 1; n < reciprocals.size(); ++n) reciprocals[n] = ((std::uint64_t{1} << 40) + n - 1) / n;
    }
    for (int y = 0; y < clientHeight; ++y) {
        std::uint8_t* dst = out + y * dstStride;
        if (!smooth) {
            // An enlarged picture repeats source rows: a repeat is the row above once more.
            if (y > 0 && rows[y].first == rows[y - 1].first) {
                std::memcpy(dst, dst - dstStride, dstStride);
                continue;
            }
            const std::uint8_t* src = picture + rows[y].first * srcStride;
            for (int x = 0; x < clientWidth; ++x) std::memcpy(dst + 4 * x, src + 4 * cols[x].first, 4);
            continue;
        }
        // The rows of the span are summed first, in one pass along the row, then the columns
        // of each sample: each source byte is read once, and the first pass vectorises.
        std::uint32_t* acc = m_rowSums.data();
        for (int sy = rows[y].first; sy < rows[y].last; ++sy)
            SumRow(acc, picture + sy * srcStride + region.left * 4, rowBytes, sy == rows[y].first);
        const unsigned rowSpan = unsigned(rows[y].last - rows[y].first);
        for (int x = 0; x < clientWidth; ++x) {
            std::uint32_t sum[4] = {0, 0, 0, 0};
            for (int sx = cols[x].first - region.left; sx < cols[x].last - region.left; ++sx)
                for (int k = 0; k < 4; ++k) sum[k] += acc[4 * sx + k];
            const unsigned n = rowSpan * unsigned(cols[x].last - cols[x].first);
            // (sum + n / 2) / n by a multiplication: exact while (sum + n / 2) * n < 2^40,
            // far more than a byte sum of the table's n samples reaches.
            if (n < reciprocals.size()) {
                const std::uint64_t m = reciprocals[n];
                for (int k = 0; k < 4; ++k)
                    dst[4 * x + k] = static_cast<std::uint8_t>((std::uint64_t(sum[k] + n / 2) * m) >> 40);
            } else {
                for (int k = 0; k < 4; ++k) dst[4 * x + k] = static_cast<std::uint8_t>((sum[k] + n / 2) / n);
            }
        }
    }
    return true;
}
