/*
 * Opens a source from its text and, for a local file, serves as a byte reader with a position and
 * a size. A prefix test picks the kind; cameras and blank sources only store text here, so reading
 * and seeking refuse them. A load first closes what was open and sets the members once its checks
 * have passed, so a failed open leaves kind none and size 0. Read, Seek and Tell share the one
 * file position.
 */
#include "MediaStream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "EngineLog.h"
#include "Tarquo.h"

namespace {
constexpr char kBlankPrefix[] = "BlankSource:";
constexpr char kCameraPrefix[] = "Camera:";
}  // namespace

// A null text returns before Close, so the source already open stays usable.
int CMediaStream::LoadMediaStream(const char* text) {
    if (!text) return TARQUO_ERR_PARAM;
    Close();
    // The -1 leaves the terminating zero out of the comparison, so that text following the prefix
    // still matches.
    if (std::strncmp(text, kBlankPrefix, sizeof kBlankPrefix - 1) == 0) {
        m_kind = MEDIA_KIND_BLANK;
        m_text = text;
        return TARQUO_OK;
    }
    if (std::strncmp(text, kCameraPrefix, sizeof kCameraPrefix - 1) == 0) {
        m_kind = MEDIA_KIND_CAMERA;
        m_text = std::string("video=") + (text + sizeof kCameraPrefix - 1);
        return TARQUO_OK;
    }
    return LoadLocalStream(text);
}

int CMediaStream::LoadLocalStream(const char* path) {
    if (!path) return TARQUO_ERR_PARAM;
    Close();
    std::unique_ptr<std::FILE, FileClose> f(std::fopen(path, "rb"));
    if (!f) {
        TQ_LOG(TARQUO_LOG_ERROR, "Open file(%s) error(%d).", path, errno);
        return TARQUO_ERR_OPEN_FILE;
    }
    // A folder opens with fopen on Linux but is no readable file.
    struct stat st {};
    if (fstat(fileno(f.get()), &st) != 0 || S_ISDIR(st.st_mode)) {
        TQ_LOG(TARQUO_LOG_ERROR, "Open file(%s) error(%d).", path, S_ISDIR(st.st_mode) ? EISDIR : errno);
        return TARQUO_ERR_OPEN_FILE;
    }
    // The size is the offset of the file's end; the second seek must go back to 0, or the first
    // Read would find nothing.
    std::int64_t size = -1;
    if (fseeko(f.get(), 0, SEEK_END) == 0) size = ftello(f.get());
    if (size < 0 || fseeko(f.get(), 0, SEEK_SET) != 0) {
        TQ_LOG(TARQUO_LOG_ERROR, "Open file(%s) error(%d).", path, errno);
        return TARQUO_ERR_OPEN_FILE;
    }
    m_file = std::move(f);
    m_size = size;
    m_kind = MEDIA_KIND_FILE;
    m_text = path;
    return TARQUO_OK;
}

int CMediaStream::CloneMediaStream(std::unique_ptr<CMediaStream>& out) const {
    out.reset();
    if (m_kind != MEDIA_KIND_FILE) return TARQUO_ERR_UNSUPPORTED;
    std::unique_ptr<CMediaStream> clone(new (std::nothrow) CMediaStream);
    if (!clone) {
        TQ_LOG(TARQUO_LOG_ERROR, "new media stream error.");
        return TARQUO_ERR_NOMEM;
    }
    // The clone opens the path anew instead of sharing the handle, so it starts at byte 0 wherever
    // this reader stands.
    const int rc = clone->LoadMediaStream(m_text.c_str());
    if (rc == TARQUO_OK) out = std::move(clone);
    return rc;
}

int CMediaStream::Read(void* buffer, int len) {
    if (len <= 0 || !buffer || m_kind != MEDIA_KIND_FILE || !m_file) return -1;
    auto* p = static_cast<unsigned char*>(buffer);
    int got = 0;
    // fread may return fewer bytes than asked, so the loop goes on until the buffer is full or
    // nothing more comes. A read error ends it like the end of the file, with the bytes got so
    // far.
    while (got < len) {
        const std::size_t n = std::fread(p + got, 1, static_cast<std::size_t>(len - got), m_file.get());
        if (n == 0) break;
        got += static_cast<int>(n);
    }
    return got;
}

bool CMediaStream::Seek(std::int64_t position) {
    if (position < 0) return false;
    if (m_size > 0 && position > m_size) return false;
    if (m_kind != MEDIA_KIND_FILE || !m_file) return false;
    return fseeko(m_file.get(), static_cast<off_t>(position), SEEK_SET) == 0;
}

std::int64_t CMediaStream::Tell() const {
    if (m_kind != MEDIA_KIND_FILE || !m_file) return -1;
    return ftello(m_file.get());
}

void CMediaStream::Close() {
    m_file.reset();
    m_kind = MEDIA_KIND_NONE;
    m_size = 0;
}
