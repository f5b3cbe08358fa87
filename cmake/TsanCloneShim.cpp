// Linked into every program of the thread-check build (KM_TSAN) only.
//
// Qt starts a child process with clone(CLONE_VM | CLONE_VFORK): the child runs on the parent's
// memory until its exec. The checker models clone as a fork and resets the child's thread state
// for a multi-threaded fork, but with shared memory that reset lands in the parent's own state:
// from then on the thread that started the process has its locks ignored, and every later
// hand-over under a mutex from that thread is reported as a race. Without CLONE_VM the child
// gets its own copy, as after fork; CLONE_VFORK still holds the parent until the exec.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" __attribute__((visibility("default"))) int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    // The checker's own clone, which brings the child's side of a fork into its model.
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK)) flags &= ~CLONE_VM;
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
