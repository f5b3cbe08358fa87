#pragma once
// What the engine benchmarks share: CPU seconds of this process or its children, and a
// conversion instance run to its end and timed.
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "Tarquo.h"

namespace bench {

// User plus system seconds of RUSAGE_SELF or RUSAGE_CHILDREN.
inline double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct ExportRun {
    bool started = false;  // the sources loaded and the run began
    int result = -100;     // what the end callback reported
    double wall = 0, cpu = 0;
};

// Loads the sources of `conv` with `load`, runs it into the MP4 `out` until its end callback and
// stops it; the times count from before `load`, the CPU is this process's.
inline ExportRun TimedExport(TarquoInstance conv, const std::string& out, const std::function<bool()>& load) {
    struct End {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        int result = -100;
        static void On(TarquoInstance, int result, void* user, void*) {
            auto* self = static_cast<End*>(user);
            std::lock_guard g(self->m);
            self->done = true;
            self->result = result;
            self->cv.notify_all();
        }
    } end;
    ExportRun run;
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    run.started = load();
    if (run.started) {
        Tarquo_RegisterPlayEndCallBack(conv, &End::On, &end, nullptr);
        Tarquo_SetOutputType(conv, 1);
        Tarquo_SetOutputFile(conv, out.c_str());
        run.started = Tarquo_Run(conv, nullptr, false, 0, false, false) == 0;
    }
    if (run.started) {
        std::unique_lock g(end.m);
        end.cv.wait(g, [&] { return end.done; });
    }
    Tarquo_Stop(conv);
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    run.result = end.result;
    return run;
}

}  // namespace bench
