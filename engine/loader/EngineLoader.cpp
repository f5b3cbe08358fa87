// The main program's side of the media engine: the same Tarquo_ functions, which load the engine
// the first time one of them needs it. The engine's own libraries take longer to load than the
// program's window takes to show, and the window needs none of them. Starting the engine
// (Tarquo_InitLib) needs no load: the load makes the starts asked for until then, before any
// other call goes through.
#include <dlfcn.h>
#include <errno.h>  // program_invocation_short_name
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "RepairPlan.h"
#include "Tarquo.h"

// The exports that need the library: X(result, name, (parameters), (arguments)). Starting and
// ending the engine come apart below.
#define TARQUO_EXPORTS(X) \
    X(int, Tarquo_GetNewInstance, (int taskType, TarquoInstance* out), (taskType, out)) \
    X(int, Tarquo_FreeInstance, (TarquoInstance inst), (inst)) \
    X(int, Tarquo_FreeAllInstance, (void), ()) \
    X(void, Tarquo_FreeBuf, (void* buf), (buf)) \
    X(int, Tarquo_SetOutputFile, (TarquoInstance inst, const char* path), (inst, path)) \
    X(int, Tarquo_SetOutputType, (TarquoInstance inst, int outputType), (inst, outputType)) \
    X(int, Tarquo_SetVideoFileParam, (TarquoInstance inst, const VideoFileParam* param), (inst, param)) \
    X(int, Tarquo_SetAudioEffect, (TarquoInstance inst, int effect), (inst, effect)) \
    X(int, Tarquo_RegisterDataCallBack, (TarquoInstance inst, DataCallBack fn, void* user), (inst, fn, user)) \
    X(int, Tarquo_RegisterSoundGapCallBack, (TarquoInstance inst, SoundGapCallBack fn, void* user), (inst, fn, user)) \
    X(int, Tarquo_SetPlayWnd, (TarquoInstance inst, TarquoWindow window), (inst, window)) \
    X(int, Tarquo_SetDrawViewUseGdi, (TarquoInstance inst, bool useGdi), (inst, useGdi)) \
    X(int, Tarquo_RegisterDrawCallBack, (TarquoInstance inst, DrawCallBack fn, void* user), (inst, fn, user)) \
    X(int, Tarquo_AddVideoFile, (TarquoInstance inst, const char* source, TarquoFile* out, bool syncIndex, \
      bool background, bool withAudio), (inst, source, out, syncIndex, background, withAudio)) \
    X(int, Tarquo_RemoveVideoFile, (TarquoInstance inst, TarquoFile file), (inst, file)) \
    X(int, Tarquo_RemoveAllVideoFile, (TarquoInstance inst), (inst)) \
    X(int, Tarquo_GetFileCount, (TarquoInstance inst, int* count), (inst, count)) \
    X(int, Tarquo_GetVideoFileTime, (TarquoInstance inst, TarquoFile file, int* ms), (inst, file, ms)) \
    X(int, Tarquo_SetVideoFileRange, (TarquoInstance inst, TarquoFile file, int startMs, int endMs, int timelineMs), \
      (inst, file, startMs, endMs, timelineMs)) \
    X(int, Tarquo_GetVideoFileResolution, (TarquoInstance inst, TarquoFile file, int* width, int* height), \
      (inst, file, width, height)) \
    X(int, Tarquo_GetVideoFileFirstFrame, (TarquoInstance inst, TarquoFile file, MediaFrameInfo* info, \
      uint8_t** picture, int* len), (inst, file, info, picture, len)) \
    X(int, Tarquo_EnableFileAudio, (TarquoInstance inst, TarquoFile file, bool enable), (inst, file, enable)) \
    X(int, Tarquo_GetCaps, (TarquoInstance inst, int* caps, TarquoFile file), (inst, caps, file)) \
    X(int, Tarquo_GetVideoFileByTime, (TarquoInstance inst, int timeMs, TarquoFile* out), (inst, timeMs, out)) \
    X(int, Tarquo_GetVideoFileVideoFileNameByTime, (TarquoInstance inst, int timeMs, char* buf, int bufSize), \
      (inst, timeMs, buf, bufSize)) \
    X(int, Tarquo_SetVideoFileUsrParam, (TarquoInstance inst, TarquoFile file, void* value), (inst, file, value)) \
    X(int, Tarquo_GetVideoFileUsrParam, (TarquoInstance inst, TarquoFile file, void** value), (inst, file, value)) \
    X(int, Tarquo_SetVideoFileName, (TarquoInstance inst, TarquoFile file, const void* name, int len), \
      (inst, file, name, len)) \
    X(int, Tarquo_GetVideoFileName, (TarquoInstance inst, TarquoFile file, const char** name, int* len), \
      (inst, file, name, len)) \
    X(int, Tarquo_EnablePlayBackgroundVoice, (TarquoInstance inst, bool enable), (inst, enable)) \
    X(int, Tarquo_Run, (TarquoInstance inst, TarquoFile file, bool toWindow, int startMs, bool startPaused, \
      bool showFirstFrames), (inst, file, toWindow, startMs, startPaused, showFirstFrames)) \
    X(int, Tarquo_Stop, (TarquoInstance inst), (inst)) \
    X(int, Tarquo_Pause, (TarquoInstance inst, bool pause), (inst, pause)) \
    X(int, Tarquo_Camera_Pause, (TarquoInstance inst, bool pause), (inst, pause)) \
    X(int, Tarquo_Refresh, (TarquoInstance inst), (inst)) \
    X(int, Tarquo_SetSpeed, (TarquoInstance inst, int speed), (inst, speed)) \
    X(int, Tarquo_SeekTime, (TarquoInstance inst, int ms), (inst, ms)) \
    X(int, Tarquo_GetTimes, (TarquoInstance inst, int* totalMs), (inst, totalMs)) \
    X(int, Tarquo_GetCurTime, (TarquoInstance inst, int* curMs), (inst, curMs)) \
    X(int, Tarquo_SetVolume, (TarquoInstance inst, int volume), (inst, volume)) \
    X(int, Tarquo_GetVolume, (TarquoInstance inst, int* volume), (inst, volume)) \
    X(int, Tarquo_SetSilence, (TarquoInstance inst, bool mute), (inst, mute)) \
    X(int, Tarquo_GetVideoFileSize, (TarquoInstance inst, int* width, int* height, int timeMs), \
      (inst, width, height, timeMs)) \
    X(int, Tarquo_SetRotateAngle, (TarquoInstance inst, int degrees, TarquoColorRef fill), (inst, degrees, fill)) \
    X(int, Tarquo_SetVideoEffect, (TarquoInstance inst, int effect), (inst, effect)) \
    X(int, Tarquo_SetDisplayRegion, (TarquoInstance inst, int x, int y, int width, int height), \
      (inst, x, y, width, height)) \
    X(int, Tarquo_SetBrightness, (TarquoInstance inst, int value), (inst, value)) \
    X(int, Tarquo_SetContrast, (TarquoInstance inst, int value), (inst, value)) \
    X(int, Tarquo_SetSaturation, (TarquoInstance inst, int value), (inst, value)) \
    X(int, Tarquo_SetMirror, (TarquoInstance inst, bool mirror), (inst, mirror)) \
    X(int, Tarquo_EnableMarking, (TarquoInstance inst, bool enable), (inst, enable)) \
    X(int, Tarquo_RegisterSizeChgCallBack, (TarquoInstance inst, SizeChgCallBack fn, void* user), (inst, fn, user)) \
    X(int, Tarquo_RegisterPlayEndCallBack, (TarquoInstance inst, PlayEndCallBack fn, void* user, void* extra), \
      (inst, fn, user, extra)) \
    X(int, Tarquo_RegisterMarkingCallBack, (TarquoInstance inst, MarkingCallBack fn, void* user), (inst, fn, user)) \
    X(int, Tarquo_RegisterFileRefCallBack, (TarquoInstance inst, FileRefCallBack fn, void* user), (inst, fn, user)) \
    X(int, Tarquo_CapPicture, (TarquoInstance inst, MediaFrameInfo* info, uint8_t** picture, int* len, int timeMs), \
      (inst, info, picture, len, timeMs)) \
    X(int, Tarquo_GetCameras, (char names[][TARQUO_NAME_LEN], char paths[][TARQUO_PATH_LEN]), (names, paths)) \
    X(int, Tarquo_GetAudioDevs, (char names[][TARQUO_NAME_LEN], int capacity), (names, capacity)) \
    X(int, Tarquo_StartCheckSound, (CheckSoundCallBack fn, void* user, TarquoSoundCheck* out, int devId), \
      (fn, user, out, devId)) \
    X(int, Tarquo_StopCheckSound, (TarquoSoundCheck check), (check)) \
    X(int, Tarquo_SetSoundVolume, (int percent), (percent)) \
    X(int, Tarquo_GetSoundVolume, (int* percent), (percent)) \
    X(int, Tarquo_CvtToPicture, (const MediaFrameInfo* info, const uint8_t* src, int len, int kind, uint8_t** out, \
      int* outLen, int width, int height), (info, src, len, kind, out, outLen, width, height))

// The start-up repair's: they load the library only for a file or a folder that needs it.
#define TARQUO_REPAIR_EXPORTS(X) \
    X(int, Tarquo_FinishRecordedFile, (const char* path), (path)) \
    X(int, Tarquo_FinishRecordedFileUntil, (const char* path, RepairStopCallBack stopped, void* user), \
      (path, stopped, user)) \
    X(int, Tarquo_RemoveRepairLeftovers, (const char* folder), (folder))

namespace {

struct Exports {
#define TARQUO_SLOT(ret, name, params, args) ret(*name) params = nullptr;
    TARQUO_EXPORTS(TARQUO_SLOT)
    TARQUO_REPAIR_EXPORTS(TARQUO_SLOT)
#undef TARQUO_SLOT
    int (*Tarquo_InitLib)(void) = nullptr;
    int (*Tarquo_FiniLib)(void) = nullptr;
};

// Filled once, under g_loadOnce, and never changed after.
Exports g_exports;
std::once_flag g_loadOnce;
// Starts asked for before the library was in, and whether it is: both under g_startLock.
std::mutex g_startLock;
int g_pendingStarts = 0;
bool g_loaded = false;

// Without its engine the program cannot run: it ends as it does when a library is missing at
// start, with the loader's message.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s: cannot load the media engine: %s\n", program_invocation_short_name, what);
    _exit(127);
}

template <typename Fn>
void Resolve(void* library, const char* name, Fn* slot) {
    void* symbol = dlsym(library, name);
    if (!symbol) Fail(dlerror());
    *slot = reinterpret_cast<Fn>(symbol);
}

void Load() {
    // Beside the program, as its other companions are. It stays loaded for the rest of the process.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path path = program.parent_path() / "libTarquo.so";
    if (error) Fail(error.message().c_str());
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) Fail(dlerror());
#define TARQUO_RESOLVE(ret, name, params, args) Resolve(library, #name, &g_exports.name);
    TARQUO_EXPORTS(TARQUO_RESOLVE)
    TARQUO_REPAIR_EXPORTS(TARQUO_RESOLVE)
#undef TARQUO_RESOLVE
    Resolve(library, "Tarquo_InitLib", &g_exports.Tarquo_InitLib);
    Resolve(library, "Tarquo_FiniLib", &g_exports.Tarquo_FiniLib);
    const std::lock_guard lock(g_startLock);
    for (; g_pendingStarts > 0; --g_pendingStarts)
        if (const int rc = g_exports.Tarquo_InitLib(); rc != TARQUO_OK)
            std::fprintf(stderr, "%s: media engine start failed (%d)\n", program_invocation_short_name, rc);
    g_loaded = true;
}

const Exports& Engine() {
    std::call_once(g_loadOnce, Load);
    return g_exports;
}

}  // namespace

#define TARQUO_FORWARD(ret, name, params, args) \
    extern "C" ret name params { return Engine().name args; }
TARQUO_EXPORTS(TARQUO_FORWARD)
#undef TARQUO_FORWARD

// Every start looks at the save folder: a recording that needs no repair (one that was
// stopped, or no media file at all) and a folder without what repairs leave are answered here,
// as the engine would answer them. A file that cannot be read goes to the engine, which says so.
namespace {

bool NeedsNoRepair(const char* path) {
    const char* format = nullptr;
    int64_t end = -1;
    return path && PlanRepair(path, &format, &end) && !format;
}

}  // namespace

extern "C" int Tarquo_FinishRecordedFile(const char* path) {
    return NeedsNoRepair(path) ? TARQUO_OK : Engine().Tarquo_FinishRecordedFile(path);
}

extern "C" int Tarquo_FinishRecordedFileUntil(const char* path, RepairStopCallBack stopped, void* user) {
    return NeedsNoRepair(path) ? TARQUO_OK : Engine().Tarquo_FinishRecordedFileUntil(path, stopped, user);
}

extern "C" int Tarquo_RemoveRepairLeftovers(const char* folder) {
    return folder && !HasRepairLeftovers(folder) ? TARQUO_OK : Engine().Tarquo_RemoveRepairLeftovers(folder);
}

// Before the library is in, a start is only counted (the engine's own start cannot fail but for
// a fault), and an end takes back a start that was never made.
extern "C" int Tarquo_InitLib(void) {
    {
        const std::lock_guard lock(g_startLock);
        if (!g_loaded) {
            ++g_pendingStarts;
            return TARQUO_OK;
        }
    }
    return Engine().Tarquo_InitLib();
}

extern "C" int Tarquo_FiniLib(void) {
    {
        const std::lock_guard lock(g_startLock);
        if (!g_loaded) {
            if (g_pendingStarts > 0) --g_pendingStarts;
            return TARQUO_OK;
        }
    }
    return Engine().Tarquo_FiniLib();
}
