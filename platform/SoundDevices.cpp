/*
 * Lists the sound server's sources, and reads or sets their volume and mute. Each public call goes
 * through WithServer, which opens a connection for that call alone and holds its loop's lock while
 * the requests run, so nothing is remembered between calls. A devId from 0 up is a position in the
 * list sorted by server index, monitors left out, and is looked up afresh each time; it can
 * therefore mean another source after one is added or removed. kDefaultSoundSource stands for the
 * server's default instead.
 */
#include "platform/SoundDevices.h"

#include <algorithm>
#include <cmath>

#include "PulseLoop.h"

namespace platform {

namespace {

// Lives on ListLocked's stack and reaches OnSourceInfo through the user pointer.
struct ListRequest {
    const PulseLoop* loop;
    std::vector<SoundSourceInfo>* out;
    bool monitorsToo;
};

// Copies everything it needs, because the server's structure and its strings last only as long as
// the callback. A source without a description shows its name.
SoundSourceInfo InfoOf(const pa_source_info& i) {
    SoundSourceInfo s;
    s.serverIndex = i.index;
    s.name = i.name ? i.name : "";
    s.description = i.description ? i.description : s.name;
    s.rate = int(i.sample_spec.rate);
    s.channels = int(i.sample_spec.channels);
    // Gives the bits of a sample, not its storage: 24 bits in a 32-bit slot count as 24, and A-law
    // and mu-law as 8. Float samples share 32 with the integer formats of the default case, so
    // floatSamples tells them apart.
    switch (i.sample_spec.format) {
        case PA_SAMPLE_U8:
        case PA_SAMPLE_ALAW:
        case PA_SAMPLE_ULAW: s.bits = 8; break;
        case PA_SAMPLE_S16LE:
        case PA_SAMPLE_S16BE: s.bits = 16; break;
        case PA_SAMPLE_S24LE:
        case PA_SAMPLE_S24BE:
        case PA_SAMPLE_S24_32LE:
        case PA_SAMPLE_S24_32BE: s.bits = 24; break;
        case PA_SAMPLE_FLOAT32LE:
        case PA_SAMPLE_FLOAT32BE: s.bits = 32; s.floatSamples = true; break;
        default: s.bits = 32; break;
    }
    return s;
}

// Runs once for each source, then once more with eol set and no source. A source that monitors no
// sink has PA_INVALID_INDEX there, which marks it as a real input.
void OnSourceInfo(pa_context*, const pa_source_info* i, int eol, void* user) {
    auto* req = static_cast<ListRequest*>(user);
    if (eol || !i) return;
    if (req->monitorsToo || i->monitor_of_sink == PA_INVALID_INDEX) req->out->push_back(InfoOf(*i));
}

// On failure out may hold the sources that came in before it.
SoundStatus ListLocked(const PulseLoop& loop, std::vector<SoundSourceInfo>& out, bool monitorsToo = false) {
    out.clear();
    ListRequest req{&loop, &out, monitorsToo};
    if (!loop.WaitOperationLocked(pa_context_get_source_info_list(loop.Context(), &OnSourceInfo, &req), kPulseTimeoutMs))
        return SoundStatus::Failed;
    // The sorted order is what gives a devId its meaning: the same set of sources gets the same
    // positions on each connection.
    std::sort(out.begin(), out.end(),
              [](const SoundSourceInfo& a, const SoundSourceInfo& b) { return a.serverIndex < b.serverIndex; });
    return SoundStatus::Ok;
}

// With sources 7, 1 and 4 on the server, 1 being a monitor, the list is 4, 7: devId 1 finds source
// 7 and devId 2 gives NoDevice.
SoundStatus FindLocked(const PulseLoop& loop, int devId, SoundSourceInfo& out) {
    if (devId < kDefaultSoundSource) return SoundStatus::NoDevice;
    std::vector<SoundSourceInfo> list;
    if (devId >= 0) {
        const SoundStatus st = ListLocked(loop, list);
        if (st != SoundStatus::Ok) return st;
        if (std::size_t(devId) >= list.size()) return SoundStatus::NoDevice;
        out = list[std::size_t(devId)];
        return SoundStatus::Ok;
    }
    // The server names its default but does not describe it here, so the name is then looked up in
    // the full list.
    std::string defaultName;
    auto onServer = [](pa_context*, const pa_server_info* i, void* user) {
        if (i && i->default_source_name) *static_cast<std::string*>(user) = i->default_source_name;
    };
    if (!loop.WaitOperationLocked(pa_context_get_server_info(loop.Context(), onServer, &defaultName), kPulseTimeoutMs))
        return SoundStatus::Failed;
    // The default may be a monitor when the user chose one; it is still the default.
    const SoundStatus st = ListLocked(loop, list, true);
    if (st != SoundStatus::Ok) return st;
    for (const auto& s : list) {
        if (s.name == defaultName) {
            out = s;
            return SoundStatus::Ok;
        }
    }
    return SoundStatus::NoDevice;
}

// Runs fn(loop) on a fresh connection; NoServer when none answers.
template <typename F>
SoundStatus WithServer(F fn) {
    // The loop is declared before the lock so that the lock is released first: the loop's thread
    // must not be stopped while this thread holds its lock.
    PulseLoop loop;
    if (!loop.Connect("Tarquo", kPulseTimeoutMs)) return SoundStatus::NoServer;
    PulseLoop::Lock lock(loop);
    return fn(loop);
}

// PA_VOLUME_NORM, 65536, is 100%: 50 gives 32768, and 55 gives 36044.8, rounded to 36045. Values
// above 100 amplify up to PA_VOLUME_MAX, negative ones count as 0.
pa_volume_t VolumeOfPercent(int percent) {
    const long v = std::lround(double(std::max(percent, 0)) * PA_VOLUME_NORM / 100.0);
    return pa_volume_t(std::min<long>(v, PA_VOLUME_MAX));
}

bool SetVolumeLocked(const PulseLoop& loop, const SoundSourceInfo& s, int percent) {
    pa_cvolume cv;
    // Each channel gets the same level, so a balance set earlier is lost. The clamp keeps the
    // count within what a pa_cvolume can hold.
    pa_cvolume_set(&cv, unsigned(std::clamp(s.channels, 1, int(PA_CHANNELS_MAX))), VolumeOfPercent(percent));
    int ok = 0;
    auto onDone = [](pa_context*, int success, void* user) { *static_cast<int*>(user) = success; };
    const bool done =
        loop.WaitOperationLocked(pa_context_set_source_volume_by_name(loop.Context(), s.name.c_str(), &cv, onDone, &ok),
                                 kPulseTimeoutMs);
    // Two separate conditions: the answer came in time, and the server reports success in it.
    return done && ok;
}

}  // namespace

// Cleared here as well as in ListLocked, so that out is empty even when no server answers.
SoundStatus ListSoundSources(std::vector<SoundSourceInfo>& out) {
    out.clear();
    return WithServer([&](const PulseLoop& loop) { return ListLocked(loop, out); });
}

SoundStatus FindSoundSource(int devId, SoundSourceInfo& out) {
    return WithServer([&](const PulseLoop& loop) { return FindLocked(loop, devId, out); });
}

SoundStatus SetSoundSourceVolume(int devId, int percent) {
    return WithServer([&](const PulseLoop& loop) {
        SoundSourceInfo s;
        const SoundStatus st = FindLocked(loop, devId, s);
        if (st != SoundStatus::Ok) return st;
        return SetVolumeLocked(loop, s, percent) ? SoundStatus::Ok : SoundStatus::Failed;
    });
}

// Either output may be null, and both are written only on success. A volume can be large enough
// for its product with 100 to overflow 32 bits, hence the 64-bit arithmetic.
SoundStatus GetSoundSourceVolume(int devId, int* percent, bool* muted) {
    return WithServer([&](const PulseLoop& loop) {
        SoundSourceInfo s;
        const SoundStatus st = FindLocked(loop, devId, s);
        if (st != SoundStatus::Ok) return st;
        // found tells a real answer from a query that finished without one, as when the source
        // disappears after FindLocked saw it.
        struct Reply {
            bool found = false;
            pa_volume_t volume = 0;
            bool mute = false;
        } reply;
        auto onInfo = [](pa_context*, const pa_source_info* i, int eol, void* user) {
            if (eol || !i) return;
            auto* r = static_cast<Reply*>(user);
            r->found = true;
            // Channels may differ, and the loudest one speaks for the source.
            r->volume = pa_cvolume_max(&i->volume);
            r->mute = i->mute != 0;
        };
        if (!loop.WaitOperationLocked(pa_context_get_source_info_by_name(loop.Context(), s.name.c_str(), onInfo, &reply),
                                      kPulseTimeoutMs) ||
            !reply.found)
            return SoundStatus::Failed;
        // A reading: truncated, as a level of 54.99% reads 54.
        if (percent) *percent = int(std::uint64_t(reply.volume) * 100 / PA_VOLUME_NORM);
        if (muted) *muted = reply.mute;
        return SoundStatus::Ok;
    });
}

// Mute is a switch apart from the volume, which keeps its level for when the sound comes back.
SoundStatus SetSoundSourceMute(int devId, bool mute) {
    return WithServer([&](const PulseLoop& loop) {
        SoundSourceInfo s;
        const SoundStatus st = FindLocked(loop, devId, s);
        if (st != SoundStatus::Ok) return st;
        int ok = 0;
        auto onDone = [](pa_context*, int success, void* user) { *static_cast<int*>(user) = success; };
        const bool done = loop.WaitOperationLocked(
            pa_context_set_source_mute_by_name(loop.Context(), s.name.c_str(), mute, onDone, &ok), kPulseTimeoutMs);
        return done && ok ? SoundStatus::Ok : SoundStatus::Failed;
    });
}

// Returns how many sources took the volume; one refusal does not stop the others. Monitors are
// left out, and the count is 0 when no server answers.
int SetAllSoundSourcesVolume(int percent) {
    int count = 0;
    WithServer([&](const PulseLoop& loop) {
        std::vector<SoundSourceInfo> list;
        const SoundStatus st = ListLocked(loop, list);
        // Runs whatever st says, so sources received before a failed listing are still set and
        // counted.
        for (const auto& s : list)
            if (SetVolumeLocked(loop, s, percent)) ++count;
        return st;
    });
    return count;
}

}  // namespace platform
