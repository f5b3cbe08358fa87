#pragma once
// The engine's pixel-format numbers (MediaFrameInfo::pixFmt, the TARQUO_PIX_ values) are an
// interface of their own: they are mapped to FFmpeg's values through one table, never cast.
extern "C" {
#include <libavutil/pixfmt.h>
}

// FFmpeg's format for an engine number; AV_PIX_FMT_NONE for a number the engine does not know.
AVPixelFormat ToAvPixelFormat(int enginePixFmt);
// The engine number for an FFmpeg format; -1 when the engine has no number for it.
int FromAvPixelFormat(AVPixelFormat avFmt);

// Packed RGB formats: stored bottom-up by the engine, flipped on every hand-over to FFmpeg.
bool IsPackedRgb(int enginePixFmt);

// Bytes of one picture. Planar 4:2:0 takes w x h x 3 / 2 for even sizes (chroma rounded up
// for odd sizes, as FFmpeg lays the planes out); -1 for an unknown format or a bad size.
int PictureBytes(int enginePixFmt, int width, int height);
int PictureBytes(AVPixelFormat avFmt, int width, int height);

// A 4:2:0 picture a decoder hands straight to an export keeps its file's BT.709 matrix rather
// than going through BT.601 and back; MediaFrameInfo::reserved then holds this value. 0 there
// is the engine's own BT.601.
constexpr int kPictureBt709 = 1;
