// Direct Linux system calls on arm64, for the start-up and the small C
// library of programs linked without one. Only the calls the backend
// needs are listed; open and readlink are reached through their *at forms.
#pragma once

namespace p5sys {

enum Number : long {
    kDup3 = 24,
    kFcntl = 25,
    kGetdents64 = 61,
    kIoctl = 29,
    kFlock = 32,
    kPpoll = 73,
    kOpenat = 56,
    kClose = 57,
    kRead = 63,
    kWrite = 64,
    kReadlinkat = 78,
    kFdatasync = 83,
    kNewfstatat = 79,
    kFstat = 80,
    kExitGroup = 94,
    kNanosleep = 101,
    kSigaltstack = 132,
    kRtSigaction = 134,
    kRtSigprocmask = 135,
    kMunmap = 215,
    kMmap = 222,
    kMprotect = 226,
};

inline long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
                 long f = 0) {
    register long x8 __asm__("x8") = number;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    register long x3 __asm__("x3") = d;
    register long x4 __asm__("x4") = e;
    register long x5 __asm__("x5") = f;
    __asm__ volatile("svc #0"
                     : "+r"(x0)
                     : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5)
                     : "memory", "cc");
    return x0;
}

}  // namespace p5sys
