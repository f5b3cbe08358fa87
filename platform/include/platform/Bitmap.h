#pragma once
// Bitmaps stand in for the program's bitmap handles where they cross into the engine
// (generated still sources): pixels are copied in at creation, so the handle owns them.
#include <cstdint>
#include <vector>

#include "platform/Export.h"
#include "platform/HandleTable.h"

namespace platform {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;  // BGRA32, top-down, stride width * 4

    int Stride() const { return width * 4; }
};

// Copies width x height BGRA32 pixels (rows `stride` bytes apart, top-down). Returns 0 for
// an empty size or null pixels.
PLATFORM_API Handle CreateBitmap(int width, int height, const std::uint8_t* bgra, int stride);
PLATFORM_API bool DeleteBitmap(Handle h);
PLATFORM_API std::shared_ptr<const Bitmap> FindBitmap(Handle h);

}  // namespace platform
