#pragma once
// The picture operations a player applies to each video frame before it is shown or
// encoded: quarter turns, rotation by any angle onto a canvas, mirror, colour values and
// the three video effects. Plain loops over bytes on the calling thread; nothing locks.
//
// Frame layouts: planar 4:2:0 (format 0) is width x height luma bytes followed by two
// chroma planes of (width / 2) x (height / 2) bytes, V first, then U. RGB24 (format 2) is
// three bytes per pixel (B, G, R in memory), rows bottom-up, no padding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Tarquo.h"

// Bytes of a planar 4:2:0 picture with integer chroma halves.
std::size_t PlanarPictureSize(int width, int height);

// Turns a planar 4:2:0 picture by index x 90 degrees: 1 clockwise, 2 half a turn, 3
// counter-clockwise (0 copies). dst holds as many bytes as the frame. False for another
// pixel format, a null pointer, a non-positive size or an index outside 0..3.
bool RotateQuarter(int pixelFormat, const std::uint8_t* src, std::uint8_t* dst, int width, int height, int index);

// One run of covered canvas pixels: destination offset within its plane, pixel count and
// the source position of the first pixel in 16.16 fixed point.
struct RotateSpan {
    std::int32_t offset;
    std::int32_t count;
    std::int32_t x;
    std::int32_t y;
};

// The canvas a picture is rotated onto by an arbitrary angle, with the span tables that
// make the per-frame work a table-driven copy. One per player, reused between frames.
class RotateCanvas {
public:
    RotateCanvas() = default;
    RotateCanvas(const RotateCanvas&) = delete;
    RotateCanvas& operator=(const RotateCanvas&) = delete;

    // Sets the angle by its sine and cosine and the colour of uncovered canvas pixels
    // (0x00BBGGRR); the next frame rebuilds the canvas and its tables.
    void SetAngle(double sine, double cosine, TarquoColorRef fill);

    // A planar 4:2:0 canvas of the given size, filled with the fill colour. False (and no
    // canvas) when it cannot be allocated.
    bool Alloc(int canvasWidth, int canvasHeight);
    void Free();

    // The last rotated picture: planar 4:2:0 of Width() x Height().
    const std::uint8_t* Data() const { return m_buffer.get(); }
    std::uint8_t* Data() { return m_buffer.get(); }
    std::size_t Size() const { return m_size; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    double Sine() const { return m_sine; }
    double Cosine() const { return m_cosine; }

private:
    friend bool RotateAnyAngle(RotateCanvas& canvas, const std::uint8_t* src, int width, int height);

    void Fill();
    void BuildSpans(std::vector<RotateSpan>& spans, int srcWidth, int srcHeight, int canvasWidth,
                    int canvasHeight) const;

    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_size = 0;
    std::uint8_t* m_luma = nullptr;
    std::uint8_t* m_chromaV = nullptr;
    std::uint8_t* m_chromaU = nullptr;
    int m_width = 0;
    int m_height = 0;
    double m_sine = 0.0;
    double m_cosine = 0.0;
    std::int32_t m_stepX = 0;  // 16.16: source change per canvas pixel along a row
    std::int32_t m_stepY = 0;
    TarquoColorRef m_fill = 0;
    int m_builtWidth = 0;  // source size the canvas and tables were made for; 0 forces a rebuild
    int m_builtHeight = 0;
    std::vector<RotateSpan> m_lumaSpans;
    std::vector<RotateSpan> m_chromaSpans;
};

// Rotates a planar 4:2:0 frame onto the canvas (source = centre + R x (destination -
// centre), R = [[cos, -sin], [sin, cos]]); the canvas is the frame size rounded up to
// multiples of 16. False when the canvas cannot be made; the frame then stays unrotated.
bool RotateAnyAngle(RotateCanvas& canvas, const std::uint8_t* src, int width, int height);

// Left-right mirror of a planar 4:2:0 picture, in place.
void MirrorPicture(std::uint8_t* picture, int width, int height);

// Brightness, contrast and saturation (each -100..100, 0 = unchanged) of a planar 4:2:0
// picture, in place.
void AdjustColours(int brightness, int contrast, int saturation, std::uint8_t* picture, int width, int height);

// The video effects, in place on RGB24 frames. SmoothFilter may be given the same buffer
// as source and destination; pixels already written then serve as neighbours of later ones.
void SepiaFilter(std::uint8_t* rgb, int width, int height);
void SmoothFilter(const std::uint8_t* src, std::uint8_t* dst, int width, int height);
void GlowFilter(std::uint8_t* rgb, int width, int height);
