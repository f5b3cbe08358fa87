#include "RecordingEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FakeBackend : IEnvironmentBackend {
    std::vector<std::string>* log;
    bool saverOk = true;
    bool dpms = true;
    explicit FakeBackend(std::vector<std::string>* l) : log(l) {}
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

}  // namespace

TEST(RecordingEnvironment, RestoresExactlyWhatItTook) {
    struct Case {
        bool saverOk, dpms;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {true, true, {"suspend", "dpms off", "inhibit", "resume", "dpms on", "release 42"}},
        // the saver could not be suspended
        {false, true, {"suspend", "dpms off", "inhibit", "dpms on", "release 42"}},
        // DPMS was off already
        {true, false, {"suspend", "inhibit", "resume", "release 42"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        auto backend = std::make_unique<FakeBackend>(&log);
        backend->saverOk = c.saverOk;
        backend->dpms = c.dpms;
        CRecordingEnvironment env(std::move(backend));
        env.Restore();  // a restore without a prepare
        env.Prepare();
        env.Prepare();  // a second prepare
        env.Restore();
        env.Restore();
        EXPECT_EQ(log, c.expected);
    }
}
