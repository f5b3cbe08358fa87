/*
 * Checks how a media stream sorts source texts into cameras, blank sources and local files, and
 * how it then reads a file. The file tests write a pattern in which a byte's value follows from
 * its offset, so one byte read back shows where the stream stood. Sources that are not files have
 * no size and cannot be cloned, while a cloned file stream moves independently of its original.
 */
#include "MediaStream.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "EngineTestUtil.h"

namespace {

using enginetest::EngineFixture;

class MediaStreamTest : public EngineFixture {
protected:
    // Byte i holds i & 0xFF, so the pattern repeats every 256 bytes. The stream's destructor
    // closes the file before the caller opens it.
    std::string WriteFile(const std::string& name, std::size_t size) {
        const auto path = (stateDir_ / name).string();
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i & 0xFF));
        return path;
    }
};

TEST_F(MediaStreamTest, SourceTextsDecideKindAndKeptText) {
    struct Case {
        const char* text;
        int result;
        int kind;
        const char* kept;
    };
    // The prefix must match in case and include its colon; otherwise the text is tried as a path
    // and fails to open. For a camera, "Camera:" becomes "video=" and the rest is kept as it is,
    // further colons included. A blank source keeps its whole text, even where no numbers follow.
    // A null kept leaves the text unchecked.
    const Case cases[] = {
        {"Camera:USB Cam:1600x1200", 0, MEDIA_KIND_CAMERA, "video=USB Cam:1600x1200"},
        {"Camera:", 0, MEDIA_KIND_CAMERA, "video="},
        {"Camera:Integrated Camera: Integrated C:640x480", 0, MEDIA_KIND_CAMERA,
         "video=Integrated Camera: Integrated C:640x480"},
        {"BlankSource:5000:1280:720", 0, MEDIA_KIND_BLANK, "BlankSource:5000:1280:720"},
        {"BlankSource:abc", 0, MEDIA_KIND_BLANK, "BlankSource:abc"},
        {"camera:x", TARQUO_ERR_OPEN_FILE, MEDIA_KIND_NONE, nullptr},
        {"Camera", TARQUO_ERR_OPEN_FILE, MEDIA_KIND_NONE, nullptr},
        {"/no/such/file.mp4", TARQUO_ERR_OPEN_FILE, MEDIA_KIND_NONE, nullptr},
        {"/", TARQUO_ERR_OPEN_FILE, MEDIA_KIND_NONE, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CMediaStream s;
        EXPECT_EQ(s.LoadMediaStream(c.text), c.result);
        EXPECT_EQ(s.GetKind(), c.kind);
        if (c.kept) {
            EXPECT_EQ(s.GetText(), c.kept);
        }
        // Holds for every row, since none of them opens a file.
        EXPECT_EQ(s.GetSize(), 0);
        EXPECT_FALSE(s.IsLocalFile());
    }
    // A null pointer is a parameter error, distinct from a text that cannot be opened.
    CMediaStream s;
    EXPECT_EQ(s.LoadMediaStream(nullptr), TARQUO_ERR_PARAM);
    EXPECT_EQ(s.LoadLocalStream(nullptr), TARQUO_ERR_PARAM);
}

TEST_F(MediaStreamTest, UnopenableFileIsLogged) {
    Init();
    CMediaStream s;
    ASSERT_EQ(s.LoadMediaStream("camera:x"), TARQUO_ERR_OPEN_FILE);
    // The library is shut down before its log is read, and the fixture's flag is cleared to match.
    Tarquo_FiniLib();
    initialised_ = 0;
    EXPECT_NE(LogText().find("[Tarquo]:Error-Open file(camera:x) error(2)."), std::string::npos) << LogText();
}

TEST_F(MediaStreamTest, ReaderReadsSeeksAndTells) {
    const auto path = WriteFile("data.bin", 1000);
    CMediaStream s;
    ASSERT_EQ(s.LoadMediaStream(path.c_str()), 0);
    EXPECT_TRUE(s.IsLocalFile());
    EXPECT_EQ(s.GetSize(), 1000);
    EXPECT_EQ(s.GetText(), path);
    EXPECT_EQ(s.Tell(), 0);

    std::vector<unsigned char> buf(4096);
    // From 900 only 100 of the 4096 bytes asked for remain, so the read comes back short: the
    // first is 900 & 0xFF = 132, the last 999 & 0xFF = 231. At the end a read gives 0, while a
    // request for no bytes gives -1.
    ASSERT_TRUE(s.Seek(900));
    EXPECT_EQ(s.Read(buf.data(), 4096), 100);
    EXPECT_EQ(buf[0], 900 & 0xFF);
    EXPECT_EQ(buf[99], 999 & 0xFF);
    EXPECT_EQ(s.Read(buf.data(), 4096), 0);
    EXPECT_EQ(s.Read(buf.data(), 0), -1);

    // Refused seeks leave the position alone, here at 1000 after the reads above.
    EXPECT_FALSE(s.Seek(1001));
    EXPECT_FALSE(s.Seek(-1));
    EXPECT_EQ(s.Tell(), 1000);
    // The size itself positions the file at its end.
    ASSERT_TRUE(s.Seek(10));
    ASSERT_TRUE(s.Seek(1000));
    EXPECT_EQ(s.Tell(), 1000);
    EXPECT_EQ(s.Read(buf.data(), 10), 0);

    // A closed stream answers -1, not the 0 that means end of file.
    s.Close();
    EXPECT_EQ(s.GetKind(), MEDIA_KIND_NONE);
    EXPECT_EQ(s.Read(buf.data(), 10), -1);
    EXPECT_EQ(s.Tell(), -1);
    EXPECT_FALSE(s.Seek(0));
}

// An empty file is a valid source: reading gives end of file rather than an error, and offset 0,
// equal to the size, can still be sought.
TEST_F(MediaStreamTest, ZeroByteFileOpensWithSizeZero) {
    const auto path = WriteFile("empty.mp4", 0);
    CMediaStream s;
    ASSERT_EQ(s.LoadMediaStream(path.c_str()), 0);
    EXPECT_EQ(s.GetSize(), 0);
    char c;
    EXPECT_EQ(s.Read(&c, 1), 0);
    EXPECT_TRUE(s.Seek(0));
}

TEST_F(MediaStreamTest, CloneHasItsOwnPosition) {
    const auto path = WriteFile("data.bin", 300);
    CMediaStream s;
    ASSERT_EQ(s.LoadMediaStream(path.c_str()), 0);
    ASSERT_TRUE(s.Seek(200));
    std::unique_ptr<CMediaStream> clone;
    ASSERT_EQ(s.CloneMediaStream(clone), 0);
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->Tell(), 0);
    EXPECT_EQ(clone->GetSize(), 300);
    // One byte from each tells the positions apart: the clone reads offset 0, and the original
    // still reads offset 200, unmoved by the clone.
    unsigned char a = 0, b = 0;
    EXPECT_EQ(clone->Read(&a, 1), 1);
    EXPECT_EQ(s.Read(&b, 1), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 200);

    for (const char* text : {"Camera:Cam", "BlankSource:1000:64:64"}) {
        CMediaStream other;
        ASSERT_EQ(other.LoadMediaStream(text), 0);
        std::unique_ptr<CMediaStream> out;
        EXPECT_EQ(other.CloneMediaStream(out), TARQUO_ERR_UNSUPPORTED) << text;
        // A refused clone leaves the caller's pointer empty.
        EXPECT_FALSE(out);
    }
}

}  // namespace
