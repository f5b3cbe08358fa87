#include "RecordingEnvironment.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <string>
#include <vector>

#include "XScreen.h"

namespace {

struct FakeBackend : IEnvironmentBackend {
    std::vector<std::string>* log;
    bool saverActive = true;
    bool saverOk = true;
    bool dpms = true;
    explicit FakeBackend(std::vector<std::string>* l) : log(l) {}
    bool ScreenSaverActive() override { return saverActive; }
    bool SuspendScreenSaver(bool s) override {
        log->push_back(s ? "suspend" : "resume");
        return saverOk;
    }
    bool DpmsEnabled() override { return dpms; }
    bool SetDpms(bool on) override {
        log->push_back(on ? "dpms on" : "dpms off");
        dpms = on;
        return true;
    }
    int TakeInhibitor() override {
        log->push_back("inhibit");
        return 42;
    }
    void ReleaseInhibitor(int fd) override { log->push_back("release " + std::to_string(fd)); }
};

std::string MarkerPath() {
    static const QTemporaryDir dir;
    return dir.filePath(QStringLiteral("state/KorvanMorla/environment-taken")).toStdString();
}

}  // namespace

TEST(RecordingEnvironment, RestoresExactlyWhatItTook) {
    struct Case {
        bool saverActive, saverOk, dpms;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {true, true, true, {"suspend", "dpms off", "inhibit", "resume", "dpms on", "release 42"}},
        // the saver could not be suspended
        {true, false, true, {"suspend", "dpms off", "inhibit", "dpms on", "release 42"}},
        // DPMS was off already
        {true, true, false, {"suspend", "inhibit", "resume", "release 42"}},
        // the saver was off already: neither suspended nor resumed
        {false, true, true, {"dpms off", "inhibit", "dpms on", "release 42"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        auto backend = std::make_unique<FakeBackend>(&log);
        backend->saverActive = c.saverActive;
        backend->saverOk = c.saverOk;
        backend->dpms = c.dpms;
        CRecordingEnvironment env(std::move(backend), MarkerPath());
        env.Restore();  // a restore without a prepare
        env.Prepare();
        env.Prepare();  // a second prepare
        env.Restore();
        env.Restore();
        EXPECT_EQ(log, c.expected);
    }
}

TEST(RecordingEnvironment, DpmsTakenByARecordingThatNeverEndedComesBackAtTheNextStart) {
    const std::string marker = MarkerPath();
    std::vector<std::string> log;
    {
        auto backend = std::make_unique<FakeBackend>(&log);
        CRecordingEnvironment env(std::move(backend), marker);
        env.Prepare();
        EXPECT_TRUE(std::filesystem::exists(marker));
        env.Restore();
        EXPECT_FALSE(std::filesystem::exists(marker));  // a clean end leaves nothing behind
        env.Prepare();
        // the program ends here without a restore
    }
    ASSERT_TRUE(std::filesystem::exists(marker));
    log.clear();
    {
        CRecordingEnvironment next(std::make_unique<FakeBackend>(&log), marker);
        EXPECT_EQ(log, std::vector<std::string>{"dpms on"});
        EXPECT_FALSE(std::filesystem::exists(marker));
    }
    // Without a marker a start changes nothing; DPMS that was off before a recording stays off
    // and leaves no marker.
    log.clear();
    auto backend = std::make_unique<FakeBackend>(&log);
    backend->dpms = false;
    CRecordingEnvironment clean(std::move(backend), marker);
    EXPECT_TRUE(log.empty());
    clean.Prepare();
    EXPECT_FALSE(std::filesystem::exists(marker));
}

namespace {

struct SaverState {
    int state = -1;           // XCB_SCREENSAVER_STATE_*
    std::uint32_t idleMs = 0;  // since the last input
};

SaverState QuerySaver(xcb_connection_t* c) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::unique_ptr<xcb_screensaver_query_info_reply_t, decltype(&std::free)> r(
        xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr), &std::free);
    return r ? SaverState{r->state, r->ms_since_user_input} : SaverState{};
}

// The saver's state once `until` holds, or once 20 s have gone by.
template <typename Until>
SaverState WaitForSaver(xcb_connection_t* c, Until until) {
    SaverState s;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < end;) {
        s = QuerySaver(c);
        if (until(s)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return s;
}

}  // namespace

// Nested and virtual X servers have no DPMS: asking one for it closed the environment's
// connection, and the screen saver suspended at the start stayed suspended after the stop.
TEST(RecordingEnvironment, TheScreenSaverComesBackAfterARecordingOnAServerWithoutDpms) {
    testsupport::PrivateXvfb server(320, 240, 24);
    ASSERT_TRUE(server.ok());
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn(xcb_connect(nullptr, nullptr), &xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(conn.get()), 0);
    std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> dpms(
        xcb_query_extension_reply(conn.get(), xcb_query_extension(conn.get(), 4, "DPMS"), nullptr), &std::free);
    ASSERT_TRUE(dpms && !dpms->present) << "this server has DPMS";
    // A screen saver that comes on after a second without input (this server has none).
    xcb_set_screen_saver(conn.get(), 1, 0, XCB_BLANKING_PREFERRED, XCB_EXPOSURES_ALLOWED);
    xcb_flush(conn.get());

    // As the program keeps it: for the life of the process.
    CRecordingEnvironment env(MakeX11EnvironmentBackend(), MarkerPath());
    env.Prepare();
    // Suspended: still off well past its time without input.
    const SaverState during = WaitForSaver(conn.get(), [](const SaverState& s) {
        return s.idleMs >= 3000 || s.state == XCB_SCREENSAVER_STATE_ON;
    });
    EXPECT_GE(during.idleMs, 3000u);
    EXPECT_EQ(during.state, XCB_SCREENSAVER_STATE_OFF) << "not suspended by the recording";
    env.Restore();

    const SaverState after =
        WaitForSaver(conn.get(), [](const SaverState& s) { return s.state == XCB_SCREENSAVER_STATE_ON; });
    EXPECT_EQ(after.state, XCB_SCREENSAVER_STATE_ON) << "the screen saver stayed off after the recording";
}
