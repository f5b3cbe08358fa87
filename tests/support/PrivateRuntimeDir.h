#pragma once
// A runtime folder of the test process's own: the instance locks and command channels of the
// programs a test starts (the watcher a recording starts included) live there, so nothing
// outside the test answers them, and they answer nothing outside it. A watcher still running
// at the end is ended through its channel.
#include <QProcess>
#include <QString>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "SingleInstance.h"

namespace testsupport {

class PrivateRuntimeDir {
public:
    explicit PrivateRuntimeDir(const std::string& tag, QString watcher = {}) : watcher_(std::move(watcher)) {
        dir_ = std::filesystem::temp_directory_path() / ("km_run_" + tag + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    ~PrivateRuntimeDir() {
        if (!watcher_.isEmpty() && CSingleInstance::IsInstanceRunning(InstanceNameFor(QStringLiteral("SENTREL"))))
            QProcess::execute(watcher_, {QStringLiteral("-x")});
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
    PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;

private:
    std::filesystem::path dir_;
    QString watcher_;
};

}  // namespace testsupport
