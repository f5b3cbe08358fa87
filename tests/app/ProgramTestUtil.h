#pragma once
// Fixtures of the main program's tests: an offscreen GUI application in a private home and
// an application object whose message boxes, engine start and crash handler the test controls.
#include <QApplication>

#include <memory>
#include <utility>
#include <vector>

#include "AppTestUtil.h"
#include "KorvanMorlaApp.h"
#include "Tarquo.h"

namespace apptest {

class TestApp : public CKorvanMorlaApp {
public:
    explicit TestApp(const QString& commandLine = QString())
        : CKorvanMorlaApp(commandLine, QStringLiteral("KMTEST%1").arg(getpid())) {}

    std::vector<std::pair<QString, unsigned>> boxes;
    int engineResult = TARQUO_OK;
    int engineStarts = 0;

    void Receive(const QString& line) { OnReceiveCommand(line); }

protected:
    int MessageBox(const QString& text, unsigned type) override {
        boxes.emplace_back(text, type);
        return 1;
    }
    int InitEngine() override {
        ++engineStarts;
        const int rc = CKorvanMorlaApp::InitEngine();
        return engineResult == TARQUO_OK ? rc : engineResult;
    }
    // The test process keeps the sanitizers' own crash reports.
    void InstallCrashHandlers() override {}
};

class ProgramTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // The shared sound server keeps its levels: start-up's volume steps fail here.
        pulse_.emplace("PULSE_SERVER", "unix:/nonexistent/km/native");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qapp_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        qapp_.reset();
        pulse_.reset();
        TempHomeTest::TearDown();
    }

    int argc_ = 1;
    char arg0_[16] = "app_tests";
    char* argv_[2] = {arg0_, nullptr};
    std::optional<ScopedEnv> pulse_;
    std::unique_ptr<QApplication> qapp_;
};

}  // namespace apptest
