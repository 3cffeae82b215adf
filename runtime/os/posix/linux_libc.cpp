// The few C library calls the posix backend makes, as direct Linux system
// calls (x86-64 and arm64), for programs linked without any C library. The
// backend itself stays plain POSIX; elsewhere it links the system's libc.
//
// Failures set errno and return -1, as the C library does.
#include <signal.h>
#include <sys/stat.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <sys/mman.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "linux_syscall.h"  // the processor's: chosen by the build

namespace {

// Every wrapper that fails stores its code here through Result, and errno reads it back through
// __errno_location.
constinit int errorNumber = 0;  // no second thread can exist

// The kernel reports failure as a negated code from -4095 to -1. For example, -2 stores 2 and
// returns -1. Anything else passes through unchanged, including an mmap address or a count.
long Result(long value) {
    if (value < 0 && value > -4096) {
        errorNumber = static_cast<int>(-value);
        return -1;
    }
    return value;
}

// The kernel's sigaction record, which differs from the C library's.
struct KernelSigaction {
    void* handler;
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

// Asks the kernel to return from a handler through the restorer field, so sigaction sets it on
// every install and strips it from what it reports back.
constexpr unsigned long kSaRestorer = 0x04000000;

}  // namespace

// Where a handler returns to (linux_start.h).
extern "C" void P5RestoreSignal();

// Passed as the folder descriptor of the *at calls, so a relative path is resolved from the
// working directory.
constexpr long kAtCurrentFolder = -100;

extern "C" {

int* __errno_location() { return &errorNumber; }

// The mode is read only under O_CREAT, because a caller without it passes no third argument. The
// open goes through openat, since that call is on both architectures.
int open(const char* path, int flags, ...) {
    unsigned mode = 0;
    if (flags & O_CREAT) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, unsigned);
        va_end(arguments);
    }
    return static_cast<int>(Result(
        p5sys::Call(p5sys::kOpenat, kAtCurrentFolder, reinterpret_cast<long>(path), flags, mode)));
}

int __open_2(const char* path, int flags) { return open(path, flags); }

ssize_t read(int fd, void* buffer, size_t size) {
    return Result(
        p5sys::Call(p5sys::kRead, fd, reinterpret_cast<long>(buffer), static_cast<long>(size)));
}

ssize_t __read_chk(int fd, void* buffer, size_t size, size_t) { return read(fd, buffer, size); }

ssize_t write(int fd, const void* buffer, size_t size) {
    return Result(
        p5sys::Call(p5sys::kWrite, fd, reinterpret_cast<long>(buffer), static_cast<long>(size)));
}

int fdatasync(int fd) { return static_cast<int>(Result(p5sys::Call(p5sys::kFdatasync, fd))); }

// poll through ppoll, which both architectures have; no signal mask.
int poll(struct pollfd* fds, nfds_t count, int timeoutMs) {
    // A timeout of 2500 ms becomes {2, 500000000}. A negative timeout passes a null pointer, so
    // ppoll waits with no limit. The last argument is the size of the absent signal mask.
    struct timespec timeout = {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    return static_cast<int>(Result(p5sys::Call(
        p5sys::kPpoll, reinterpret_cast<long>(fds), static_cast<long>(count),
        timeoutMs < 0 ? 0 : reinterpret_cast<long>(&timeout), 0, sizeof(unsigned long))));
}

int close(int fd) { return static_cast<int>(Result(p5sys::Call(p5sys::kClose, fd))); }

int fstat(int fd, struct stat* status) {
    return static_cast<int>(Result(p5sys::Call(p5sys::kFstat, fd, reinterpret_cast<long>(status))));
}

// newfstatat with no flags follows a final symbolic link, as stat does.
int stat(const char* path, struct stat* status) {
    return static_cast<int>(
        Result(p5sys::Call(p5sys::kNewfstatat, kAtCurrentFolder, reinterpret_cast<long>(path),
                           reinterpret_cast<long>(status), 0)));
}

int nanosleep(const struct timespec* duration, struct timespec* left) {
    return static_cast<int>(Result(p5sys::Call(p5sys::kNanosleep, reinterpret_cast<long>(duration),
                                               reinterpret_cast<long>(left))));
}

int flock(int fd, int operation) {
    return static_cast<int>(Result(p5sys::Call(p5sys::kFlock, fd, operation)));
}

// The third argument is always read. The backend's calls through posixCalls always pass one, even
// for F_GETFD and F_GETFL.
int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    long argument = va_arg(arguments, long);
    va_end(arguments);
    return static_cast<int>(Result(p5sys::Call(p5sys::kFcntl, fd, command, argument)));
}

int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    long argument = va_arg(arguments, long);
    va_end(arguments);
    return static_cast<int>(
        Result(p5sys::Call(p5sys::kIoctl, fd, static_cast<long>(request), argument)));
}

int dup3(int from, int to, int flags) {
    return static_cast<int>(Result(p5sys::Call(p5sys::kDup3, from, to, flags)));
}

ssize_t readlink(const char* path, char* buffer, size_t size) {
    return Result(p5sys::Call(p5sys::kReadlinkat, kAtCurrentFolder, reinterpret_cast<long>(path),
                              reinterpret_cast<long>(buffer), static_cast<long>(size)));
}

ssize_t getdents64(int fd, void* buffer, size_t size) {
    return Result(p5sys::Call(p5sys::kGetdents64, fd, reinterpret_cast<long>(buffer),
                              static_cast<long>(size)));
}

ssize_t __readlink_chk(const char* path, char* buffer, size_t size, size_t) {
    return readlink(path, buffer, size);
}

// On failure Result gives -1, which as a pointer is MAP_FAILED, the value the C library returns.
void* mmap(void* address, size_t size, int protection, int flags, int fd, off_t offset) {
    long result = Result(p5sys::Call(p5sys::kMmap, reinterpret_cast<long>(address),
                                     static_cast<long>(size), protection, flags, fd, offset));
    return reinterpret_cast<void*>(result);
}

int munmap(void* address, size_t size) {
    return static_cast<int>(Result(
        p5sys::Call(p5sys::kMunmap, reinterpret_cast<long>(address), static_cast<long>(size))));
}

// Zeroes the whole C library set, including any bytes beyond the one word the kernel reads.
int sigemptyset(sigset_t* set) {
    auto* bytes = reinterpret_cast<unsigned char*>(set);
    for (std::size_t i = 0; i < sizeof(sigset_t); ++i) bytes[i] = 0;
    return 0;
}

// Copies the handler, flags and the first word of the mask into the kernel's record. It adds the
// restorer so that a returning handler resumes through P5RestoreSignal.
int sigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
    KernelSigaction in = {};
    KernelSigaction out = {};
    if (action != nullptr) {
        in.handler = reinterpret_cast<void*>(action->sa_handler);
        in.flags = static_cast<unsigned long>(action->sa_flags) | kSaRestorer;
        in.restorer = P5RestoreSignal;
        __builtin_memcpy(&in.mask, &action->sa_mask, sizeof in.mask);
    }
    long result =
        Result(p5sys::Call(p5sys::kRtSigaction, signal, action ? reinterpret_cast<long>(&in) : 0,
                           previous ? reinterpret_cast<long>(&out) : 0, sizeof in.mask));
    // The kernel's old record is copied back only on success, without the restorer flag, so the
    // flags match what the caller installed.
    if (result == 0 && previous != nullptr) {
        *previous = {};
        previous->sa_handler = reinterpret_cast<void (*)(int)>(out.handler);
        previous->sa_flags = static_cast<int>(out.flags & ~kSaRestorer);
        __builtin_memcpy(&previous->sa_mask, &out.mask, sizeof out.mask);
    }
    return static_cast<int>(result);
}

// Signal n is bit n - 1. SIGSEGV, 11, is bit 10 of word 0, and signal 65 would start word 1.
int sigaddset(sigset_t* set, int signal) {
    auto* words = reinterpret_cast<unsigned long*>(set);
    words[(signal - 1) / 64] |= 1ul << ((signal - 1) % 64);
    return 0;
}

// The size given is one word, the kernel's mask, not the C library's larger sigset_t.
int sigprocmask(int how, const sigset_t* set, sigset_t* previous) {
    return static_cast<int>(
        Result(p5sys::Call(p5sys::kRtSigprocmask, how, reinterpret_cast<long>(set),
                           reinterpret_cast<long>(previous), sizeof(unsigned long))));
}

int sigaltstack(const stack_t* stack, stack_t* previous) {
    return static_cast<int>(Result(p5sys::Call(p5sys::kSigaltstack, reinterpret_cast<long>(stack),
                                               reinterpret_cast<long>(previous))));
}

// exit_group ends every thread of the process. The loop keeps the function from returning if the
// call ever did.
[[noreturn]] void _exit(int status) {
    for (;;) p5sys::Call(p5sys::kExitGroup, status);
}

[[noreturn]] void __stack_chk_fail() {
    static const char message[] = "stack smashing detected\n";
    // The length leaves out the string's terminating zero.
    p5sys::Call(p5sys::kWrite, 2, reinterpret_cast<long>(message), sizeof message - 1);
    _exit(134);
}

}  // extern "C"
