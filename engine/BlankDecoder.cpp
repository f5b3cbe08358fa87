#include "BlankDecoder.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "CvtVideoFmt.h"
#include "platform/Bitmap.h"

namespace {

constexpr int kBlankFrameMs = 40;
constexpr std::uint8_t kGreyLuma = 68;
constexpr std::uint8_t kGreyChroma = 128;

struct BlankText {
    long long durationMs = 0;
    long long width = 0;
    long long height = 0;
    platform::Handle bitmap = 0;
};

// The three accepted forms, the longest first; false when none yields all its fields.
// Numbers are read wide, so that an overlong one is refused rather than wrapped.
bool ParseBlankText(const std::string& text, BlankText& out) {
    void* bitmap = nullptr;
    int extra = 0;
    char tail = 0;
    const char* s = text.c_str();
    if (std::sscanf(s, "BlankSource:%lld:%lld:%lld:%p:%d", &out.durationMs, &out.width, &out.height, &bitmap,
                    &extra) == 5 ||
        std::sscanf(s, "BlankSource:%lld:%lld:%lld:%p%c", &out.durationMs, &out.width, &out.height, &bitmap, &tail) >=
            4) {
        out.bitmap = reinterpret_cast<platform::Handle>(bitmap);
        return true;
    }
    out.bitmap = 0;
    return std::sscanf(s, "BlankSource:%lld:%lld:%lld", &out.durationMs, &out.width, &out.height) == 3;
}

}  // namespace

IDecoder* CreateBlankDecoder() { return new (std::nothrow) CBlankDecoder; }

int ProbeBlankMedia(CMediaStream* stream, MediaFileInfo* info, bool* needIndex) {
    if (!stream || !info) return TARQUO_ERR_NO_OBJECT;
    const std::string text = stream->GetText();
    if (text.empty()) return TARQUO_ERR_NO_OBJECT;
    BlankText blank;
    if (stream->GetKind() != MEDIA_KIND_BLANK || !ParseBlankText(text, blank)) return TARQUO_ERR_MEDIA;
    if (blank.width <= 0 || blank.height <= 0 || blank.width % 2 || blank.height % 2) return TARQUO_ERR_MEDIA;
    // Times are int milliseconds and frame numbers ints everywhere after this: what does not
    // fit them, or runs backwards, is refused.
    if (blank.durationMs < 0 || blank.durationMs > INT_MAX || blank.width > INT_MAX || blank.height > INT_MAX)
        return TARQUO_ERR_MEDIA;
    // The bitmap is a handle of the platform table, never an address: an unknown one is an
    // unopenable source. Its pixels are copied now, so the caller may delete it afterwards.
    std::shared_ptr<const platform::Bitmap> bitmap;
    if (blank.bitmap != 0) {
        bitmap = platform::FindBitmap(blank.bitmap);
        if (!bitmap) return TARQUO_ERR_MEDIA;
    }

    info->Clear();
    const std::size_t luma = static_cast<std::size_t>(blank.width) * blank.height;
    const std::size_t size = luma * 3 / 2;
    try {
        info->picture.assign(size, kGreyChroma);
    } catch (const std::bad_alloc&) {
        return TARQUO_ERR_NOMEM;
    }
    std::memset(info->picture.data(), kGreyLuma, luma);

    if (bitmap && bitmap->width > 0 && bitmap->height > 0) {
        CCvtVideoFmt cvt;
        std::uint8_t* out = info->picture.data();
        // The bitmap's rows are top-down already, so no flip; the fit pads it to the frame's
        // aspect ratio, and the chroma planes land in the engine's V, U order.
        const int rc = cvt.Convert(TARQUO_PIX_BGRA, bitmap->width, bitmap->height, bitmap->bgra.data(),
                                   TARQUO_PIX_YUV420P, &out, nullptr, false, true, static_cast<int>(blank.width),
                                   static_cast<int>(blank.height), true);
        if (rc != TARQUO_OK) {
            std::memset(info->picture.data(), kGreyLuma, luma);
            std::memset(info->picture.data() + luma, kGreyChroma, size - luma);
        }
    }

    info->kind = MEDIA_KIND_BLANK;
    info->caps = MEDIA_CAP_SEEKABLE | MEDIA_CAP_VIDEO;
    info->pixFmt = TARQUO_PIX_YUV420P;
    info->frameDurationMs = kBlankFrameMs;
    info->width = static_cast<int>(blank.width);
    info->height = static_cast<int>(blank.height);
    info->durationMs = static_cast<int>(blank.durationMs);
    info->frameCount = blank.durationMs > 0 ? static_cast<int>(blank.durationMs / kBlankFrameMs) : 0;
    for (long long t = 0; t < blank.durationMs; t += 1000)
        info->AddIndexEntry(FileIdxItem{static_cast<int>(t / kBlankFrameMs), static_cast<int>(t), 0});
    if (needIndex) *needIndex = false;
    return TARQUO_OK;
}

CBlankDecoder::~CBlankDecoder() { Stop(); }

int CBlankDecoder::Start() {
    if (!m_info) return TARQUO_ERR_NOT_READY;
    if (m_info->picture.empty() ||
        m_info->picture.size() != static_cast<std::size_t>(m_info->width) * m_info->height * 3 / 2)
        return TARQUO_ERR_NO_OBJECT;
    m_currentMs = m_startMs < 0 ? 0 : m_startMs.load();
    m_stop = false;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        m_stop = true;
        return TARQUO_ERR_THREAD;
    }
    return TARQUO_OK;
}

void CBlankDecoder::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void CBlankDecoder::Run() {
    const std::vector<std::uint8_t>& pic = m_info->picture;
    // One frame even when the start lies at or past the end.
    do {
        const int now = m_currentMs;
        const int rc = PushVideoFrame(pic.data(), static_cast<int>(pic.size()), m_info->width, m_info->height, now,
                                      kBlankFrameMs, now / kBlankFrameMs, false);
        if (rc != TARQUO_OK) {
            m_error = rc;
            break;
        }
        // The next time in 64 bits: the last pictures of the longest source lie within one
        // step of INT_MAX.
        const std::int64_t next = std::int64_t{now} + kBlankFrameMs;
        if (next >= m_info->durationMs) {
            if (m_currentMs == now) break;
            continue;  // a seek during the push wins over the end
        }
        // A seek during the push wins over the step.
        int expected = now;
        m_currentMs.compare_exchange_strong(expected, static_cast<int>(next));
    } while (m_currentMs < m_info->durationMs && !m_stop);
    NotifyEnded();
}
