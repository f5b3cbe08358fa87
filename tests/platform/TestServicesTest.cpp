// Proves that the test run has its display and sound server: later suites rely on both.
#include <pulse/error.h>
#include <pulse/simple.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../support/SoundServerLock.h"

TEST(TestServices, WindowCanBeCreatedOnTheDisplay) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through scripts/test";
    int screenNo = 0;
    // xcb_connect returns an object even when it fails, so the error check below is the real test,
    // not a null check. Declared first, the connection closes after the reply holders further down
    // are freed.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn(xcb_connect(nullptr, &screenNo), &xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(conn.get()), 0);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn.get()));
    // screenNo comes from DISPLAY: ":0.1" gives 1 and steps once, while ":0" stays on the first
    // screen.
    for (int i = 0; i < screenNo; ++i) xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;
    ASSERT_NE(screen, nullptr);
    EXPECT_GE(screen->width_in_pixels, 640);

    const xcb_window_t win = xcb_generate_id(conn.get());
    xcb_void_cookie_t ck = xcb_create_window_checked(conn.get(), XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, 64, 48, 0,
                                                     XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    // The checked request keeps its error for this call, which waits for the server's verdict;
    // null means the window was created. XCB allocates errors and replies with malloc, hence free.
    std::unique_ptr<xcb_generic_error_t, decltype(&free)> err(xcb_request_check(conn.get(), ck), &free);
    EXPECT_EQ(err, nullptr);
    xcb_map_window(conn.get(), win);
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geo(
        xcb_get_geometry_reply(conn.get(), xcb_get_geometry(conn.get(), win), nullptr), &free);
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(geo->width, 64);
    EXPECT_EQ(geo->height, 48);
}

TEST(TestServices, DefaultSourceDeliversTheSineTone) {
    // Taken before the stream opens, so it is released only after the stream has closed.
    testsupport::SoundServerLock soundLock;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 1};
    int error = 0;
    std::unique_ptr<pa_simple, decltype(&pa_simple_free)> rec(
        pa_simple_new(nullptr, "km-tests", PA_STREAM_RECORD, nullptr, "smoke", &spec, nullptr, nullptr, &error),
        &pa_simple_free);
    ASSERT_NE(rec, nullptr) << pa_strerror(error);
    std::vector<int16_t> samples(44100 / 5);  // 200 ms
    // Blocks until the whole buffer is filled, so a success leaves no unread tail to distort the
    // sums below.
    ASSERT_EQ(pa_simple_read(rec.get(), samples.data(), samples.size() * sizeof(int16_t), &error), 0) << pa_strerror(error);
    double sum = 0;
    int crossings = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        sum += double(samples[i]) * samples[i];
        // Zero counts as positive, so 5, 0, -3 is one crossing, not two. The first sample has no
        // predecessor to compare with.
        if (i && (samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    const double rms = std::sqrt(sum / samples.size());
    EXPECT_GT(rms, 1000.0) << "the source is silent";
    // 440 Hz crosses zero 880 times a second: about 176 times in 200 ms.
    EXPECT_NEAR(crossings, 176, 20);
}
