// ThreadSanitizer builds only: child processes of the tests start by fork.
//
// QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): the child runs
// on the parent's memory, with the parent's thread state, until it execs.
// The ThreadSanitizer runtime's clone interceptor treats every clone like a
// fork and attaches that shared thread state a second time in the child,
// which fails one of its own checks: the test program ends at once with
// exit code 66, its report in the sanitizer log and nothing on its output.
// This clone takes the place of the interceptor in the test programs and
// starts such children with the intercepted fork instead (the child runs the
// same function, then ends with its result, as after a vfork); every other
// clone goes on to the interceptor.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TEST_SPAWN_BY_FORK 1
#endif
#endif

#ifdef TEST_SPAWN_BY_FORK
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

extern "C" int __interceptor_clone(int (*fn)(void*), void* stack, int flags, void* arg, int* parentTid, void* tls,
                                   pid_t* childTid);

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list ap;
    va_start(ap, arg);
    int* parentTid = va_arg(ap, int*);
    void* tls = va_arg(ap, void*);
    pid_t* childTid = va_arg(ap, pid_t*);
    va_end(ap);
    const int kVfork = CLONE_VM | CLONE_VFORK;
    if ((flags & kVfork) != kVfork || (flags & CLONE_THREAD) != 0)
        return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
    pid_t pid = fork();
    if (pid == 0) _exit(fn(arg));
    // The caller asked for a process file descriptor in *parentTid.
    if (pid > 0 && (flags & CLONE_PIDFD) != 0) *parentTid = (int)syscall(SYS_pidfd_open, pid, 0);
    return pid;
}
#endif
