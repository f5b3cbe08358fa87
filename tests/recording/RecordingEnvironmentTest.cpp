#include "RecordingEnvironment.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>

#include <string>
#include <vector>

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
