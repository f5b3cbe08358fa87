#pragma once
// One frame to a complete picture file image in memory: a JPEG through FFmpeg's "mjpeg"
// muxer or a 24-bit BMP. Each call builds and frees its own converters and contexts.
#include <cstdint>

#include "Tarquo.h"

class CStillPicture {
public:
    // info: pixel format 0 (planar 4:2:0, V before U) or 2 (RGB24, bottom-up), width, height.
    // width and height below 1 keep the frame's size. On success *out is a new[] buffer of
    // *outLen bytes for the caller; on failure nothing is written.
    static int Convert(const MediaFrameInfo* info, const uint8_t* src, int len, int kind, uint8_t** out, int* outLen,
                       int width, int height);

    // A 54-byte header and the bottom-up rows of w x h x 3 bytes, each padded to 4 bytes.
    static int MakeBmp(const uint8_t* rows, int w, int h, uint8_t** out, int* outLen);

private:
    static int JpegFromPlanar(const uint8_t* src, int w, int h, int tw, int th, uint8_t** out, int* outLen);
    static int JpegFromRgb(const uint8_t* src, int w, int h, int tw, int th, uint8_t** out, int* outLen);
    static int BmpFromPlanar(const uint8_t* src, int w, int h, int tw, int th, uint8_t** out, int* outLen);
    // The encoder step: planes of a w x h 4:2:0 picture in FFmpeg's U-before-V order.
    static int EncodeJpeg(uint8_t* const planes[3], const int strides[3], int w, int h, int tw, int th,
                          uint8_t** out, int* outLen);
};
