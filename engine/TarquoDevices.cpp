// The exports that need no instance: still pictures, device lists, the microphone test and
// the microphone level.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "EngineLog.h"
#include "ExportGuard.h"
#include "SoundIn.h"
#include "StillPicture.h"
#include "Tarquo.h"
#include "platform/Camera.h"
#include "platform/HandleTable.h"
#include "platform/SoundDevices.h"

namespace {

constexpr int kMaxCameras = 10;

// Running microphone tests by handle, so that a stale or repeated stop finds nothing.
platform::HandleTable<CSoundIn>& SoundChecks() {
    static platform::HandleTable<CSoundIn> table(platform::HandleKind::EngineSoundCheck);
    return table;
}

// Copies text into a slot of `size` bytes with its NUL, never cutting a UTF-8 character.
void CopySlot(char* slot, std::size_t size, const std::string& text) {
    std::size_t n = std::min(text.size(), size - 1);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(slot, text.data(), n);
    slot[n] = '\0';
}

}  // namespace

extern "C" {

int Tarquo_CvtToPicture(const MediaFrameInfo* info, const uint8_t* src, int len, int kind, uint8_t** out,
                        int* outLen, int width, int height) {
    return GuardExport(__func__, [&]() -> int {
        return CStillPicture::Convert(info, src, len, kind, out, outLen, width, height);
    });
}

int Tarquo_GetCameras(char names[][TARQUO_NAME_LEN], char paths[][TARQUO_PATH_LEN]) {
    if (!names || !paths) return 0;
    int count = 0;
    try {
        for (const platform::CameraDevice& cam : platform::ListCameras()) {
            if (count == kMaxCameras) break;
            CopySlot(paths[count], TARQUO_PATH_LEN, cam.Simulated() ? "lavfi:" + cam.graph : cam.path);
            CopySlot(names[count], TARQUO_NAME_LEN, cam.name);
            ++count;
        }
    } catch (...) {
        // An enumeration that cannot finish lists what it has.
    }
    return count;
}

int Tarquo_GetAudioDevs(char names[][TARQUO_NAME_LEN], int capacity) {
    if (!names || capacity <= 0) return 0;
    std::vector<platform::SoundSourceInfo> sources;
    try {
        if (platform::ListSoundSources(sources) != platform::SoundStatus::Ok) return 0;
    } catch (...) {
        return 0;
    }
    const int count = std::min(static_cast<int>(sources.size()), capacity);
    for (int i = 0; i < count; ++i) CopySlot(names[i], TARQUO_NAME_LEN, sources[i].description);
    return count;
}

int Tarquo_StartCheckSound(CheckSoundCallBack fn, void* user, TarquoSoundCheck* out, int devId) {
    return GuardExport(__func__, [&]() -> int {
        if (!out) return TARQUO_ERR_PARAM;
        if (devId < -1) return TARQUO_ERR_UNSUPPORTED;
        std::shared_ptr<CSoundIn> check;
        try {
            check = std::make_shared<CSoundIn>();
        } catch (const std::bad_alloc&) {
            return TARQUO_ERR_NOMEM;
        }
        int channels = 0, rate = 0, sampleFmt = 0;
        if (!CSoundIn::GetWaveFmt(devId, &channels, &rate, &sampleFmt)) return TARQUO_ERR_UNSUPPORTED;

        const platform::Handle h = SoundChecks().Insert(check);
        if (!h) return TARQUO_ERR_NOMEM;
        const auto handle = reinterpret_cast<TarquoSoundCheck>(h);
        check->SetRawCallBack(fn, user, handle);
        // Volume -1: the microphone gets the engine's default level.
        const int rc = check->StartMic(devId, channels, rate, sampleFmt, -1);
        if (rc != TARQUO_OK) {
            // A failed start leaves nothing behind for the caller to stop.
            SoundChecks().Remove(h);
            return rc;
        }
        *out = handle;
        return TARQUO_OK;
    });
}

int Tarquo_StopCheckSound(TarquoSoundCheck check) {
    return GuardExport(__func__, [&]() -> int {
        if (!check) return TARQUO_OK;
        std::shared_ptr<CSoundIn> in = SoundChecks().Remove(reinterpret_cast<platform::Handle>(check));
        if (in) in->StopMic();
        return TARQUO_OK;
    });
}

int Tarquo_SetSoundVolume(int percent) {
    return GuardExport(__func__, [&] { return SetMixerMicVolume(percent); });
}

int Tarquo_GetSoundVolume(int* percent) {
    return GuardExport(__func__, [&] { return CSoundIn::GetVolume(percent); });
}

}  // extern "C"
