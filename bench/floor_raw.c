/* The raw floor: the job's system calls and nothing else, in a static
 * freestanding x86-64 program: open both files, measure both, read the
 * source, write it over the target, flush the target to stable storage,
 * close both, print Ok, exit. No C library, no start-up, no checks beyond
 * what the job needs.
 *
 * Built with -DSAME_CALLS it makes exactly patch500's system calls, with
 * the same arguments, in the same order: the signal set-up, a look at each
 * name before its open, and each file's lease. What patch500 costs above
 * that floor is its own work, not the calls its promises need. */
typedef unsigned long u64;

static long Sys(long n, long a, long b, long c, long d) {
    register long r10 __asm__("r10") = d;
    long r;
    __asm__ volatile("syscall"
                     : "=a"(r)
                     : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10)
                     : "rcx", "r11", "memory");
    return r;
}

/* clang-format off */
enum {
    kRead = 0, kWrite = 1, kClose = 3, kFstat = 5, kSigaction = 13, kSigprocmask = 14, kFcntl = 72,
    kFdatasync = 75, kSigaltstack = 131, kExit = 231, kOpenat = 257, kNewfstatat = 262,
};
/* clang-format on */

static char buffer[500];
static u64 status[18]; /* struct stat */

#if defined(SAME_CALLS)
enum { kOpenFlags = 02 | 0200 | 0400 | 04000 | 02000000 }; /* RDWR EXCL NOCTTY NONBLOCK CLOEXEC */
static char signalStack[65536] __attribute__((aligned(16)));

static void Handler(int signal) { (void)signal; }
__asm__(".text\nRestorer:\n    movq $15, %rax\n    syscall\n");
void Restorer(void);

static long Open(const char* name) {
    Sys(kNewfstatat, -100, (long)name, (long)status, 0);
    long fd = Sys(kOpenat, -100, (long)name, kOpenFlags, 0);
    Sys(kFstat, fd, (long)status, 0, 0);
    Sys(kFcntl, fd, 1024 /* F_SETLEASE */, 1 /* F_WRLCK */, 0);
    return fd;
}

static void StartUp(void) {
    u64 blocked = 1ul << 12 | 1ul << 24 | 1ul << 28; /* PIPE XFSZ IO, less one each */
    Sys(kSigprocmask, 0, (long)&blocked, 0, 8);
    /* clang-format off */
    struct { void* sp; int flags; u64 size; } stack = {signalStack, 0, sizeof signalStack};
    /* clang-format on */
    Sys(kSigaltstack, (long)&stack, 0, 0, 0);
    /* clang-format off */
    struct { void* handler; u64 flags; void* restorer; u64 mask; } action = {
        (void*)Handler, 0x04000000 | 0x08000000 | 0x40000000 | 4, (void*)Restorer, 0};
    /* clang-format on */
    static const int kFaults[] = {11, 7, 8, 4}; /* SEGV BUS FPE ILL */
    for (int i = 0; i < 4; ++i) Sys(kSigaction, kFaults[i], (long)&action, 0, 8);
}
#else
static long Open(const char* name) {
    long fd = Sys(kOpenat, -100, (long)name, 2, 0);
    Sys(kFstat, fd, (long)status, 0, 0);
    return fd;
}
static void StartUp(void) {}
#endif

__attribute__((used)) void FloorMain(long* stack) {
    char** argv = (char**)(stack + 1);
    StartUp();
    long source = Open(argv[1]);
    long target = Open(argv[2]);
    int ok = Sys(kRead, source, (long)buffer, 500, 0) == 500 &&
             Sys(kWrite, target, (long)buffer, 500, 0) == 500;
    Sys(kClose, source, 0, 0, 0);
    ok = ok && Sys(kFdatasync, target, 0, 0, 0) == 0;
    Sys(kClose, target, 0, 0, 0);
#if defined(SAME_CALLS)
    Sys(kFstat, 1, (long)status, 0, 0);
#endif
    Sys(kWrite, 1, (long)"Ok\r\n", 4, 0);
    for (;;) Sys(kExit, ok ? 0 : 1, 0, 0, 0);
}

__asm__(".globl _start\n_start:\n    movq %rsp, %rdi\n    andq $-16, %rsp\n    call FloorMain\n");
