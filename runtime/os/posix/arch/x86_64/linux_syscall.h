// Direct Linux system calls on 64-bit x86, for the start-up and the small C
// library of programs linked without one. Only the calls the backend
// needs are listed; open and readlink are reached through their *at forms.
#pragma once

namespace p5sys {

enum Number : long {
    kRead = 0,
    kWrite = 1,
    kClose = 3,
    kFstat = 5,
    kMmap = 9,
    kMprotect = 10,
    kMunmap = 11,
    kRtSigaction = 13,
    kRtSigprocmask = 14,
    kIoctl = 16,
    kNanosleep = 35,
    kFcntl = 72,
    kFdatasync = 75,
    kFlock = 73,
    kSigaltstack = 131,
    kArchPrctl = 158,
    kGetdents64 = 217,
    kExitGroup = 231,
    kOpenat = 257,
    kNewfstatat = 262,
    kReadlinkat = 267,
    kPpoll = 271,
    kDup3 = 292,
};

// Returns the kernel's result: a negative errno on failure.
inline long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
                 long f = 0) {
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    register long r9 __asm__("r9") = f;
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                     : "rcx", "r11", "memory");
    return result;
}

}  // namespace p5sys
