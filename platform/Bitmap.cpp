/*
 * Keeps BGRA pixels behind handles in one table, copying the caller's rows so that the source may
 * go, and sharing the copy so that a found bitmap outlives DeleteBitmap while its pointer is held.
 */
#include "platform/Bitmap.h"

#include <cstring>

namespace platform {

namespace {
HandleTable<const Bitmap>& Bitmaps() {
    static HandleTable<const Bitmap> table(HandleKind::Bitmap);
    return table;
}
}  // namespace

Handle CreateBitmap(int width, int height, const std::uint8_t* bgra, int stride) {
    if (width <= 0 || height <= 0 || !bgra || stride < width * 4) return 0;
    auto bmp = std::make_shared<Bitmap>();
    bmp->width = width;
    bmp->height = height;
    bmp->bgra.resize(static_cast<std::size_t>(width) * height * 4);
    // Row padding is dropped: width 3 with stride 16 is stored as 12 bytes a row.
    for (int y = 0; y < height; ++y)
        std::memcpy(bmp->bgra.data() + static_cast<std::size_t>(y) * width * 4,
                    bgra + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(width) * 4);
    return Bitmaps().Insert(std::move(bmp));
}

bool DeleteBitmap(Handle h) { return Bitmaps().Remove(h) != nullptr; }

std::shared_ptr<const Bitmap> FindBitmap(Handle h) { return Bitmaps().Find(h); }

}  // namespace platform
