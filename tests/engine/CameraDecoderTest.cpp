/*
 * Runs the camera decoder on simulated cameras, which an environment variable describes as names
 * with ffmpeg test graphs. A "Camera:" text picks one by name, with an optional size, and its
 * pictures arrive through a hook or through the decoder's queue. Two cameras stop after a second
 * and serve the tests of naming, size and a normal end. The endless one serves those of pace, a
 * full queue and restarting the thread. Closing a decoder or pausing its thread must never look
 * like the end of the stream.
 */
#include "CameraDecoder.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "DecoderTestUtil.h"
#include "EngineTestUtil.h"

namespace {

using enginetest::Delivery;
using enginetest::EngineFixture;

class CameraDecoderTest : public EngineFixture {
protected:
    // Entries are separated by semicolons, and the first equals sign ends the name, since the
    // graphs contain more of them. The variable has to be set before a test loads a camera.
    void SetUp() override {
        EngineFixture::SetUp();
        // A one-second camera, a second one of the same name, and one that never stops.
        setenv("TARQUO_SIMULATED_CAMERAS",
               "Doc Cam: A=testsrc2=size=320x240:rate=25:duration=1;"
               "Doc Cam: A=testsrc2=size=160x120:rate=25:duration=1;"
               "Endless=testsrc2=size=176x144:rate=100",
               1);
    }
    void TearDown() override {
        unsetenv("TARQUO_SIMULATED_CAMERAS");
        EngineFixture::TearDown();
    }
    static DecoderPtr Load(const char* text) {
        DecoderPtr dec;
        EXPECT_EQ(IDecoder::LoadMediaByFile(text, false, nullptr, nullptr, dec), 0) << text;
        return dec;
    }
};

TEST_F(CameraDecoderTest, OpensByNameWithItsSizeAndEndsOnce) {
    // The name may itself contain a colon, so only what follows the last one can be the size. A
    // size asked for replaces the graph's own, while a missing or empty one keeps it. The second
    // camera of the same name is reached with " (2)". Delivered pictures are rounded up to a
    // multiple of 4, 1366 to 1368, but the file information keeps 1366.
    const struct {
        const char* text;
        int width, height;  // what the camera gives
        int outW, outH;     // rounded to 4
    } cases[] = {
        {"Camera:Doc Cam: A:1366x768", 1366, 768, 1368, 768},
        {"Camera:Doc Cam: A", 320, 240, 320, 240},
        {"Camera:Doc Cam: A (2):", 160, 120, 160, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DecoderPtr dec = Load(c.text);
        ASSERT_TRUE(dec);
        const MediaFileInfo& info = *dec->GetInfo();
        EXPECT_EQ(info.kind, MEDIA_KIND_CAMERA);
        EXPECT_EQ(info.caps, 0);
        EXPECT_EQ(info.pixFmt, TARQUO_PIX_YUV420P);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.frameDurationMs, 40);
        EXPECT_EQ(info.soundMark, -1);

        Delivery got;
        enginetest::DecodeWithHook(*dec, got);
        ASSERT_EQ(got.pictures.size(), 25u);
        for (int i = 0; i < 25; ++i) {
            const auto& p = got.pictures[i];
            EXPECT_EQ(p.width, c.outW);
            EXPECT_EQ(p.height, c.outH);
            // Live pictures have no time or duration; only the frame number tells their order.
            EXPECT_EQ(p.ptsMs, 0);
            EXPECT_EQ(p.durationMs, 0);
            EXPECT_EQ(p.frameNo, i);
        }
        EXPECT_EQ(got.firstPicture.size(), static_cast<std::size_t>(c.outW) * c.outH * 3 / 2);
        EXPECT_EQ(got.endCalls, 1);
        EXPECT_EQ(got.endError, 0);
    }
}

// A simulated camera delivers at its graph's rate, as a real camera does, not as fast as the
// graph can make pictures: 150 pictures of the 100 fps camera take about 1.5 s.
TEST_F(CameraDecoderTest, SimulatedCameraDeliversAtItsRate) {
    DecoderPtr dec = Load("Camera:Endless");
    ASSERT_TRUE(dec);
    Delivery got;
    dec->SetFrameHook(Delivery::Hook, &got);
    ASSERT_EQ(dec->Open(0, false), 0);
    // The hook adds pictures from the decoder's thread, so the count is read under the mutex.
    const auto count = [&] {
        std::lock_guard lock(got.mutex);
        return got.pictures.size();
    };
    ASSERT_TRUE(enginetest::WaitFor([&] { return count() >= 1; }, 20000));
    // The clock starts after the first picture, so the time to open the camera is not counted.
    // Only a lower bound is checked, because a busy machine can make delivery slower but not
    // faster.
    const auto t0 = std::chrono::steady_clock::now();
    const std::size_t n0 = count();
    ASSERT_TRUE(enginetest::WaitFor([&] { return count() >= n0 + 150; }, 30000)) << "the camera stalled";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The hook writes into got, which is destroyed before dec, so the decoder has to be closed
    // while got still exists.
    dec->Close();
    EXPECT_GE(seconds, 1.0) << "150 pictures came at " << 150 / seconds << " fps from a 100 fps camera";
}

TEST_F(CameraDecoderTest, UnknownCameraGives23) {
    // An unknown name, the mere beginning of a known one and an empty name: names must match in
    // full, with no default camera.
    for (const char* text : {"Camera:Nobody:640x480", "Camera:Doc Cam", "Camera:"}) {
        DecoderPtr dec;
        EXPECT_EQ(IDecoder::LoadMediaByFile(text, false, nullptr, nullptr, dec), TARQUO_ERR_CAMERA_OPEN) << text;
        EXPECT_FALSE(dec);
    }
}

// The camera's queue holds 5 pictures; a consumer that stops taking them blocks the decoder
// thread, and closing frees it.
TEST_F(CameraDecoderTest, StalledConsumerBlocksAndCloseFreesTheThread) {
    DecoderPtr dec = Load("Camera:Endless:320x240");
    ASSERT_TRUE(dec);
    Delivery ends;
    dec->SetEndCallBack(Delivery::End, &ends);
    ASSERT_EQ(dec->Open(0, true), 0);
    for (int i = 0; i < 3; ++i) {
        MediaFrameInfo* info = nullptr;
        std::uint8_t* data = nullptr;
        int len = 0;
        // Starts as true so that the check below proves the pop wrote it.
        bool ended = true;
        ASSERT_EQ(dec->PopVideoFrame(&info, &data, &len, &ended), 0);
        EXPECT_FALSE(ended);
        EXPECT_EQ(info->width, 320);
        EXPECT_EQ(len, 320 * 240 * 3 / 2);
        dec->ReleaseVideoFrame();
    }
    // At 100 fps this is time for about 30 pictures, far more than the queue holds, so the thread
    // is surely waiting for room when the decoder is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(dec->IsEnded());
    dec->Close();
    EXPECT_TRUE(dec->IsEnded());
    EXPECT_EQ(ends.EndCalls(), 0) << "a closing decoder calls no end";
    DecoderPtr clone;
    EXPECT_EQ(dec->Clone(clone), TARQUO_ERR_UNSUPPORTED);
}

// Ending the thread keeps the device open, even while the thread waits for room in a full
// queue; the restart goes on delivering, and the pause is no end.
TEST_F(CameraDecoderTest, EndedThreadRestartsOnTheOpenDevice) {
    DecoderPtr dec = Load("Camera:Endless:320x240");
    ASSERT_TRUE(dec);
    EXPECT_EQ(dec->EndThreads(), TARQUO_ERR_NOT_READY);
    EXPECT_EQ(dec->Seek(5000), 0) << "a live picture has no position";
    Delivery ends;
    dec->SetEndCallBack(Delivery::End, &ends);
    ASSERT_EQ(dec->Open(0, true), 0);
    int lastFrame = -1;
    // Numbers have to rise from one call to the next, also across the restart, but may skip. An
    // ASSERT in here leaves only the lambda, not the test.
    auto pop = [&](int n) {
        for (int i = 0; i < n; ++i) {
            MediaFrameInfo* info = nullptr;
            std::uint8_t* data = nullptr;
            int len = 0;
            bool ended = true;
            ASSERT_EQ(dec->PopVideoFrame(&info, &data, &len, &ended), 0);
            ASSERT_FALSE(ended);
            EXPECT_GT(info->frameNo, lastFrame);
            lastFrame = info->frameNo;
            dec->ReleaseVideoFrame();
        }
    };
    pop(2);
    // The codec may be reopened only while the thread is stopped: refused here, accepted after
    // EndThreads. RestartThreads then completes the sequence.
    EXPECT_EQ(dec->ReopenCodec(), TARQUO_ERR_NOT_READY);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the queue fills up
    EXPECT_EQ(dec->EndThreads(), 0);
    EXPECT_EQ(dec->ReopenCodec(), 0);
    EXPECT_EQ(dec->RestartThreads(), 0);
    // Twenty pictures are more than the queue can have kept from before the pause, so most must
    // come from the restarted thread.
    pop(20);
    EXPECT_FALSE(dec->IsEnded());
    dec->Close();
    EXPECT_EQ(ends.EndCalls(), 0);
    EXPECT_EQ(dec->RestartThreads(), TARQUO_ERR_NOT_READY) << "closed";
}

}  // namespace
