#include "IDecoder.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DecoderTestUtil.h"
#include "EngineTestUtil.h"
#include "MediaFixtures.h"

extern "C" {
#include <libavutil/adler32.h>
#include <libavutil/crc.h>
}

namespace {

using enginetest::Delivery;
using enginetest::EngineFixture;
using enginetest::MediaFixtures;
using enginetest::WaitFor;

struct IndexCalls {
    struct Call {
        int durationMs, frameCount, done;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::vector<Call> calls;

    static void Callback(int durationMs, int frameCount, int done, void* user) {
        auto* self = static_cast<IndexCalls*>(user);
        std::lock_guard lock(self->mutex);
        self->calls.push_back(Call{durationMs, frameCount, done, std::this_thread::get_id()});
    }
    int Done() {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto& c : calls) n += c.done;
        return n;
    }
    Call Last() {
        std::lock_guard lock(mutex);
        return calls.back();
    }
};

class DecoderInterfaceTest : public EngineFixture {
protected:
    MediaFixtures& media = MediaFixtures::Get();
};

TEST_F(DecoderInterfaceTest, UnrecognisedSourcesAreRefused) {
    setenv("TARQUO_SIMULATED_CAMERAS", "", 1);
    const struct {
        const char* text;
        int result;
    } cases[] = {
        {"BlankSource:abc", TARQUO_ERR_MEDIA},
        {"BlankSource:1000:64", TARQUO_ERR_MEDIA},
        {"Camera:No Such Camera:640x480", TARQUO_ERR_CAMERA_OPEN},
        {"camera:x", TARQUO_ERR_OPEN_FILE},
    };
    for (const auto& c : cases) {
        DecoderPtr dec;
        EXPECT_EQ(IDecoder::LoadMediaByFile(c.text, false, nullptr, nullptr, dec), c.result) << c.text;
        EXPECT_FALSE(dec);
    }
}

// MPEG-TS has no usable duration of its own: the index gives it, on the caller's thread when
// asked to, with progress before completion.
TEST_F(DecoderInterfaceTest, SyncIndexCompletesBeforeLoadReturns) {
    const std::string ts = media.MpegTs();
    IndexCalls calls;
    DecoderPtr dec;
    ASSERT_EQ(IDecoder::LoadMediaByFile(ts.c_str(), true, IndexCalls::Callback, &calls, dec), 0);
    ASSERT_EQ(calls.Done(), 1);
    const auto last = calls.Last();
    EXPECT_EQ(last.done, 1);
    EXPECT_EQ(last.thread, std::this_thread::get_id());
    EXPECT_GT(calls.calls.size(), 2u) << "progress calls come before completion";
    EXPECT_EQ(calls.calls.front().done, 0);
    const MediaFileInfo& info = *dec->GetInfo();
    EXPECT_EQ(last.durationMs, info.durationMs);
    EXPECT_EQ(last.frameCount, info.frameCount);
    const int probed = static_cast<int>(std::atof(MediaFixtures::Probe(ts, "format=duration", "").c_str()) * 1000);
    EXPECT_NEAR(info.durationMs, probed, 80);
    EXPECT_EQ(info.frameCount, info.durationMs / 40);

    // Key frames every 12 pictures: entries every 480 ms, in time order.
    const auto index = info.IndexSnapshot();
    ASSERT_GE(index.size(), 10u);
    for (std::size_t i = 1; i < index.size(); ++i) {
        EXPECT_GT(index[i].timeMs, index[i - 1].timeMs);
        EXPECT_GT(index[i].pos, index[i - 1].pos);
        EXPECT_EQ(index[i].frameNo - index[i - 1].frameNo, 12);
    }
    std::int64_t pos = -1;
    int ms = -1, frame = -1;
    ASSERT_TRUE(dec->FindIndexEntry(-5, &pos, &ms, &frame));
    EXPECT_EQ(ms, index.front().timeMs) << "before the first entry: the first";
    ASSERT_TRUE(dec->FindIndexEntry(1 << 30, &pos, &ms, &frame));
    EXPECT_EQ(pos, index.back().pos) << "beyond the last entry: the last";
    ASSERT_TRUE(dec->FindIndexEntry(index[3].timeMs + 1, &pos, &ms, &frame));
    EXPECT_EQ(frame, index[3].frameNo);
}

TEST_F(DecoderInterfaceTest, AsyncIndexReportsFromItsOwnThread) {
    IndexCalls calls;
    DecoderPtr dec;
    ASSERT_EQ(IDecoder::LoadMediaByFile(media.Mp3().c_str(), false, IndexCalls::Callback, &calls, dec), 0);
    ASSERT_TRUE(WaitFor([&] { return calls.Done() == 1; }));
    EXPECT_NE(calls.Last().thread, std::this_thread::get_id());
    EXPECT_NEAR(calls.Last().durationMs, 3000, 60);
    EXPECT_TRUE(dec->GetInfo()->IsIndexFinished());
}

// A clone shares the description; letting it go must not cancel the original's index.
TEST_F(DecoderInterfaceTest, FreeingACloneKeepsTheSharedIndexBuilding) {
    IndexCalls calls;
    DecoderPtr dec;
    ASSERT_EQ(IDecoder::LoadMediaByFile(media.MpegTs().c_str(), false, IndexCalls::Callback, &calls, dec), 0);
    {
        DecoderPtr clone;
        ASSERT_EQ(dec->Clone(clone), 0);
        EXPECT_EQ(clone->GetInfo(), dec->GetInfo());
    }
    ASSERT_TRUE(WaitFor([&] { return calls.Done() == 1; })) << "the completion never came";
    EXPECT_NEAR(dec->GetInfo()->durationMs, 6000, 80);

}

TEST_F(DecoderInterfaceTest, SourcesWithoutIndexStillReportCompletion) {
    IndexCalls calls;
    DecoderPtr dec;
    ASSERT_EQ(IDecoder::LoadMediaByFile("BlankSource:5000:64:48", false, IndexCalls::Callback, &calls, dec), 0);
    ASSERT_TRUE(WaitFor([&] { return calls.Done() == 1; }));
    const auto last = calls.Last();
    EXPECT_EQ(last.durationMs, 5000);
    EXPECT_EQ(last.frameCount, 125);
    EXPECT_NE(last.thread, std::this_thread::get_id());
}

TEST_F(DecoderInterfaceTest, SoundQueueDepthFollowsFrameDuration) {
    const struct {
        int frameMs;
        int depth;
    } cases[] = {{40, 100}, {49, 100}, {50, 200}, {62, 200}, {100, 200}, {101, 400}, {150, 400}, {151, 500}};
    DecoderPtr dec;
    ASSERT_EQ(IDecoder::LoadMediaByFile(media.Avi().c_str(), true, nullptr, nullptr, dec), 0);
    for (const auto& c : cases) {
        dec->GetInfo()->frameDurationMs = c.frameMs;
        ASSERT_EQ(dec->Open(0, true), 0);
        ASSERT_TRUE(WaitFor([&] { return dec->GetAudioQueueDepth() != 0; }));
        EXPECT_EQ(dec->GetAudioQueueDepth(), c.depth) << c.frameMs << " ms";
        dec->Close();
    }
}

TEST_F(DecoderInterfaceTest, NonBlockingSoundPopOnAnEmptyQueue) {
    DecoderPtr dec;
    ASSERT_EQ(IDecoder::LoadMediaByFile(media.Mp3().c_str(), true, nullptr, nullptr, dec), 0);
    EXPECT_EQ(dec->PopAudioFrame(nullptr, nullptr, nullptr, nullptr), TARQUO_ERR_NO_OBJECT) << "not open";
    dec->SetSoundOutFormat(AV_SAMPLE_FMT_S16, 44100, 2, 1152);
    ASSERT_EQ(dec->Open(0, true), 0);
    int blocks = 0, rc;
    MediaFrameInfo* info = nullptr;
    std::uint8_t* data = nullptr;
    int len = 0;
    // Drain what comes until the decoder has ended and the queue is empty: then 9 at once.
    ASSERT_TRUE(WaitFor([&] {
        rc = dec->PopAudioFrame(&info, &data, &len, nullptr);
        if (rc == 0) {
            ++blocks;
            dec->ReleaseAudioFrame();
        }
        return rc == TARQUO_ERR_NO_FRAME && dec->IsEnded();
    }));
    EXPECT_GT(blocks, 100);
    EXPECT_EQ(dec->PopAudioFrame(&info, &data, &len, nullptr), TARQUO_ERR_NO_FRAME);
    bool ended = false;
    EXPECT_EQ(dec->PopAudioFrame(&info, &data, &len, &ended), 0);
    EXPECT_TRUE(ended);
}

TEST_F(DecoderInterfaceTest, OpenNeedsAUsablePicture) {
    DecoderPtr dec;
    ASSERT_EQ(IDecoder::LoadMediaByFile(media.Avi().c_str(), true, nullptr, nullptr, dec), 0);
    dec->GetInfo()->pixFmt = 5;
    EXPECT_EQ(dec->Open(0, true), TARQUO_ERR_NOT_READY);
    MediaFrameInfo* info;
    std::uint8_t* data;
    int len;
    bool ended;
    EXPECT_EQ(dec->PopVideoFrame(&info, &data, &len, &ended), TARQUO_ERR_NO_OBJECT);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's allocation hooks (its header does not come with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

// The largest single allocation while a hook is installed (sanitizer builds only).
std::atomic<std::size_t> g_largestAllocation{0};
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
void NoteAllocation(const volatile void*, std::size_t size) {
    std::size_t seen = g_largestAllocation;
    while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
    }
}
void NoteFree(const volatile void*) {}
#endif

// A PNG whose header claims width x height, with the data of one blank row (of every row for
// small pictures): about 12 KB that a decoder would expand into a picture of the full size.
std::string PictureBomb(std::uint32_t width, std::uint32_t height) {
    const auto be32 = [](std::string& s, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char(v >> shift));
    };
    const auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, std::uint32_t(data.size()));
        const std::string body = std::string(type, 4) + data;
        out += body;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
        be32(out, av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), 0xFFFFFFFFu, bytes, body.size()) ^ 0xFFFFFFFFu);
    };
    std::string ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    // One filter byte and a row of zeros, as one stored deflate block in a zlib stream.
    const std::string row((1 + std::size_t(width) * 3) * (height <= 64 ? height : 1), '\0');
    std::string idat("\x78\x01\x01", 3);
    idat.push_back(char(row.size() & 0xFF));
    idat.push_back(char(row.size() >> 8));
    idat.push_back(char(~row.size() & 0xFF));
    idat.push_back(char((~row.size() >> 8) & 0xFF));
    idat += row;
    be32(idat, std::uint32_t(av_adler32_update(1, reinterpret_cast<const std::uint8_t*>(row.data()), row.size())));
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", std::string());
    return png;
}

// A picture whose header is over the engine's limits is refused by what its header says,
// at once, with nothing of its size allocated; one just within them still opens.
TEST_F(DecoderInterfaceTest, PictureBombsAreRefusedBeforeDecoding) {
    Init();
    const struct {
        std::uint32_t width, height;
        int result;
    } cases[] = {
        {4160, 53232, TARQUO_ERR_MEDIA},  // 221 megapixels
        {16392, 64, TARQUO_ERR_MEDIA},    // one side too long
        {8200, 8200, TARQUO_ERR_MEDIA},   // 67.2 megapixels
        {64, 64, TARQUO_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto path = stateDir_ / ("bomb_" + std::to_string(c.width) + ".png");
        std::ofstream(path, std::ios::binary) << PictureBomb(c.width, c.height);
        g_largestAllocation = 0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        __sanitizer_install_malloc_and_free_hooks(&NoteAllocation, &NoteFree);
#endif
        const auto start = std::chrono::steady_clock::now();
        DecoderPtr dec;
        EXPECT_EQ(IDecoder::LoadMediaByFile(path.c_str(), true, nullptr, nullptr, dec), c.result);
        // The same file through the exports, as the program adds a picture.
        TarquoInstance player = nullptr;
        ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &player), 0);
        TarquoFile file = nullptr;
        EXPECT_EQ(Tarquo_AddVideoFile(player, path.c_str(), &file, true, false, true), c.result);
        Tarquo_FreeInstance(player);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
        EXPECT_LT(g_largestAllocation.load(), std::size_t(64) << 20);
#endif
        // Decoding 4160 x 53232 took ten seconds and more; its header alone is read at once
        // (the bound leaves room for a busy machine).
        if (c.height == 53232) {
            EXPECT_LT(seconds, 5.0);
        }
    }
}

}  // namespace

namespace {

// Decoders hand planar sound over with its planes one after another, of exactly the samples'
// size; a frame of 1000 samples must be read that way (not with the planes padded to 32 samples).
TEST(DecoderSoundPath, PlanarBlocksAreReadPlaneAfterPlane) {
    CCvtAudioFmt cvt;
    ASSERT_EQ(cvt.StartCvt(2, 44100, AV_SAMPLE_FMT_FLTP, 2, 44100, AV_SAMPLE_FMT_S16), 0);
    ASSERT_EQ(cvt.SetFrameSamples(1000, true), 0);
    std::vector<float> planes(2000);
    for (int i = 0; i < 1000; ++i) {
        planes[i] = 0.5f;
        planes[1000 + i] = -0.25f;
    }
    ASSERT_EQ(cvt.ConvertBytes(reinterpret_cast<const std::uint8_t*>(planes.data()), 8000, 0), 0);
    std::uint8_t* data = nullptr;
    int bytes = 0, pts = 0, dur = 0;
    ASSERT_TRUE(cvt.GetFrame(&data, &bytes, &pts, &dur));
    ASSERT_EQ(bytes, 4000);
    const auto* s16 = reinterpret_cast<const std::int16_t*>(data);
    // Past the resampler's few samples of filter delay: left +0.5, right -0.25.
    for (int i = 100; i < 1000; ++i) {
        ASSERT_NEAR(s16[2 * i], 16384, 2) << i;
        ASSERT_NEAR(s16[2 * i + 1], -8192, 2) << i;
    }
}

}  // namespace
