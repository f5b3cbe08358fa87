/*
 * Translates pixel-format numbers by scanning one constant table in either direction, and sizes
 * pictures by translating first and then asking FFmpeg.
 */
#include "PixelFormat.h"

#include "Tarquo.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

struct PixelFormatPair {
    int engine;
    AVPixelFormat av;
};

// RGB24 frames of the engine are B,G,R in memory (a 24-bit DIB), RGB555 is the
// little-endian 16-bit word x RRRRR GGGGG BBBBB.
constexpr PixelFormatPair kPixelFormats[] = {
    {TARQUO_PIX_YUV420P, AV_PIX_FMT_YUV420P},
    {TARQUO_PIX_RGB24, AV_PIX_FMT_BGR24},
    {TARQUO_PIX_YUVJ420P, AV_PIX_FMT_YUVJ420P},
    {TARQUO_PIX_BGRA, AV_PIX_FMT_BGRA},
    {TARQUO_PIX_RGB555, AV_PIX_FMT_RGB555LE},
};

}  // namespace

AVPixelFormat ToAvPixelFormat(int enginePixFmt) {
    for (const auto& p : kPixelFormats)
        if (p.engine == enginePixFmt) return p.av;
    return AV_PIX_FMT_NONE;
}

int FromAvPixelFormat(AVPixelFormat avFmt) {
    for (const auto& p : kPixelFormats)
        if (p.av == avFmt) return p.engine;
    return -1;
}

// Kept apart from the table: a packed RGB row added there must be named here too.
bool IsPackedRgb(int enginePixFmt) {
    return enginePixFmt == TARQUO_PIX_RGB24 || enginePixFmt == TARQUO_PIX_BGRA || enginePixFmt == TARQUO_PIX_RGB555;
}

int PictureBytes(AVPixelFormat avFmt, int width, int height) {
    if (avFmt == AV_PIX_FMT_NONE || width <= 0 || height <= 0) return -1;
    // Alignment 1 means rows without padding: 5 x 3 in planar 4:2:0 gives 15 + 6 + 6 = 27 bytes.
    const int size = av_image_get_buffer_size(avFmt, width, height, 1);
    return size < 0 ? -1 : size;
}

// An unknown number becomes AV_PIX_FMT_NONE, which the other overload turns into -1.
int PictureBytes(int enginePixFmt, int width, int height) {
    return PictureBytes(ToAvPixelFormat(enginePixFmt), width, height);
}
