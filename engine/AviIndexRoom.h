#pragma once
// Room on the disk for the end of an AVI being written. An AVI's index, and the sizes its
// lists are closed with, are written only when the file is finished: a disk that filled up
// meanwhile left the file without them, and other players found no length in it. Blocks past
// the file's end are taken ahead of every packet (kept beside the file, its length as it is),
// so that the end always finds its room, and a packet for which they cannot be taken is
// refused as the disk being full. Where the file system takes no such reservation nothing is
// kept, and such a file is left to the start-up repair.
#include <cstdint>
#include <string>
#include <vector>

#include "FfmpegPtr.h"

class AviIndexRoom {
public:
    AviIndexRoom() = default;
    ~AviIndexRoom() { Close(); }
    AviIndexRoom(const AviIndexRoom&) = delete;
    AviIndexRoom& operator=(const AviIndexRoom&) = delete;

    // For a file whose header (`headerBytes` long) is written, with the streams of `output`.
    void Open(const std::string& path, const AVFormatContext* output, int64_t headerBytes);
    // Before a packet (stamped in its stream's time base) goes to the muxer: 0, or 10 when no
    // room is left for it and for the file's end (nothing is taken for it then).
    int Take(const AVPacket* pkt);
    // Once the file is closed: what its end did not use goes back to the disk.
    void Close();

private:
    // Makes sure of the room up to `end`: 0, or 10 when the disk has none.
    int Reserve(int64_t end);

    int m_fd = -1;
    int64_t m_bytes = 0;     // the file's length once every packet taken is written
    int64_t m_entries = 0;   // the index entries of those packets
    int64_t m_reserved = 0;  // the file's blocks are taken up to here
    int64_t m_asked = 0;     // the furthest end asked for, taken or not
    struct StreamCount {
        bool fillsGaps = false;  // the muxer writes an empty chunk for every slot a packet skips
        int64_t slots = 0;       // chunks the muxer wrote for the stream, empty ones included
    };
    std::vector<StreamCount> m_streams;
};
