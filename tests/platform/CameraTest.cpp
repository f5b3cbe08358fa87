/*
 * Checks how a camera's display text is split into a name and a size, and how simulated cameras
 * given in an environment variable are parsed, listed after the real devices and found by name.
 * The variable is set before the calls and unset afterwards, and the last lookup relies on it
 * being read afresh on each call.
 */
#include "platform/Camera.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(Camera, SizeIsTheTextAfterTheLastColonWhenItReadsWxH) {
    const struct {
        const char* text;
        const char* name;
        const char* size;
    } cases[] = {
        {"USB Cam:1600x1200", "USB Cam", "1600x1200"},
        {"Integrated Camera: Integrated C:640x480", "Integrated Camera: Integrated C", "640x480"},
        {"UVC Camera (046d:0825)", "UVC Camera (046d:0825)", ""},
        {"UVC Camera (046d:0825):1280x720", "UVC Camera (046d:0825)", "1280x720"},
        {"Cam", "Cam", ""},
        {"Cam:", "Cam", ""},
        {"Cam:x480", "Cam:x480", ""},
        {"Cam:640x", "Cam:640x", ""},
        {"Cam:64 0x480", "Cam:64 0x480", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string name, size;
        // In "UVC Camera (046d:0825)" the last colon is followed by "0825)", which is not WxH, so
        // the whole text stays the name. "Cam:" is special: its empty tail gives no size, yet the
        // colon is dropped.
        platform::SplitCameraText(c.text, name, size);
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(size, c.size) << c.text;
    }
}

TEST(Camera, SimulatedCamerasComeFromTheEnvironment) {
    // Six pieces between semicolons give three cameras: the empty one, the one without a name and
    // "Bad" without an equals sign are skipped. Only the first equals sign separates name from
    // graph.
    setenv("TARQUO_SIMULATED_CAMERAS",
           "Doc Cam: A=testsrc2=size=320x240;; Doc Cam: A = testsrc=size=160x120 ;=nameless;Head=smptebars;Bad", 1);
    const auto cams = platform::ListCameras();
    unsetenv("TARQUO_SIMULATED_CAMERAS");
    std::vector<platform::CameraDevice> sims;
    for (const auto& c : cams) {
        if (c.Simulated()) {
            sims.push_back(c);
        } else {
            EXPECT_TRUE(sims.empty()) << "real devices are listed first";
            EXPECT_EQ(c.path.rfind("/dev/video", 0), 0u);
            EXPECT_FALSE(c.name.empty());
        }
    }
    ASSERT_EQ(sims.size(), 3u);
    EXPECT_EQ(sims[0].name, "Doc Cam: A");
    EXPECT_EQ(sims[0].graph, "testsrc2=size=320x240");
    EXPECT_EQ(sims[1].name, "Doc Cam: A (2)");
    EXPECT_EQ(sims[1].graph, "testsrc=size=160x120");
    EXPECT_EQ(sims[2].name, "Head");

    setenv("TARQUO_SIMULATED_CAMERAS", "Head=smptebars", 1);
    platform::CameraDevice dev;
    EXPECT_TRUE(platform::FindCamera("Head", dev));
    EXPECT_EQ(dev.graph, "smptebars");
    EXPECT_FALSE(platform::FindCamera("Doc Cam: A", dev));
    unsetenv("TARQUO_SIMULATED_CAMERAS");
    EXPECT_FALSE(platform::FindCamera("Head", dev));
}

}  // namespace
