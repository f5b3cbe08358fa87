// The sound server's client library, loaded on its first call rather than with the program:
// it and the libraries it needs cost a start a good part of its time before main(), and no
// sound is needed before the first window is painted. Each function below forwards to the
// library's own; without the library each fails as the server's absence would (no loop, no
// context, no stream), so a program without sound still starts.
#include <dlfcn.h>
#include <pulse/pulseaudio.h>

#include <cstdio>

namespace {

// The handle is never closed, because each forwarder keeps a pointer into the library for the rest
// of the run.
void* Library() {
    // A local static is set once, even when two threads make their first sound calls together.
    // Failure is kept as well: after a null handle the library is not tried again until the
    // program restarts, and the message below is printed once, not at each call.
    static void* const handle = [] {
        // RTLD_NOW binds the library's symbols here, so one that cannot be bound fails this load
        // instead of a later call in the middle of playback. RTLD_LOCAL keeps the library's names
        // out of the lookup for objects loaded later.
        void* h = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!h) std::fprintf(stderr, "platform: no sound server library (%s)\n", dlerror());
        return h;
    }();
    return handle;
}

// F is the pointer type of the wanted function. The caller gets null both when the library is
// absent and when it lacks this one name, so a library without some function loses that function
// alone and the others go on working.
template <typename F>
F Resolve(const char* name) {
    // Whichever pa_ function is called first comes through here and loads the library; later ones
    // find the handle ready.
    void* h = Library();
    // Looking the name up through the handle searches the library and what it depends on, not the
    // program. That matters because the forwarders below carry the same names: a program-wide
    // search could find the forwarder itself, which would then call itself without end.
    return h ? reinterpret_cast<F>(dlsym(h, name)) : nullptr;
}

}  // namespace

// Defines one forwarder that returns a value. params and args bring their own parentheses, so
// params serves both as the parameter list and inside the pointer type, and args placed after fn
// makes the call. For pa_mainloop_poll this gives a function that looks up "pa_mainloop_poll" on
// its first call, then returns fn (m), or -1 when there is no fn. The static belongs to each
// forwarder, so the lookup happens once per function. extern "C" gives the plain name that the
// library's header declares, and the signature must agree with that header.
#define KM_PA(ret, name, params, args, failed)                        \
    extern "C" ret name params {                                       \
        static const auto fn = Resolve<ret(*) params>(#name);          \
        return fn ? fn args : failed;                                  \
    }
// The same for functions without a result: with no library the call does nothing. A wait then
// returns at once, so a caller must have given up earlier, as PulseLoop::Connect does when it gets
// no loop.
#define KM_PA_VOID(name, params, args)                                 \
    extern "C" void name params {                                      \
        static const auto fn = Resolve<void(*) params>(#name);         \
        if (fn) fn args;                                               \
    }

// The last argument is the answer without the library, and it has to be one that callers take for
// failure: null for objects and operations, -1 for most calls, 0 for sizes and validity checks.
// States answer with an end state, FAILED or CANCELLED, so that a loop waiting for a state to
// change finishes instead of waiting forever. PulseLoop::Connect, for example, gets null from
// pa_threaded_mainloop_new and returns false before it touches a context. A row's argument order
// must follow its parameter list, since args is passed on as written.
KM_PA(size_t, pa_bytes_per_second, (const pa_sample_spec *spec), (spec), 0)
KM_PA(int, pa_context_connect, (pa_context *c, const char *server, pa_context_flags_t flags, const pa_spawn_api *api), (c, server, flags, api), -1)
KM_PA_VOID(pa_context_disconnect, (pa_context *c), (c))
KM_PA(pa_operation *, pa_context_get_server_info, (pa_context *c, pa_server_info_cb_t cb, void *userdata), (c, cb, userdata), nullptr)
KM_PA(pa_operation *, pa_context_get_sink_info_by_name, (pa_context *c, const char *name, pa_sink_info_cb_t cb, void *userdata), (c, name, cb, userdata), nullptr)
KM_PA(pa_operation *, pa_context_get_source_info_by_name, (pa_context *c, const char *name, pa_source_info_cb_t cb, void *userdata), (c, name, cb, userdata), nullptr)
KM_PA(pa_operation *, pa_context_get_source_info_list, (pa_context *c, pa_source_info_cb_t cb, void *userdata), (c, cb, userdata), nullptr)
KM_PA(pa_context_state_t, pa_context_get_state, (const pa_context *c), (c), PA_CONTEXT_FAILED)
KM_PA(pa_context *, pa_context_new, (pa_mainloop_api *mainloop, const char *name), (mainloop, name), nullptr)
KM_PA(pa_operation *, pa_context_set_sink_volume_by_name, (pa_context *c, const char *name, const pa_cvolume *volume, pa_context_success_cb_t cb, void *userdata), (c, name, volume, cb, userdata), nullptr)
KM_PA(pa_operation *, pa_context_set_source_mute_by_name, (pa_context *c, const char *name, int mute, pa_context_success_cb_t cb, void *userdata), (c, name, mute, cb, userdata), nullptr)
KM_PA(pa_operation *, pa_context_set_source_volume_by_name, (pa_context *c, const char *name, const pa_cvolume *volume, pa_context_success_cb_t cb, void *userdata), (c, name, volume, cb, userdata), nullptr)
KM_PA_VOID(pa_context_set_state_callback, (pa_context *c, pa_context_notify_cb_t cb, void *userdata), (c, cb, userdata))
KM_PA_VOID(pa_context_unref, (pa_context *c), (c))
KM_PA(pa_volume_t, pa_cvolume_max, (const pa_cvolume *a), (a), PA_VOLUME_MUTED)
KM_PA(pa_cvolume *, pa_cvolume_scale, (pa_cvolume *v, pa_volume_t max), (v, max), nullptr)
KM_PA(pa_cvolume *, pa_cvolume_set, (pa_cvolume *a, unsigned channels, pa_volume_t v), (a, channels, v), nullptr)
KM_PA(int, pa_cvolume_valid, (const pa_cvolume *v), (v), 0)
KM_PA(size_t, pa_frame_size, (const pa_sample_spec *spec), (spec), 0)
KM_PA(struct timeval *, pa_gettimeofday, (struct timeval *tv), (tv), nullptr)
KM_PA(int, pa_mainloop_dispatch, (pa_mainloop *m), (m), -1)
KM_PA_VOID(pa_mainloop_free, (pa_mainloop *m), (m))
KM_PA(pa_mainloop_api *, pa_mainloop_get_api, (pa_mainloop *m), (m), nullptr)
KM_PA(pa_mainloop *, pa_mainloop_new, (), (), nullptr)
KM_PA(int, pa_mainloop_poll, (pa_mainloop *m), (m), -1)
KM_PA(int, pa_mainloop_prepare, (pa_mainloop *m, int timeout), (m, timeout), -1)
KM_PA_VOID(pa_operation_cancel, (pa_operation *o), (o))
KM_PA(pa_operation_state_t, pa_operation_get_state, (const pa_operation *o), (o), PA_OPERATION_CANCELLED)
KM_PA_VOID(pa_operation_set_state_callback, (pa_operation *o, pa_operation_notify_cb_t cb, void *userdata), (o, cb, userdata))
KM_PA_VOID(pa_operation_unref, (pa_operation *o), (o))
KM_PA(int, pa_sample_spec_valid, (const pa_sample_spec *spec), (spec), 0)
KM_PA(int, pa_stream_connect_playback, (pa_stream *s, const char *dev, const pa_buffer_attr *attr, pa_stream_flags_t flags, const pa_cvolume *volume, pa_stream *sync_stream), (s, dev, attr, flags, volume, sync_stream), -1)
KM_PA(int, pa_stream_connect_record, (pa_stream *s, const char *dev, const pa_buffer_attr *attr, pa_stream_flags_t flags), (s, dev, attr, flags), -1)
KM_PA(pa_operation *, pa_stream_cork, (pa_stream *s, int b, pa_stream_success_cb_t cb, void *userdata), (s, b, cb, userdata), nullptr)
KM_PA(pa_operation *, pa_stream_flush, (pa_stream *s, pa_stream_success_cb_t cb, void *userdata), (s, cb, userdata), nullptr)
KM_PA(int, pa_stream_disconnect, (pa_stream *s), (s), -1)
KM_PA(pa_operation *, pa_stream_drain, (pa_stream *s, pa_stream_success_cb_t cb, void *userdata), (s, cb, userdata), nullptr)
KM_PA(int, pa_stream_drop, (pa_stream *p), (p), -1)
KM_PA(int, pa_stream_get_latency, (pa_stream *s, pa_usec_t *r_usec, int *negative), (s, r_usec, negative), -1)
KM_PA(pa_stream_state_t, pa_stream_get_state, (const pa_stream *p), (p), PA_STREAM_FAILED)
KM_PA(int, pa_stream_get_time, (pa_stream *s, pa_usec_t *r_usec), (s, r_usec), -1)
KM_PA(const pa_timing_info *, pa_stream_get_timing_info, (pa_stream *s), (s), nullptr)
KM_PA(pa_stream *, pa_stream_new, (pa_context *c, const char *name, const pa_sample_spec *ss, const pa_channel_map *map), (c, name, ss, map), nullptr)
KM_PA(int, pa_stream_peek, (pa_stream *p, const void * *data, size_t *nbytes), (p, data, nbytes), -1)
KM_PA(size_t, pa_stream_readable_size, (const pa_stream *p), (p), 0)
KM_PA_VOID(pa_stream_set_read_callback, (pa_stream *p, pa_stream_request_cb_t cb, void *userdata), (p, cb, userdata))
KM_PA_VOID(pa_stream_set_state_callback, (pa_stream *s, pa_stream_notify_cb_t cb, void *userdata), (s, cb, userdata))
KM_PA_VOID(pa_stream_set_write_callback, (pa_stream *p, pa_stream_request_cb_t cb, void *userdata), (p, cb, userdata))
KM_PA_VOID(pa_stream_unref, (pa_stream *s), (s))
KM_PA(pa_operation *, pa_stream_update_timing_info, (pa_stream *p, pa_stream_success_cb_t cb, void *userdata), (p, cb, userdata), nullptr)
KM_PA(size_t, pa_stream_writable_size, (const pa_stream *p), (p), 0)
KM_PA(int, pa_stream_write, (pa_stream *p, const void *data, size_t nbytes, pa_free_cb_t free_cb, int64_t offset, pa_seek_mode_t seek), (p, data, nbytes, free_cb, offset, seek), -1)
KM_PA_VOID(pa_threaded_mainloop_free, (pa_threaded_mainloop *m), (m))
KM_PA(pa_mainloop_api *, pa_threaded_mainloop_get_api, (pa_threaded_mainloop *m), (m), nullptr)
KM_PA_VOID(pa_threaded_mainloop_lock, (pa_threaded_mainloop *m), (m))
KM_PA(pa_threaded_mainloop *, pa_threaded_mainloop_new, (), (), nullptr)
KM_PA_VOID(pa_threaded_mainloop_signal, (pa_threaded_mainloop *m, int wait_for_accept), (m, wait_for_accept))
KM_PA(int, pa_threaded_mainloop_start, (pa_threaded_mainloop *m), (m), -1)
KM_PA_VOID(pa_threaded_mainloop_stop, (pa_threaded_mainloop *m), (m))
KM_PA_VOID(pa_threaded_mainloop_unlock, (pa_threaded_mainloop *m), (m))
KM_PA_VOID(pa_threaded_mainloop_wait, (pa_threaded_mainloop *m), (m))
KM_PA(struct timeval *, pa_timeval_add, (struct timeval *tv, pa_usec_t v), (tv, v), nullptr)
KM_PA(pa_usec_t, pa_timeval_load, (const struct timeval *tv), (tv), 0)
