/*
 * Ties one source's decoder to the range to play, the place on the timeline and the host's name
 * for it. Load has to succeed first: until then there is no decoder, and the duration, range and
 * picture queries fail. Later queries read the decoder's info afresh, so they follow what it knows
 * at that moment. Index progress takes its own path: the decoder reports to OnIndex, which stores
 * the report under m_indexLock and passes it to the callback given to SetTrampoline.
 */
#include "ClipItem.h"

#include <cstring>
#include <new>

namespace {

bool ShownPictureFormat(int fmt) { return fmt == TARQUO_PIX_YUV420P || fmt == TARQUO_PIX_RGB24 || fmt == TARQUO_PIX_BGRA; }

}  // namespace

CClipItem::~CClipItem() {
    // The decoder goes first: its index build must not call back into a half-destroyed item.
    m_decoder.reset();
}

int CClipItem::Load(const char* source, bool syncIndex) {
    m_source = source ? source : "";
    DecoderPtr decoder;
    // The index starts during this call, so OnIndex can run while m_decoder is still null.
    const int rc = IDecoder::LoadMediaByFile(source, syncIndex, &CClipItem::OnIndex, this, decoder);
    if (rc != TARQUO_OK) return rc;
    m_decoder = std::move(decoder);
    return TARQUO_OK;
}

void CClipItem::OnIndex(int durationMs, int frameCount, int done, void* user) {
    auto* self = static_cast<CClipItem*>(user);
    if (!self) return;
    std::unique_lock lock(self->m_indexLock);
    // There is one slot: if three reports arrive while a callback runs, only the third is
    // delivered after it.
    self->m_pendingReport = IndexReport{durationMs, frameCount, done};
    self->DeliverIndexReports(lock);
}

void CClipItem::SetTrampoline(ClipIndexTrampoline fn, void* user) {
    std::unique_lock lock(m_indexLock);
    m_trampoline = fn;
    m_trampolineUser = user;
    DeliverIndexReports(lock);
}

void CClipItem::DeliverIndexReports(std::unique_lock<std::mutex>& lock) {
    // Whoever delivers already takes the new report too: reports never overtake each other.
    if (!m_trampoline || m_delivering) return;
    m_delivering = true;
    while (m_trampoline && m_pendingReport) {
        // Report and callback are copied under the lock and called without it, so the callback may
        // itself call SetTrampoline. The loop then checks both again for what came in meanwhile.
        const IndexReport r = *m_pendingReport;
        m_pendingReport.reset();
        const ClipIndexTrampoline fn = m_trampoline;
        void* user = m_trampolineUser;
        lock.unlock();
        fn(this, r.durationMs, r.frameCount, r.done, user);
        lock.lock();
    }
    m_delivering = false;
}

bool CClipItem::GetDuration(int* ms) const {
    if (!m_decoder || !m_decoder->GetStream() || !m_decoder->GetInfo()) return false;
    *ms = m_decoder->GetInfo()->durationMs.load();
    return true;
}

int CClipItem::SetRange(int startMs, int endMs, int placeMs) {
    int duration = 0;
    if (!GetDuration(&duration)) return TARQUO_ERR_NOT_READY;
    if (duration < endMs || duration < startMs) return TARQUO_ERR_PARAM;
    // Only a start and end both above 0 are compared: 5000 to 5000 is refused, 5000 to 0 means
    // from 5000 to the end.
    if (startMs > 0 && endMs > 0 && startMs >= endMs) return TARQUO_ERR_PARAM;
    m_rangeStart = startMs;
    // With a duration of 10000, the range 2000 to 10000 is stored as 2000 and 0, and
    // GetRangeLength gives 10000 - 2000 = 8000. A stored 0 follows the duration if that changes
    // later.
    m_rangeEnd = endMs > 0 && endMs == duration ? 0 : endMs;
    if (placeMs > 0) m_place = placeMs;
    return TARQUO_OK;
}

int CClipItem::GetRangeLength(int* ms) const {
    int duration = 0;
    if (!GetDuration(&duration)) return TARQUO_ERR_NOT_READY;
    *ms = (m_rangeEnd > 0 ? m_rangeEnd : duration) - (m_rangeStart > 0 ? m_rangeStart : 0);
    return TARQUO_OK;
}

int CClipItem::GetVideoDescription(int* pixFmt, int* width, int* height, int* frameMs) const {
    if (!m_decoder || !m_decoder->GetInfo()) return TARQUO_ERR_NOT_READY;
    const MediaFileInfo& info = *m_decoder->GetInfo();
    // Checked before the outputs are written, so a failed call leaves them untouched.
    if (!ShownPictureFormat(info.pixFmt) || info.width <= 0 || info.height <= 0) return TARQUO_ERR_UNSUPPORTED;
    if (pixFmt) *pixFmt = info.pixFmt;
    if (width) *width = info.width;
    if (height) *height = info.height;
    if (frameMs) *frameMs = info.frameDurationMs;
    return TARQUO_OK;
}

int CClipItem::GetResolution(int* width, int* height) const {
    return GetVideoDescription(nullptr, width, height, nullptr);
}

bool CClipItem::IsAudioOnly() const { return m_decoder && m_decoder->GetInfo() && m_decoder->GetInfo()->audioOnly; }

bool CClipItem::IsIndexComplete() const {
    // No decoder counts as complete, as there is no index to wait for.
    if (!m_decoder || !m_decoder->GetInfo()) return true;
    return m_decoder->GetInfo()->IsIndexFinished();
}

bool CClipItem::IsLocalFile() const { return m_decoder && m_decoder->GetKind() == MEDIA_KIND_FILE; }

bool CClipItem::IsBlank() const { return m_decoder && m_decoder->GetKind() == MEDIA_KIND_BLANK; }

int CClipItem::SetName(const void* bytes, int len) {
    // The old buffer goes first: a pointer got from Name() ends here, and a failed allocation
    // leaves no name.
    m_name.reset();
    m_nameLen = 0;
    if (!bytes || len <= 0) return TARQUO_OK;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[std::size_t(len) + 1]);
    if (!buf) return TARQUO_ERR_NOMEM;
    std::memcpy(buf.get(), bytes, std::size_t(len));
    buf[std::size_t(len)] = 0;
    m_name = std::move(buf);
    m_nameLen = len;
    return TARQUO_OK;
}

int CClipItem::Clone(const CClipItem* source, std::unique_ptr<CClipItem>& out) {
    out.reset();
    if (!source || !source->m_decoder) return TARQUO_ERR_NO_OBJECT;
    std::unique_ptr<CClipItem> item(new (std::nothrow) CClipItem);
    if (!item) return TARQUO_ERR_NOMEM;
    const int rc = source->m_decoder->Clone(item->m_decoder);
    if (rc != TARQUO_OK) return rc;
    // Name, user value, sound switch and index callback are not carried over; the copy starts with
    // the defaults.
    item->m_source = source->m_source;
    item->SetRange(source->m_rangeStart, source->m_rangeEnd, source->m_place);
    out = std::move(item);
    return TARQUO_OK;
}

bool CClipItem::IsSame(const CClipItem* a, const CClipItem* b) {
    // Place is not compared, and two nulls are not the same.
    return a && b && a->m_source == b->m_source && a->m_rangeStart == b->m_rangeStart &&
           a->m_rangeEnd == b->m_rangeEnd;
}
