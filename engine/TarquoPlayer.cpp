// The exports of players (task type 0); those on the clip list also reach a converter's
// inner player.
#include "ClipCtrl.h"
#include "ClipItem.h"
#include "ConvertTask.h"
#include "ExportGuard.h"
#include "InstanceTable.h"
#include "ScrnCapture.h"
#include "Tarquo.h"

namespace {

// Keeps the instance alive while an export works on its player.
struct PlayerRef {
    // Holds a share of the instance. player points into what this keeps alive, so the two must be
    // used together.
    InstanceEntry entry;
    // Not owned, and set only when PlayerOnly or ListPlayer returns OK.
    CClipCtrl* player = nullptr;
};

// For exports that make sense on a real player alone: the mask turns converters and recorders away
// before the cast, which would be wrong for them.
int PlayerOnly(TarquoInstance h, PlayerRef& ref) {
    if (const int rc = InstanceTable::Get().Lookup(h, kPlayOnly, ref.entry)) return rc;
    ref.player = ref.entry.As<CClipCtrl>();
    return TARQUO_OK;
}

// A player, or a converter's inner player (5 when it has none).
int ListPlayer(TarquoInstance h, PlayerRef& ref) {
    // Two steps can fail, the handle look-up and then PlayerOf. Recorders fail at the first, a
    // converter without an inner player at the second.
    if (const int rc = InstanceTable::Get().Lookup(h, kPlayOrConverter, ref.entry)) return rc;
    return InstanceTable::PlayerOf(ref.entry, ref.player);
}

// A change of type and nothing more: a TarquoFile is the clip's address, no list is searched here,
// and a null file becomes a null pointer.
CClipItem* Clip(TarquoFile f) { return reinterpret_cast<CClipItem*>(f); }

// Both ends belong to the range: -100 and 100 pass, 101 does not.
bool InRange(int v) { return v >= -100 && v <= 100; }

}  // namespace

// Expands to several statements, so it belongs at the top of a lambda body and not under an if
// without braces. It expects a handle named inst, leaves the lambda with the look-up's error code,
// and declares ref and p for the code below. p stays valid because ref lives as long as the lambda
// body.
#define WITH_PLAYER(getter)                                   \
    PlayerRef ref;                                            \
    if (const int rc_ = getter(inst, ref)) return rc_;        \
    CClipCtrl& p = *ref.player

extern "C" {

// Uses PlayerOnly, so a converter's inner player cannot be given a window this way.
int Tarquo_SetPlayWnd(TarquoInstance inst, TarquoWindow window) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(PlayerOnly);
        p.SetPlayWindow(window);
        return TARQUO_OK;
    });
}

int Tarquo_SetDrawViewUseGdi(TarquoInstance inst, bool useGdi) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(PlayerOnly);
        p.SetUseGdi(useGdi);
        return TARQUO_OK;
    });
}

int Tarquo_RegisterDrawCallBack(TarquoInstance inst, DrawCallBack fn, void* user) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(PlayerOnly);
        p.SetDrawCallBack(fn, user);
        return TARQUO_OK;
    });
}

// Adds a source to the list of a player or a converter's inner player and hands the new clip back
// as a TarquoFile, the value the other clip exports take.
int Tarquo_AddVideoFile(TarquoInstance inst, const char* source, TarquoFile* out, bool syncIndex, bool background,
                        bool withAudio) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        if (!source) return TARQUO_ERR_PARAM;
        CClipItem* clip = nullptr;
        // A converter gets the sound whatever the caller passes: withAudio false on a converter
        // still becomes true.
        const bool audio = ref.entry.taskType == TARQUO_TASK_CONVERT ? true : withAudio;
        const int rc = p.AddFile(source, syncIndex, background, &clip, audio);
        // out may be null; the clip is added all the same. After a failure *out keeps its old
        // value.
        if (rc == TARQUO_OK && out) *out = reinterpret_cast<TarquoFile>(clip);
        return rc;
    });
}

int Tarquo_RemoveVideoFile(TarquoInstance inst, TarquoFile file) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        return p.RemoveFile(Clip(file));
    });
}

int Tarquo_RemoveAllVideoFile(TarquoInstance inst) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        return p.RemoveAllFiles();
    });
}

int Tarquo_GetFileCount(TarquoInstance inst, int* count) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        // FileCount returns the number itself and has no way to report a bad pointer, so the test
        // is made here.
        if (!count) return TARQUO_ERR_PARAM;
        *count = p.FileCount();
        return TARQUO_OK;
    });
}

int Tarquo_GetVideoFileTime(TarquoInstance inst, TarquoFile file, int* ms) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        // ms is passed on untested, so what a null pointer leads to is decided in GetFileTime.
        return p.GetFileTime(Clip(file), ms);
    });
}

int Tarquo_SetVideoFileRange(TarquoInstance inst, TarquoFile file, int startMs, int endMs, int timelineMs) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        // The times go on as they come; neither their signs nor the order of startMs and endMs is
        // checked here.
        return p.SetFileRange(Clip(file), startMs, endMs, timelineMs);
    });
}

int Tarquo_GetVideoFileResolution(TarquoInstance inst, TarquoFile file, int* width, int* height) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        // Both pointers are required, even from a caller interested in one side only.
        if (!width || !height) return TARQUO_ERR_PARAM;
        return p.GetFileResolution(Clip(file), width, height);
    });
}

// Unlike the other exports that take a clip, this one refuses converters. info, picture and len
// are handed on without a test.
int Tarquo_GetVideoFileFirstFrame(TarquoInstance inst, TarquoFile file, MediaFrameInfo* info, uint8_t** picture,
                                  int* len) {
    return GuardExport(__func__, [&]() -> int {
        // The table is locked for the look-up only: thumbnails of many files decode side by side.
        WITH_PLAYER(PlayerOnly);
        return p.GetFirstFrame(Clip(file), 0, info, picture, len);
    });
}

int Tarquo_EnableFileAudio(TarquoInstance inst, TarquoFile file, bool enable) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        return p.EnableFileAudio(Clip(file), enable);
    });
}

int Tarquo_GetCaps(TarquoInstance inst, int* caps, TarquoFile file) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        // Tested after the handle, so a bad handle is reported first.
        if (!caps) return TARQUO_ERR_PARAM;
        return p.GetCaps(Clip(file), caps);
    });
}

int Tarquo_GetVideoFileByTime(TarquoInstance inst, int timeMs, TarquoFile* out) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        // The clip goes into a local first, so *out changes on success only. With a null out the
        // caller still gets the result code.
        CClipItem* clip = nullptr;
        const int rc = p.GetFileByTime(timeMs, &clip);
        if (rc == TARQUO_OK && out) *out = reinterpret_cast<TarquoFile>(clip);
        return rc;
    });
}

int Tarquo_GetVideoFileVideoFileNameByTime(TarquoInstance inst, int timeMs, char* buf, int bufSize) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        return p.GetFileNameByTime(timeMs, buf, bufSize);
    });
}

// Stores the pointer value as given; nothing here reads what it points to.
int Tarquo_SetVideoFileUsrParam(TarquoInstance inst, TarquoFile file, void* value) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        return p.SetFileUserValue(Clip(file), value);
    });
}

int Tarquo_GetVideoFileUsrParam(TarquoInstance inst, TarquoFile file, void** value) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        return p.GetFileUserValue(Clip(file), value);
    });
}

// The name comes as untyped bytes with their length, and no terminating NUL is looked for here.
int Tarquo_SetVideoFileName(TarquoInstance inst, TarquoFile file, const void* name, int len) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        return p.SetFileName(Clip(file), name, len);
    });
}

// Gives the caller a pointer and a length, whereas Tarquo_GetVideoFileVideoFileNameByTime is
// handed a buffer to fill.
int Tarquo_GetVideoFileName(TarquoInstance inst, TarquoFile file, const char** name, int* len) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        return p.GetFileName(Clip(file), name, len);
    });
}

int Tarquo_EnablePlayBackgroundVoice(TarquoInstance inst, bool enable) {
    return GuardExport(__func__, [&]() -> int {
        // Looked up like every export, so that a stale or foreign handle is never written through.
        WITH_PLAYER(PlayerOnly);
        p.EnableSound(enable);
        return TARQUO_OK;
    });
}

int Tarquo_Refresh(TarquoInstance inst) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(PlayerOnly);
        return p.Refresh();
    });
}

int Tarquo_SetSpeed(TarquoInstance inst, int speed) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(PlayerOnly);
        // The setter has no result, so the caller gets OK for any speed and cannot tell from it
        // whether the value was taken.
        p.SetSpeed(speed);
        return TARQUO_OK;
    });
}

int Tarquo_SeekTime(TarquoInstance inst, int ms) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(PlayerOnly);
        return p.SeekTime(ms);
    });
}

// Goes through ListPlayer, so it also answers for a converter's clip list.
int Tarquo_GetTimes(TarquoInstance inst, int* totalMs) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        return p.GetTimes(totalMs);
    });
}

int Tarquo_GetCurTime(TarquoInstance inst, int* curMs) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        // A conversion that is over tells how long its file is.
        if (ref.entry.taskType == TARQUO_TASK_CONVERT && curMs && ref.entry.As<CConvertTask>()->KeptMs(curMs))
            return TARQUO_OK;
        // Reached by a player, by a converter whose KeptMs returns false, and by a null curMs,
        // which is kept away from KeptMs above.
        return p.GetCurTime(curMs);
    });
}

int Tarquo_SetVolume(TarquoInstance inst, int volume) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(PlayerOnly);
        return p.SetVolume(volume);
    });
}

int Tarquo_GetVolume(TarquoInstance inst, int* volume) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(PlayerOnly);
        // The volume is a plain return value, so the pointer has to be tested before it is written
        // through. Tarquo_SetVolume needs no such step and returns the player's own result.
        if (!volume) return TARQUO_ERR_PARAM;
        *volume = p.GetVolume();
        return TARQUO_OK;
    });
}

int Tarquo_SetSilence(TarquoInstance inst, bool mute) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(PlayerOnly);
        return p.SetMute(mute);
    });
}

// Asks by a time, where Tarquo_GetVideoFileResolution asks by a clip.
int Tarquo_GetVideoFileSize(TarquoInstance inst, int* width, int* height, int timeMs) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        if (!width || !height) return TARQUO_ERR_PARAM;
        return p.GetVideoSize(width, height, timeMs);
    });
}

// Rotation also reaches a converter's inner player; mirror, brightness, contrast, saturation and
// the video effect are accepted for players alone.
int Tarquo_SetRotateAngle(TarquoInstance inst, int degrees, TarquoColorRef fill) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        return p.SetRotateAngle(degrees, fill);
    });
}

int Tarquo_SetVideoEffect(TarquoInstance inst, int effect) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(PlayerOnly);
        p.SetVideoEffect(effect);
        return TARQUO_OK;
    });
}

int Tarquo_SetDisplayRegion(TarquoInstance inst, int x, int y, int width, int height) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(PlayerOnly);
        return p.SetDisplayRegion(x, y, width, height);
    });
}

int Tarquo_SetBrightness(TarquoInstance inst, int value) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(PlayerOnly);
        // A value outside the range is dropped without an error: 150 leaves the brightness as it
        // was and still returns OK. Contrast and saturation follow the same rule, so callers
        // cannot learn of a refused value from the result.
        if (InRange(value)) p.SetBrightness(value);
        return TARQUO_OK;
    });
}

int Tarquo_SetContrast(TarquoInstance inst, int value) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(PlayerOnly);
        if (InRange(value)) p.SetContrast(value);
        return TARQUO_OK;
    });
}

int Tarquo_SetSaturation(TarquoInstance inst, int value) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(PlayerOnly);
        if (InRange(value)) p.SetSaturation(value);
        return TARQUO_OK;
    });
}

int Tarquo_SetMirror(TarquoInstance inst, bool mirror) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(PlayerOnly);
        p.SetMirror(mirror);
        return TARQUO_OK;
    });
}

// The switch goes to the player or the inner player, while Tarquo_RegisterMarkingCallBack gives a
// converter's callback to the CConvertTask itself.
int Tarquo_EnableMarking(TarquoInstance inst, bool enable) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(ListPlayer);
        p.EnableMarking(enable);
        return TARQUO_OK;
    });
}

// Looks the handle up directly instead of through ListPlayer, because a converter takes the
// callback itself. Registering therefore does not depend on an inner player being there. The
// marking and file reference callbacks are registered the same way.
int Tarquo_RegisterSizeChgCallBack(TarquoInstance inst, SizeChgCallBack fn, void* user) {
    return GuardExport(__func__, [&]() -> int {
        InstanceEntry e;
        if (const int rc = InstanceTable::Get().Lookup(inst, kPlayOrConverter, e)) return rc;
        if (e.taskType == TARQUO_TASK_CONVERT)
            e.As<CConvertTask>()->SetSizeChgCallBack(fn, user);
        else
            e.As<CClipCtrl>()->SetSizeChgCallBack(fn, user);
        return TARQUO_OK;
    });
}

int Tarquo_RegisterPlayEndCallBack(TarquoInstance inst, PlayEndCallBack fn, void* user, void* extra) {
    return GuardExport(__func__, [&]() -> int {
        InstanceEntry e;
        // Open to all three task types, hence three branches with different arguments. A recorder
        // is given its handle here, while players and converters received theirs in
        // Tarquo_GetNewInstance. For a converter, extra is dropped.
        if (const int rc = InstanceTable::Get().Lookup(inst, kAnyTask, e)) return rc;
        // A converter passes no extra value; a recorder calls it when its recording fails.
        if (e.taskType == TARQUO_TASK_CONVERT)
            e.As<CConvertTask>()->SetPlayEndCallBack(fn, user);
        else if (e.taskType == TARQUO_TASK_SCRNCAP)
            e.As<CScrnCapture>()->SetPlayEndCallBack(fn, user, extra, inst);
        else
            e.As<CClipCtrl>()->SetPlayEndCallBack(fn, user, extra);
        return TARQUO_OK;
    });
}

int Tarquo_RegisterMarkingCallBack(TarquoInstance inst, MarkingCallBack fn, void* user) {
    return GuardExport(__func__, [&]() -> int {
        InstanceEntry e;
        if (const int rc = InstanceTable::Get().Lookup(inst, kPlayOrConverter, e)) return rc;
        if (e.taskType == TARQUO_TASK_CONVERT)
            e.As<CConvertTask>()->SetMarkingCallBack(fn, user);
        else
            e.As<CClipCtrl>()->SetMarkingCallBack(fn, user);
        return TARQUO_OK;
    });
}

// The release function built in Tarquo_GetNewInstance calls ForgetFileRefCallBack on the player or
// inner player, which is how this registration ends with the instance.
int Tarquo_RegisterFileRefCallBack(TarquoInstance inst, FileRefCallBack fn, void* user) {
    return GuardExport(__func__, [&]() -> int {
        InstanceEntry e;
        if (const int rc = InstanceTable::Get().Lookup(inst, kPlayOrConverter, e)) return rc;
        if (e.taskType == TARQUO_TASK_CONVERT)
            e.As<CConvertTask>()->SetFileRefCallBack(fn, user);
        else
            e.As<CClipCtrl>()->SetFileRefCallBack(fn, user);
        return TARQUO_OK;
    });
}

int Tarquo_CapPicture(TarquoInstance inst, MediaFrameInfo* info, uint8_t** picture, int* len, int timeMs) {
    return GuardExport(__func__, [&]() -> int {
        WITH_PLAYER(PlayerOnly);
        // All three outputs are required and tested here, before the player is asked for a
        // picture.
        if (!info || !picture || !len) return TARQUO_ERR_PARAM;
        return p.CapPicture(info, picture, len, timeMs);
    });
}

}  // extern "C"
