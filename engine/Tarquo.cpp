// Library set-up and the instance exports.
#include "Tarquo.h"

#include <new>

#include "ClipCtrl.h"
#include "ClipItem.h"
#include "ConvertTask.h"
#include "EngineLog.h"
#include "FfmpegPtr.h"
#include "ExportGuard.h"
#include "InstanceTable.h"
#include "MediaEncode.h"
#include "ScrnCapture.h"

namespace {

// Called from one thread only (the program's UI thread at start and exit).
int g_initCount = 0;

// A shared_ptr<void> made from make_shared remembers the concrete type, so the right destructor
// runs although the pointer is untyped. An unknown type gives an empty pointer.
std::shared_ptr<void> CreateTask(int taskType) {
    switch (taskType) {
        case TARQUO_TASK_PLAY: return std::make_shared<CClipCtrl>();
        case TARQUO_TASK_SCRNCAP: return std::make_shared<CScrnCapture>();
        case TARQUO_TASK_CONVERT: return std::make_shared<CConvertTask>();
        default: return nullptr;
    }
}

}  // namespace

extern "C" {

// Calls are counted and pair with Tarquo_FiniLib: after two of these and one Tarquo_FiniLib the
// count is 1 and the log stays open.
int Tarquo_InitLib(void) {
    return GuardExport(__func__, [&]() -> int {
        // The count is set after the log has been opened. If opening throws, it stays 0 and the
        // next call tries again.
        if (g_initCount == 0) {
            OpenEngineLog();
            g_initCount = 1;
        } else {
            ++g_initCount;
        }
        return TARQUO_OK;
    });
}

int Tarquo_FiniLib(void) {
    return GuardExport(__func__, [&]() -> int {
        // A surplus call is accepted and changes nothing, so the count cannot go negative and make
        // a later Tarquo_InitLib skip opening the log.
        if (g_initCount <= 0) return TARQUO_OK;
        // The last matching call frees the instances while the log is still open, then closes it.
        if (--g_initCount == 0) {
            Tarquo_FreeAllInstance();
            CloseEngineLog();
        }
        return TARQUO_OK;
    });
}

// Creates the task object, puts it in the instance table and then tells the object its handle.
// *out is written on success only, so on an error the caller's variable keeps its old value.
int Tarquo_GetNewInstance(int taskType, TarquoInstance* out) {
    return GuardExport(__func__, [&]() -> int {
        if (g_initCount < 1) {
            TQ_LOG(TARQUO_LOG_DEBUG, "GetNewInstance error with not init.");
            return TARQUO_ERR_NOT_READY;
        }
        if (taskType < TARQUO_TASK_PLAY || taskType > TARQUO_TASK_CONVERT) {
            TQ_LOG(TARQUO_LOG_ERROR, "GetNewInstance error with invalid task type(%d).", taskType);
            return TARQUO_ERR_UNSUPPORTED;
        }
        if (!out) return TARQUO_ERR_PARAM;
        auto object = CreateTask(taskType);
        // Taken before std::move empties object, because SetInstance below still needs the
        // address.
        void* raw = object.get();
        // The clips' index builds may outlive the free while an export still holds the object.
        std::function<void()> letGo;
        // The lambdas capture plain pointers, which do not prolong the object's life, so they may
        // run only while the object exists. A recorder gets an empty function.
        if (taskType == TARQUO_TASK_PLAY)
            letGo = [player = static_cast<CClipCtrl*>(raw)] { player->ForgetFileRefCallBack(); };
        else if (taskType == TARQUO_TASK_CONVERT)
            letGo = [task = static_cast<CConvertTask*>(raw)] {
                // The inner player is fetched when this runs, not when the instance is made, and
                // there may be none.
                if (CClipCtrl* player = task->GetPlayer()) player->ForgetFileRefCallBack();
            };
        // The handle exists only from here on, which is why SetInstance cannot come earlier. From
        // here the table holds the object.
        TarquoInstance h = InstanceTable::Get().Add(taskType, std::move(object), std::move(letGo));
        if (!h) return TARQUO_ERR_NOMEM;
        // A player's callbacks name it by its handle.
        if (taskType == TARQUO_TASK_PLAY) static_cast<CClipCtrl*>(raw)->SetInstance(h);
        if (taskType == TARQUO_TASK_CONVERT) static_cast<CConvertTask*>(raw)->SetInstance(h);
        *out = h;
        return TARQUO_OK;
    });
}

// An export at work on this instance holds a share through its InstanceEntry, so the object can
// outlast this call until that export returns.
int Tarquo_FreeInstance(TarquoInstance inst) {
    return GuardExport(__func__, [&]() -> int {
        return InstanceTable::Get().Free(inst);
    });
}

// Leaves g_initCount alone, so new instances can be made straight afterwards. The last
// Tarquo_FiniLib calls this too.
int Tarquo_FreeAllInstance(void) {
    return GuardExport(__func__, [&]() -> int {
        InstanceTable::Get().FreeAll();
        return TARQUO_OK;
    });
}

// For buffers allocated with new[] as uint8_t, such as the pictures of CStillPicture. Null is
// allowed; memory from av_malloc is not.
void Tarquo_FreeBuf(void* buf) { delete[] static_cast<uint8_t*>(buf); }

// Instance exports: the handle check, then one branch per task type the export serves.

int Tarquo_SetOutputFile(TarquoInstance inst, const char* path) {
    return GuardExport(__func__, [&]() -> int {
        InstanceEntry e;
        // A handle of a task type outside the mask is refused here with the look-up's own code. On
        // success e keeps the object alive until the lambda ends.
        if (const int rc = InstanceTable::Get().Lookup(inst, kRecorderOrConverter, e)) return rc;
        switch (e.taskType) {
            case TARQUO_TASK_SCRNCAP: return e.As<CScrnCapture>()->SetOutputFile(path);
            // The converter's setter reports nothing, so OK means just that the handle was
            // accepted; a recorder returns its own result.
            case TARQUO_TASK_CONVERT: e.As<CConvertTask>()->SetOutputFile(path); return TARQUO_OK;
            default: return TARQUO_ERR_UNSUPPORTED;
        }
    });
}

int Tarquo_SetOutputType(TarquoInstance inst, int outputType) {
    return GuardExport(__func__, [&]() -> int {
        InstanceEntry e;
        if (const int rc = InstanceTable::Get().Lookup(inst, kRecorderOrConverter, e)) return rc;
        switch (e.taskType) {
            case TARQUO_TASK_SCRNCAP: e.As<CScrnCapture>()->SetOutputType(outputType); return TARQUO_OK;
            case TARQUO_TASK_CONVERT: e.As<CConvertTask>()->SetOutputType(outputType); return TARQUO_OK;
            default: return TARQUO_ERR_UNSUPPORTED;
        }
    });
}

int Tarquo_SetVideoFileParam(TarquoInstance inst, const VideoFileParam* param) {
    return GuardExport(__func__, [&]() -> int {
        InstanceEntry e;
        if (const int rc = InstanceTable::Get().Lookup(inst, kRecorderOrConverter, e)) return rc;
        // Tested after the handle, so a call with both wrong reports the handle. The converter
        // branch dereferences param and relies on this test.
        if (!param) return TARQUO_ERR_PARAM;
        switch (e.taskType) {
            case TARQUO_TASK_SCRNCAP: return e.As<CScrnCapture>()->SetScrnParam(param);
            case TARQUO_TASK_CONVERT: e.As<CConvertTask>()->SetVideoFileParam(*param); return TARQUO_OK;
            default: return TARQUO_ERR_UNSUPPORTED;
        }
    });
}

int Tarquo_SetAudioEffect(TarquoInstance inst, int effect) {
    return GuardExport(__func__, [&]() -> int {
        InstanceEntry e;
        // Masks combine with |, here players and recorders; a converter's handle is refused.
        if (const int rc = InstanceTable::Get().Lookup(inst, kPlayOnly | kRecorderOnly, e)) return rc;
        switch (e.taskType) {
            case TARQUO_TASK_SCRNCAP: e.As<CScrnCapture>()->SetAudioEffect(effect); return TARQUO_OK;
            case TARQUO_TASK_PLAY: return TARQUO_OK;  // playback sound is never changed
            default: return TARQUO_ERR_UNSUPPORTED;
        }
    });
}

// Works from the path alone: neither an instance nor g_initCount is consulted.
int Tarquo_FinishRecordedFile(const char* path) {
    return GuardExport(__func__, [&]() -> int { return path ? FinishFragmentedFile(path) : TARQUO_ERR_PARAM; });
}

int Tarquo_FinishRecordedFileUntil(const char* path, RepairStopCallBack stopped, void* user) {
    return GuardExport(__func__, [&]() -> int {
        if (!path) return TARQUO_ERR_PARAM;
        if (!stopped) return FinishFragmentedFile(path);
        // Any non-zero answer from the callback counts as a wish to stop. Both pointers are
        // captured by value, and user comes back to the callback unchanged.
        return FinishFragmentedFile(path, [stopped, user] { return stopped(user) != 0; });
    });
}

int Tarquo_RemoveRepairLeftovers(const char* folder) {
    return GuardExport(__func__, [&]() -> int {
        if (!folder) return TARQUO_ERR_PARAM;
        // Returns no result, so OK says no more than that a folder was given.
        RemoveRepairLeftovers(folder);
        return TARQUO_OK;
    });
}

int Tarquo_RegisterDataCallBack(TarquoInstance inst, DataCallBack fn, void* user) {
    return GuardExport(__func__, [&]() -> int {
        InstanceEntry e;
        if (const int rc = InstanceTable::Get().Lookup(inst, kRecorderOnly, e)) return rc;
        // The handle goes along so that the recorder can pass it to the callback; fn is not tested
        // for null here.
        e.As<CScrnCapture>()->SetDataCallBack(fn, user, inst);
        return TARQUO_OK;
    });
}

int Tarquo_RegisterSoundGapCallBack(TarquoInstance inst, SoundGapCallBack fn, void* user) {
    return GuardExport(__func__, [&]() -> int {
        InstanceEntry e;
        if (const int rc = InstanceTable::Get().Lookup(inst, kRecorderOnly, e)) return rc;
        e.As<CScrnCapture>()->SetSoundGapCallBack(fn, user, inst);
        return TARQUO_OK;
    });
}

// Starts any task type. The recorder uses none of the other arguments, a converter only file, and
// a player all of them. The lock from LookupLocked is kept while the task starts.
int Tarquo_Run(TarquoInstance inst, TarquoFile file, bool toWindow, int startMs, bool startPaused,
               bool showFirstFrames) {
    return GuardExport(__func__, [&]() -> int {
        InstanceEntry e;
        std::unique_lock<std::mutex> tableLock;
        if (const int rc = InstanceTable::Get().LookupLocked(inst, kAnyTask, e, tableLock)) return rc;
        switch (e.taskType) {
            case TARQUO_TASK_SCRNCAP: return e.As<CScrnCapture>()->Run();
            case TARQUO_TASK_PLAY:
            case TARQUO_TASK_CONVERT: {
                const int rc =
                    e.taskType == TARQUO_TASK_PLAY
                        ? e.As<CClipCtrl>()->Run(reinterpret_cast<CClipItem*>(file), toWindow, startMs, startPaused,
                                                 showFirstFrames)
                        : e.As<CConvertTask>()->Run(reinterpret_cast<CClipItem*>(file));
                // Released before the notification: a callback that led back into an export
                // needing this mutex would otherwise block on it. e still keeps the object alive.
                tableLock.unlock();
                CClipCtrl* player = nullptr;
                // Done after a successful start only. A converter without an inner player is
                // passed over, and rc stays the result of the start.
                if (rc == TARQUO_OK && InstanceTable::PlayerOf(e, player) == TARQUO_OK) player->NotifyStartSize();
                return rc;
            }
            default: return TARQUO_ERR_UNSUPPORTED;
        }
    });
}

// As in Tarquo_Run, the lock from LookupLocked is held until the task's own Stop has returned.
int Tarquo_Stop(TarquoInstance inst) {
    return GuardExport(__func__, [&]() -> int {
        InstanceEntry e;
        std::unique_lock<std::mutex> tableLock;
        if (const int rc = InstanceTable::Get().LookupLocked(inst, kAnyTask, e, tableLock)) return rc;
        switch (e.taskType) {
            case TARQUO_TASK_PLAY: return e.As<CClipCtrl>()->Stop();
            case TARQUO_TASK_SCRNCAP: return e.As<CScrnCapture>()->Stop();
            case TARQUO_TASK_CONVERT: return e.As<CConvertTask>()->Stop();
            default: return TARQUO_ERR_UNSUPPORTED;
        }
    });
}

int Tarquo_Pause(TarquoInstance inst, bool pause) {
    return GuardExport(__func__, [&]() -> int {
        InstanceEntry e;
        // The plain look-up leaves no lock held during the Pause itself, unlike Tarquo_Run and
        // Tarquo_Stop.
        if (const int rc = InstanceTable::Get().Lookup(inst, kAnyTask, e)) return rc;
        switch (e.taskType) {
            case TARQUO_TASK_PLAY: return e.As<CClipCtrl>()->Pause(pause);
            case TARQUO_TASK_SCRNCAP: return e.As<CScrnCapture>()->Pause(pause);
            case TARQUO_TASK_CONVERT: return e.As<CConvertTask>()->Pause(pause);
            default: return TARQUO_ERR_UNSUPPORTED;
        }
    });
}

// A second exported name for the same code, so both behave alike and __func__ yields
// "Tarquo_Pause" for either. The alias attribute needs the unmangled name of a function defined in
// this same source file, so the two have to stay together.
int Tarquo_Camera_Pause(TarquoInstance inst, bool pause) __attribute__((alias("Tarquo_Pause")));

}  // extern "C"
