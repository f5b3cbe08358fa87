#pragma once
// What the parameter popups' tests share: the sound server's own view of its devices, slider
// moves, a window that records the messages it is sent and the message boxes shown.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <utility>
#include <vector>

#include "DialogBackground.h"
#include "ZBProgressBar.h"
#include "platform/qt/WindowMessage.h"

// Runs pactl; its answer, trimmed, in *out. False when it fails.
inline bool PactlRun(const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return false;
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return true;
}
inline QString Pactl(const QStringList& args) {
    QString out;
    PactlRun(args, &out);
    return out;
}

// The first channel's volume in percent as pactl prints it ("... / 70% / ..."); -1 when none.
inline int PactlPercent(const QString& text) {
    const auto m = QRegularExpression(QStringLiteral("(\\d+)%")).match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// A sound server of the test's own, with a null sink and a 440 Hz sine source as defaults: the
// other suites share the session's server and change its volumes and devices meanwhile.
class PrivateSoundServer {
public:
    PrivateSoundServer() : saved_(qgetenv("PULSE_SERVER")) {
        const QString socket = dir_.path() + QStringLiteral("/native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.path());
        env.insert(QStringLiteral("PULSE_STATE_PATH"), dir_.path() + QStringLiteral("/state"));
        server_.setProcessEnvironment(env);
        server_.start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                       QStringLiteral("--use-pid-file=no"),
                       QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
                       QStringLiteral("--load=module-null-sink sink_name=own_null"),
                       QStringLiteral("--load=module-sine-source source_name=own_sine frequency=440"),
                       QStringLiteral("--load=module-always-sink")});
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        QElapsedTimer t;
        t.start();
        while (!PactlRun({QStringLiteral("info")}) && t.elapsed() < 10000) QThread::msleep(100);
        ok_ = PactlRun({QStringLiteral("set-default-source"), QStringLiteral("own_sine")}) &&
              PactlRun({QStringLiteral("set-default-sink"), QStringLiteral("own_null")});
    }
    ~PrivateSoundServer() {
        qputenv("PULSE_SERVER", saved_);
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
        server_.waitForFinished(2000);
    }
    bool Ok() const { return ok_; }

private:
    QByteArray saved_;
    QTemporaryDir dir_;
    QProcess server_;
    bool ok_ = false;
};

inline int DefaultSinkPercent() { return PactlPercent(Pactl({QStringLiteral("get-sink-volume"), QStringLiteral("@DEFAULT_SINK@")})); }

// A thumb move of a slider as the slider reports it to its parent.
inline void SlideTo(QWidget* to, ZBProgressBar* slider, int code, int value) {
    ZB_PROGRESS_NOTIFY n;
    n.hwndFrom = slider;
    n.idFrom = 10001;
    n.code = code;
    n.value = value;
    platform::SendNotifyRecord(to, &n);
}

// Keeps what it is posted or sent.
struct MessageLog : platform::WindowMessageTarget<QWidget> {
    std::vector<std::pair<std::uint32_t, std::pair<platform::WPARAM_T, platform::LPARAM_T>>> got;
    platform::LRESULT_T OnWindowMessage(std::uint32_t m, platform::WPARAM_T w, platform::LPARAM_T l) override {
        got.push_back({m, {w, l}});
        return 0;
    }
    std::vector<platform::LPARAM_T> Values(std::uint32_t message) const {
        std::vector<platform::LPARAM_T> out;
        for (const auto& g : got)
            if (g.first == message) out.push_back(g.second.second);
        return out;
    }
};

// The skin keys of the message boxes shown meanwhile, recorded instead of shown.
struct Boxes {
    std::vector<QString> shown;
    Boxes() { SetSkinMessageHook([this](const QString& key, bool) { shown.push_back(key); }); }
    ~Boxes() { SetSkinMessageHook(nullptr); }
};
