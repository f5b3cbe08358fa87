#pragma once
// One media source named by its text: a local file, a camera or a generated still picture.
// For a local file it is also the byte reader under the decoders' custom input.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

enum MediaKind {
    MEDIA_KIND_NONE = 0,
    MEDIA_KIND_FILE = 1,
    MEDIA_KIND_CAMERA = 2,
    MEDIA_KIND_BLANK = 3,
};

class CMediaStream {
public:
    CMediaStream() = default;
    ~CMediaStream() { Close(); }
    CMediaStream(const CMediaStream&) = delete;
    CMediaStream& operator=(const CMediaStream&) = delete;

    // Decides the kind from the text: "BlankSource:..." keeps the whole text, "Camera:<rest>"
    // keeps "video=<rest>", anything else is opened as a file. 0, 2 (null text) or 11.
    int LoadMediaStream(const char* text);
    // Opens a local file for reading. 0, 2 (null path) or 11 (logged).
    int LoadLocalStream(const char* path);
    // A second reader of the same local file with its own position: 0, 7 for cameras and
    // blank sources, 1 without memory, or the open error.
    int CloneMediaStream(std::unique_ptr<CMediaStream>& out) const;

    // Bytes read (0 at the end of the file), -1 when this is not an open local file.
    int Read(void* buffer, int len);
    // Positions the file; a position beyond the size, or before 0, fails. The size itself
    // positions the file at its end.
    bool Seek(std::int64_t position);
    // The file position, -1 when this is not an open local file.
    std::int64_t Tell() const;
    std::int64_t GetSize() const { return m_size; }
    bool IsLocalFile() const { return m_kind == MEDIA_KIND_FILE; }
    int GetKind() const { return m_kind; }
    std::string GetText() const { return m_text; }
    void Close();

private:
    struct FileClose {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    int m_kind = MEDIA_KIND_NONE;
    std::int64_t m_size = 0;
    std::unique_ptr<std::FILE, FileClose> m_file;
    std::string m_text;
};
