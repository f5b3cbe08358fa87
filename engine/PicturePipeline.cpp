/*
 * Turns, mirrors, recolours and filters pictures held in memory. The geometry and colour-value
 * functions work on planar 4:2:0 pictures whose three planes follow one another without padding,
 * and find them through the same size helper. Free rotation keeps its canvas and a list of covered
 * runs between calls, so that a new angle or picture size costs a rebuild and further frames only
 * copy samples. The sepia, smoothing and glow filters work on packed three-byte pixels with no gap
 * between rows; glow builds a one-byte mask, blurs it and blends it back.
 */
#include "PicturePipeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

namespace {

inline std::uint8_t ClampByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Sizes of one 4:2:0 picture's planes. The chroma sides round down, so a 5 x 5 picture has 25 luma
// bytes and two chroma planes of 2 x 2, 33 bytes in all; the offsets of the chroma planes must
// come from here, not from a quarter of the luma.
struct PlanarPlanes {
    int chromaWidth;
    int chromaHeight;
    std::size_t lumaSize;
    std::size_t chromaSize;
};

PlanarPlanes PlanesOf(int width, int height) {
    const int cw = width / 2, ch = height / 2;
    return {cw, ch, static_cast<std::size_t>(width) * height, static_cast<std::size_t>(cw) * ch};
}

constexpr int kTurnTile = 32;

// One plane of pw x ph bytes turned by index quarter turns into dst.
void TurnPlane(const std::uint8_t* src, std::uint8_t* dst, int pw, int ph, int index) {
    const std::size_t n = static_cast<std::size_t>(pw) * ph;
    switch (index) {
    case 0:
        std::memcpy(dst, src, n);
        break;
    case 1:  // clockwise: output row r is source column r read from the bottom up
    case 3:  // counter-clockwise: output row r is source column pw - 1 - r read from the top down
        // In square tiles, so that the source rows a tile reads down stay in the cache: read
        // column by column across the whole picture, a camera's turned view cost a core's fifth.
        for (int r0 = 0; r0 < pw; r0 += kTurnTile)
            for (int j0 = 0; j0 < ph; j0 += kTurnTile) {
                // The last tile of a row or column is cut at the plane's edge, so sides that are
                // no multiple of 32 work too.
                const int r1 = std::min(r0 + kTurnTile, pw), j1 = std::min(j0 + kTurnTile, ph);
                for (int r = r0; r < r1; ++r) {
                    // After a quarter turn a row of the output is ph bytes long. For a plane 3
                    // wide and 2 high, index 1 fills output row 0 with source column 0, the lower
                    // sample first.
                    std::uint8_t* out = dst + static_cast<std::size_t>(r) * ph;
                    if (index == 1)
                        for (int j = j0; j < j1; ++j) out[j] = src[static_cast<std::size_t>(ph - 1 - j) * pw + r];
                    else
                        for (int j = j0; j < j1; ++j) out[j] = src[static_cast<std::size_t>(j) * pw + (pw - 1 - r)];
                }
            }
        break;
    case 2:
        // Reading the whole plane backwards reverses the rows and the samples in each row at once,
        // which is a half turn.
        std::reverse_copy(src, src + n, dst);
        break;
    }
}

void ReverseRows(std::uint8_t* plane, int pw, int ph) {
    for (int y = 0; y < ph; ++y) std::reverse(plane + static_cast<std::size_t>(y) * pw, plane + (y + 1) * std::size_t(pw));
}

}  // namespace

std::size_t PlanarPictureSize(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const PlanarPlanes p = PlanesOf(width, height);
    return p.lumaSize + 2 * p.chromaSize;
}

// Width and height describe the source; for index 1 and 3 the result is height x width. The plane
// offsets hold for both, as swapping the sides leaves each plane's byte count the same. The two
// buffers must not overlap, since samples are read after others have been written.
bool RotateQuarter(int pixelFormat, const std::uint8_t* src, std::uint8_t* dst, int width, int height, int index) {
    if (!dst || !src || width <= 0 || height <= 0 || pixelFormat != TARQUO_PIX_YUV420P) return false;
    if (index < 0 || index > 3) return false;
    const PlanarPlanes p = PlanesOf(width, height);
    TurnPlane(src, dst, width, height, index);
    TurnPlane(src + p.lumaSize, dst + p.lumaSize, p.chromaWidth, p.chromaHeight, index);
    TurnPlane(src + p.lumaSize + p.chromaSize, dst + p.lumaSize + p.chromaSize, p.chromaWidth, p.chromaHeight,
              index);
    return true;
}

// ---- rotation by any angle -------------------------------------------------------------

void RotateCanvas::SetAngle(double sine, double cosine, TarquoColorRef fill) {
    m_sine = sine;
    m_cosine = cosine;
    m_fill = fill;
    // A built size of 0 matches no valid picture, so the next RotateAnyAngle rebuilds the runs and
    // paints the canvas with the new fill.
    m_builtWidth = m_builtHeight = 0;
}

bool RotateCanvas::Alloc(int canvasWidth, int canvasHeight) {
    // The old buffer goes first, so a failure below leaves an empty canvas with null planes and
    // zero sizes.
    Free();
    const std::size_t size = PlanarPictureSize(canvasWidth, canvasHeight);
    if (size == 0) return false;
    m_buffer.reset(new (std::nothrow) std::uint8_t[size]);
    if (!m_buffer) return false;
    const PlanarPlanes p = PlanesOf(canvasWidth, canvasHeight);
    m_size = size;
    m_width = canvasWidth;
    m_height = canvasHeight;
    m_luma = m_buffer.get();
    m_chromaV = m_luma + p.lumaSize;
    m_chromaU = m_chromaV + p.chromaSize;
    Fill();
    return true;
}

void RotateCanvas::Free() {
    m_buffer.reset();
    m_size = 0;
    m_luma = m_chromaV = m_chromaU = nullptr;
    m_width = m_height = 0;
}

void RotateCanvas::Fill() {
    // BT.601 limited range. The first chroma plane of our frames is V, the second U.
    const double r = m_fill & 0xFF, g = (m_fill >> 8) & 0xFF, b = (m_fill >> 16) & 0xFF;
    // The colour has red in its low byte. Pure red gives luma 81 (0.257 * 255 + 16 = 81.5, cut), V
    // 239 and U 90; black gives 16, 128 and 128.
    const auto y = static_cast<std::uint8_t>(0.257 * r + 0.504 * g + 0.098 * b + 16);
    const auto v = static_cast<std::uint8_t>(0.439 * r - 0.368 * g - 0.071 * b + 128);
    const auto u = static_cast<std::uint8_t>(0.439 * b - 0.291 * g - 0.148 * r + 128);
    const PlanarPlanes p = PlanesOf(m_width, m_height);
    std::memset(m_luma, y, p.lumaSize);
    std::memset(m_chromaV, v, p.chromaSize);
    std::memset(m_chromaU, u, p.chromaSize);
}

// Finds, for each canvas row, the run of samples whose source position lies inside the picture. It
// maps backwards, from canvas to source, so a run has no holes. Positions are 16.16 fixed point:
// 65536 is one source sample. A side of 0, as the chroma of a picture one sample wide has, adds no
// runs and leaves the fill colour.
void RotateCanvas::BuildSpans(std::vector<RotateSpan>& spans, int sw, int sh, int cw, int chgt) const {
    if (sw <= 0 || sh <= 0 || cw <= 0 || chgt <= 0) return;
    // The same whole-number steps as in the copy loop of RotateAnyAngle. The bounds tested here
    // are then exactly the positions read there, which is why that loop needs no bounds check.
    const std::int64_t stepX = m_stepX, stepY = m_stepY;
    const auto rowStepX = static_cast<std::int64_t>(-m_sine * 65536);
    const auto rowStepY = static_cast<std::int64_t>(m_cosine * 65536);
    const double cx = ((cw - sw) >> 1) + (sw >> 1);
    const double cy = ((chgt - sh) >> 1) + (sh >> 1);
    // The start is chosen so that the canvas centre (cx, cy) reads the picture's centre. One
    // canvas sample to the right moves the source by (cosine, sine), one row down by (-sine,
    // cosine). With sine 1 and cosine 0, going right reads down a source column, a
    // counter-clockwise quarter turn.
    const auto x0 = static_cast<std::int64_t>((m_sine * cy - m_cosine * cx + (sw >> 1)) * 65536);
    const auto y0 = static_cast<std::int64_t>(((sh >> 1) - (m_sine * cx + m_cosine * cy)) * 65536);
    const std::int64_t limitX = std::int64_t{sw} << 16, limitY = std::int64_t{sh} << 16;
    auto covered = [&](std::int64_t X, std::int64_t Y) { return X >= 0 && X < limitX && Y >= 0 && Y < limitY; };

    // The covered region is convex, so each row holds at most one run. Every row is looked
    // at, so a thin picture whose middle row misses the canvas centre still gets its runs.
    for (int row = 0; row < chgt; ++row) {
        const std::int64_t rowX = x0 + row * rowStepX, rowY = y0 + row * rowStepY;
        int first = 0;
        while (first < cw && !covered(rowX + first * stepX, rowY + first * stepY)) ++first;
        if (first == cw) continue;
        int last = first;
        while (last + 1 < cw && covered(rowX + (last + 1) * stepX, rowY + (last + 1) * stepY)) ++last;
        // The start position is stored in 32 bits, which bounds the picture: a side of 32767 still
        // fits when shifted by 16.
        spans.push_back(RotateSpan{static_cast<std::int32_t>(row * cw + first), last - first + 1,
                                   static_cast<std::int32_t>(rowX + first * stepX),
                                   static_cast<std::int32_t>(rowY + first * stepY)});
    }
}

// Copies the picture, turned, into the canvas by taking the nearest lower source sample, without
// blending. The canvas is the picture's size rounded up to 16, not enlarged for the turn, so
// corners turned beyond it are cut off.
bool RotateAnyAngle(RotateCanvas& c, const std::uint8_t* src, int width, int height) {
    if (!src || width <= 0 || height <= 0) return false;
    // A missing buffer also forces the rebuild, as Free leaves the built size standing.
    if (width != c.m_builtWidth || height != c.m_builtHeight || !c.m_buffer) {
        // 1920 x 1080 gives a canvas of 1920 x 1088.
        const int cw = (width + 15) / 16 * 16, ch = (height + 15) / 16 * 16;
        // Cleared until the rebuild is complete, so that a failed Alloc is tried again on the next
        // call instead of passing for a finished canvas.
        c.m_builtWidth = c.m_builtHeight = 0;
        c.m_lumaSpans.clear();
        c.m_chromaSpans.clear();
        if (!c.Alloc(cw, ch)) return false;
        // Must be set before BuildSpans, which reads both steps.
        c.m_stepX = static_cast<std::int32_t>(c.m_cosine * 65536);
        c.m_stepY = static_cast<std::int32_t>(c.m_sine * 65536);
        c.BuildSpans(c.m_lumaSpans, width, height, cw, ch);
        c.BuildSpans(c.m_chromaSpans, width >> 1, height >> 1, cw >> 1, ch >> 1);
        c.m_builtWidth = width;
        c.m_builtHeight = height;
    }

    // Samples outside the runs are not touched. They keep the fill painted by Alloc, and since the
    // runs stay the same from frame to frame, no repainting is needed.
    const std::int32_t stepX = c.m_stepX, stepY = c.m_stepY;
    for (const RotateSpan& s : c.m_lumaSpans) {
        std::int32_t X = s.x, Y = s.y;
        std::uint8_t* out = c.m_luma + s.offset;
        for (int i = 0; i < s.count; ++i, X += stepX, Y += stepY)
            out[i] = src[static_cast<std::size_t>(Y >> 16) * width + (X >> 16)];
    }
    const PlanarPlanes p = PlanesOf(width, height);
    const std::uint8_t* srcV = src + p.lumaSize;
    const std::uint8_t* srcU = srcV + p.chromaSize;
    for (const RotateSpan& s : c.m_chromaSpans) {
        // Both chroma planes have the same shape, so one run and one source offset serve V and U
        // together.
        std::int32_t X = s.x, Y = s.y;
        std::uint8_t* outV = c.m_chromaV + s.offset;
        std::uint8_t* outU = c.m_chromaU + s.offset;
        for (int i = 0; i < s.count; ++i, X += stepX, Y += stepY) {
            const std::size_t at = static_cast<std::size_t>(Y >> 16) * p.chromaWidth + (X >> 16);
            outV[i] = srcV[at];
            outU[i] = srcU[at];
        }
    }
    return true;
}

// ---- mirror and colour values ----------------------------------------------------------

void MirrorPicture(std::uint8_t* picture, int width, int height) {
    if (!picture || width <= 0 || height <= 0) return;
    const PlanarPlanes p = PlanesOf(width, height);
    ReverseRows(picture, width, height);
    ReverseRows(picture + p.lumaSize, p.chromaWidth, p.chromaHeight);
    ReverseRows(picture + p.lumaSize + p.chromaSize, p.chromaWidth, p.chromaHeight);
}

// Works in place, in the order brightness, contrast, saturation. Each step limits its result to
// 0..255 before the next one, so values cut off by brightness are not brought back by a lower
// contrast. A value of 0 skips its step.
void AdjustColours(int brightness, int contrast, int saturation, std::uint8_t* picture, int width, int height) {
    if (!picture || width <= 0 || height <= 0) return;
    const PlanarPlanes p = PlanesOf(width, height);
    std::uint8_t* luma = picture;
    std::uint8_t* chroma = picture + p.lumaSize;
    // Both chroma planes hold exactly chromaSize bytes each; for odd sizes that is less
    // than a quarter of the luma.
    const std::size_t chromaBytes = 2 * p.chromaSize;
    if (brightness != 0)
        for (std::size_t i = 0; i < p.lumaSize; ++i) luma[i] = ClampByte(luma[i] + brightness);
    if (contrast != 0) {
        // Contrast stretches luma around 127: with 50, k is 1.5 and a luma of 200 becomes 73 * 1.5
        // + 127 = 236. With -100 the whole plane becomes 127.
        const float k = static_cast<float>(contrast + 100) / 100.0f;
        for (std::size_t i = 0; i < p.lumaSize; ++i)
            luma[i] = ClampByte(static_cast<int>(static_cast<float>(luma[i] - 127) * k + 127.0f));
    }
    if (saturation != 0) {
        // Chroma is scaled around 128, its colourless value, so -100 gives a grey picture; with 50
        // a chroma of 100 becomes 86.
        const float k = static_cast<float>(saturation + 100) / 100.0f;
        for (std::size_t i = 0; i < chromaBytes; ++i)
            chroma[i] = ClampByte(static_cast<int>(static_cast<float>(chroma[i] - 128) * k + 128.0f));
    }
}

// ---- video effects ---------------------------------------------------------------------

void SepiaFilter(std::uint8_t* rgb, int width, int height) {
    if (!rgb || width <= 0 || height <= 0) return;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < n; ++i, rgb += 3) {
        // All three values are read before the first is written, because each result needs the old
        // blue, green and red. The bytes lie in that order.
        const double b = rgb[0], g = rgb[1], r = rgb[2];
        // Only an upper limit is needed, since no term is negative. White sums to 238.9 for blue
        // and above 255 for the other two, so it becomes 238, 255, 255.
        rgb[0] = static_cast<std::uint8_t>(std::min(0.272 * r + 0.534 * g + 0.131 * b, 255.0));
        rgb[1] = static_cast<std::uint8_t>(std::min(0.349 * r + 0.686 * g + 0.168 * b, 255.0));
        rgb[2] = static_cast<std::uint8_t>(std::min(0.393 * r + 0.769 * g + 0.189 * b, 255.0));
    }
}

namespace {

// Weight of a neighbour whose value differs by d from the centre: 256 within 15, else 0.
// Built once for the process, one entry per difference, rather than a 256 x 256 table of the
// same values for every picture: the smoothing runs per frame.
const std::array<int, 511>& SmoothWeights() {
    static const std::array<int, 511> table = [] {
        std::array<int, 511> t{};
        for (int d = -255; d <= 255; ++d) {
            // The division is between whole numbers and makes the hard step: 15 * 15 / 256 is 0,
            // so the weight is 256 * exp(0) = 256, while 16 * 16 / 256 is 1 and 256 * exp(-50) is
            // cut to 0.
            const float e = static_cast<float>(-(d * d) / 256);
            t[d + 255] = static_cast<int>(256.0f * std::exp(49.999996f * e));
        }
        return t;
    }();
    return table;
}

// Edge-preserving smoothing of one channel: samples pixelStride bytes apart, rows
// width x pixelStride bytes apart; the 21 x 21 window wraps around the picture's edges.
void SmoothChannel(const std::uint8_t* src, std::uint8_t* dst, int width, int height, int pixelStride) {
    // src and dst must be different buffers, as later windows still read the unsmoothed samples.
    // Every sample costs 441 reads, whatever the picture's size.
    const auto& weights = SmoothWeights();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelStride;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int centre = src[y * rowBytes + static_cast<std::size_t>(x) * pixelStride];
            // The index 255 + centre - v stays within 0..510 for byte values. For a centre of 100,
            // the neighbours from 85 to 115 are averaged and the others ignored, which keeps edges
            // sharp.
            const int* w = weights.data() + 255 + centre;  // w[-v] is the weight of value v
            long long sum = 0, norm = 0;
            for (int dy = -10; dy <= 10; ++dy) {
                // The remainder of a negative number is negative in C++, hence the added height:
                // row -10 of 480 becomes 470. The second remainder brings the rows that were not
                // negative back into range. In a picture smaller than the window, samples count
                // more than once.
                const int yy = ((y + dy) % height + height) % height;
                const std::uint8_t* row = src + yy * rowBytes;
                for (int dx = -10; dx <= 10; ++dx) {
                    const int xx = ((x + dx) % width + width) % width;
                    const int v = row[static_cast<std::size_t>(xx) * pixelStride];
                    const int weight = w[-v];
                    sum += static_cast<long long>(weight) * v;
                    norm += weight;
                }
            }
            // norm is at least 256, because the centre sample itself is in the window with full
            // weight, so the division has no zero case.
            dst[y * rowBytes + static_cast<std::size_t>(x) * pixelStride] = static_cast<std::uint8_t>(sum / norm);
        }
    }
}

// Fourth-order recursive approximation of a Gaussian: a causal pass plus an anticausal
// pass, each started from the steady state of the line's end sample.
class RecursiveGaussian {
public:
    explicit RecursiveGaussian(double sigma) {
        const double a0 = 1.6803, a1 = 3.735, w0 = 0.6318, w1 = 1.997;
        const double b0 = 1.783, b1 = 1.723, c0 = -0.6803, c1 = -0.2598;
        const double cw0 = std::cos(w0 / sigma), sw0 = std::sin(w0 / sigma);
        const double cw1 = std::cos(w1 / sigma), sw1 = std::sin(w1 / sigma);
        const double e0 = std::exp(-b0 / sigma), e1 = std::exp(-b1 / sigma);
        const double scale = 1.0 / (std::sqrt(2.0 * std::numbers::pi) * sigma);

        // m_n weighs the current and the three earlier inputs of the forward pass; m_d weighs the
        // four earlier outputs and serves both passes.
        m_n[0] = a0 + c0;
        m_n[1] = e1 * (c1 * sw1 - (c0 + 2 * a0) * cw1) + e0 * (a1 * sw0 - (2 * c0 + a0) * cw0);
        m_n[2] = 2 * e0 * e1 * ((a0 + c0) * cw1 * cw0 - a1 * cw1 * sw0 - c1 * cw0 * sw1) + c0 * e0 * e0 +
                 a0 * e1 * e1;
        m_n[3] = e1 * e0 * e0 * (c1 * sw1 - c0 * cw1) + e0 * e1 * e1 * (a1 * sw0 - a0 * cw0);
        m_d[0] = -2 * e1 * cw1 - 2 * e0 * cw0;
        m_d[1] = 4 * cw1 * cw0 * e0 * e1 + e1 * e1 + e0 * e0;
        m_d[2] = -2 * cw0 * e0 * e1 * e1 - 2 * cw1 * e1 * e0 * e0;
        m_d[3] = e0 * e0 * e1 * e1;
        for (double& n : m_n) n *= scale;
        // Anticausal numerators.
        m_m[0] = m_n[1] - m_d[0] * m_n[0];
        m_m[1] = m_n[2] - m_d[1] * m_n[0];
        m_m[2] = m_n[3] - m_d[2] * m_n[0];
        m_m[3] = -m_d[3] * m_n[0];
        // For a constant input each pass settles at the sum of its numerators divided by this sum.
        // Line starts from these gains, so the ends of a line are filtered as if their end sample
        // went on for ever.
        const double dsum = 1 + m_d[0] + m_d[1] + m_d[2] + m_d[3];
        m_causalGain = (m_n[0] + m_n[1] + m_n[2] + m_n[3]) / dsum;
        m_anticausalGain = (m_m[0] + m_m[1] + m_m[2] + m_m[3]) / dsum;
    }

    // Filters n samples stride bytes apart in place; the result is limited to 0..255.
    void Line(std::uint8_t* line, int n, std::size_t stride, std::vector<double>& out) const {
        // out is the caller's scratch buffer, resized here, so one filter object can serve many
        // lines without allocating for each. n must be at least 1, as the first and last samples
        // are read unconditionally.
        out.assign(n, 0.0);
        double x1, x2, x3, x4, y1, y2, y3, y4;
        x1 = x2 = x3 = line[0];
        y1 = y2 = y3 = y4 = m_causalGain * line[0];
        for (int i = 0; i < n; ++i) {
            const double x = line[i * stride];
            const double y = m_n[0] * x + m_n[1] * x1 + m_n[2] * x2 + m_n[3] * x3 - m_d[0] * y1 - m_d[1] * y2 -
                             m_d[2] * y3 - m_d[3] * y4;
            x3 = x2, x2 = x1, x1 = x;
            y4 = y3, y3 = y2, y2 = y1, y1 = y;
            out[i] = y;
        }
        // The backward pass starts beyond the end and uses only samples after i. The sample at i
        // itself is already counted in the forward pass.
        const double end = line[(n - 1) * stride];
        x1 = x2 = x3 = x4 = end;
        y1 = y2 = y3 = y4 = m_anticausalGain * end;
        for (int i = n - 1; i >= 0; --i) {
            const double y = m_m[0] * x1 + m_m[1] * x2 + m_m[2] * x3 + m_m[3] * x4 - m_d[0] * y1 - m_d[1] * y2 -
                             m_d[2] * y3 - m_d[3] * y4;
            // Reads the unfiltered sample, which is why results collect in out and the line is
            // overwritten only after both passes.
            x4 = x3, x3 = x2, x2 = x1, x1 = line[i * stride];
            y4 = y3, y3 = y2, y2 = y1, y1 = y;
            out[i] += y;
        }
        for (int i = 0; i < n; ++i) line[i * stride] = static_cast<std::uint8_t>(std::clamp(out[i], 0.0, 255.0));
    }

private:
    // Set once by the constructor and only read by Line.
    double m_n[4];
    double m_m[4];
    double m_d[4];
    double m_causalGain;
    double m_anticausalGain;
};

}  // namespace

// dst needs room for width x height x 3 bytes and must not overlap src.
void SmoothFilter(const std::uint8_t* src, std::uint8_t* dst, int width, int height) {
    if (!src || !dst || width <= 0 || height <= 0) return;
    // Each of the three channels of an RGB24 frame is smoothed as a picture of its own.
    for (int channel = 0; channel < 3; ++channel) SmoothChannel(src + channel, dst + channel, width, height, 3);
}

// Brightens light areas in place and lets them spill softly over their edges: a mask of the light
// pixels is blurred, then laid over each channel.
void GlowFilter(std::uint8_t* rgb, int width, int height) {
    if (!rgb || width <= 0 || height <= 0) return;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> mask(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* px = rgb + 3 * i;
        const int lo = std::min({px[0], px[1], px[2]}), hi = std::max({px[0], px[1], px[2]});
        // Halfway between the smallest and the largest channel, rounded: 0 and 255 give 128.
        const int lightness = static_cast<int>((lo + hi) * 0.5 + 0.5);
        // A steep S-curve around half lightness, halved so that the glow stays below full
        // strength: lightness 127 gives 51, 128 gives 76, and from about 140 on it is 127. Dark
        // pixels get 0.
        const double m = 255.0 / (std::exp((lightness / 255.0 - 0.5) * -202.0) + 1.0) * 0.5;
        mask[i] = static_cast<std::uint8_t>(std::clamp(m, 0.0, 255.0));
    }

    // The Gaussian falls to 1/255 at 1.6 pixels.
    static const RecursiveGaussian blur(std::sqrt(-(1.6 * 1.6) / (2.0 * std::log(1.0 / 255.0))));
    std::vector<double> scratch;
    // Columns first, with the picture's width as the step, then rows over that result; the two
    // one-way blurs together make the two-dimensional one.
    for (int x = 0; x < width; ++x) blur.Line(mask.data() + x, height, width, scratch);
    for (int y = 0; y < height; ++y) blur.Line(mask.data() + static_cast<std::size_t>(y) * width, width, 1, scratch);

    for (std::size_t i = 0; i < n; ++i) {
        const int m = mask[i];
        for (int k = 0; k < 3; ++k) {
            std::uint8_t& c = rgb[3 * i + k];
            // A screen blend: the inverted values are multiplied and divided by 255 with rounding,
            // by shifts alone. For c = 100 and m = 127, t is 155 * 128 + 128 = 19968, the quotient
            // 78 and the result 177. With m = 0 the channel stays as it was, and no mask value
            // darkens it.
            const int t = (255 - c) * (255 - m) + 128;
            c = static_cast<std::uint8_t>(255 - ((t + (t >> 8)) >> 8));
        }
    }
}
