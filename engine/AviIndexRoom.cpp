#include "AviIndexRoom.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineLog.h"
#include "Tarquo.h"

namespace {

// A chunk's tag and size in front of its data.
constexpr int64_t kChunkHead = 8;
// What one chunk costs the file's end at most: its entry in the index at the end ("idx1", 16
// bytes), and in the index of its RIFF list, which a file of more than one list gets (8 bytes).
constexpr int64_t kEntryBytes = 16 + 8;
// The index's and the lists' own heads, and the lists a file beyond 1 GB starts.
constexpr int64_t kEndRoom = 64 << 10;
// Taken ahead in steps of this much: one call every few seconds of a recording, not one a packet.
constexpr int64_t kStep = 4 << 20;
// A multiple of every file system's block size.
constexpr int64_t kBlockAlign = 1 << 20;

}  // namespace

void AviIndexRoom::Open(const std::string& path, const AVFormatContext* output, int64_t headerBytes) {
    Close();
    // A pipe or a device takes no index and no reservation.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_bytes = m_reserved = headerBytes;
    m_entries = 0;
    m_streams.assign(output->nb_streams, {});
    for (unsigned i = 0; i < output->nb_streams; ++i)
        m_streams[i].fillsGaps = output->streams[i]->codecpar->block_align == 0;
}

int AviIndexRoom::Take(const AVPacket* pkt) {
    if (m_fd < 0 || pkt->stream_index < 0 || size_t(pkt->stream_index) >= m_streams.size()) return TARQUO_OK;
    StreamCount& s = m_streams[size_t(pkt->stream_index)];
    // A picture whose stamp skips slots comes after an empty chunk for each of them.
    const int64_t skipped = s.fillsGaps && pkt->dts != AV_NOPTS_VALUE && pkt->dts > s.slots ? pkt->dts - s.slots : 0;
    const int64_t bytes = m_bytes + skipped * kChunkHead + kChunkHead + pkt->size + (pkt->size & 1);
    const int64_t entries = m_entries + skipped + 1;
    if (const int r = Reserve(bytes + entries * kEntryBytes + kEndRoom); r != TARQUO_OK) return r;
    m_bytes = bytes;
    m_entries = entries;
    s.slots += skipped + 1;
    return TARQUO_OK;
}

int AviIndexRoom::Reserve(int64_t end) {
    if (m_fd < 0 || end <= m_reserved) return TARQUO_OK;
    // A step ahead when the disk has it, else just what is needed: the recording stops only
    // when that is not there.
    for (const int64_t want : {end + kStep, end}) {
        int rc;
        m_asked = std::max(m_asked, want);
        do {
            rc = ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, m_reserved, want - m_reserved);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            m_reserved = want;
            return TARQUO_OK;
        }
        if (errno != ENOSPC && errno != EDQUOT) {
            // This file system keeps no room ahead (or the file may grow no further): the file is
            // written as before, and a full disk leaves it to the start-up repair.
            TQ_LOG(TARQUO_LOG_INFO, "no room kept for the file's index (%s).", std::strerror(errno));
            Close();
            return TARQUO_OK;
        }
    }
    return TARQUO_ERR_DISK_FULL;
}

void AviIndexRoom::Close() {
    if (m_fd < 0) return;
    struct stat st {};
    if (::fstat(m_fd, &st) == 0 && m_asked > st.st_size) {
        // Blocks past the end stay the file's until they are given back, also once it is closed;
        // so do those a refused call took in part. A block the hole ends in only in part is
        // kept: it ends on a whole one.
        const int64_t end = (m_asked + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
        if (::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, st.st_size, end - st.st_size) != 0)
            (void)::ftruncate(m_fd, st.st_size);
    }
    ::close(m_fd);
    m_fd = -1;
    m_bytes = m_entries = m_reserved = m_asked = 0;
    m_streams.clear();
}
