#pragma once
// What the parameter popups' tests share: the sound server's own view of its devices, slider
// moves and a window that records the messages it is sent.
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <utility>
#include <vector>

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
