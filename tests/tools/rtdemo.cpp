// Test-only program: drives the runtime end to end, one case per run.
// The case is the last word of the command line. Never installed.
#include <cstdint>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "runtime/base/checked_memory.h"
#include "runtime/base/cleanup.h"
#include "runtime/base/dynstring.h"
#include "runtime/fileio/fileio.h"
#include "runtime/fileio/iostatus.h"
#include "runtime/terminate/terminate.h"
#include "runtime/textio/textio.h"

namespace {

bool Is(const char* a, const char* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

const char* CaseName() {
    int count = 0;
    if (char** argv = os::ArgumentVector(&count); argv != nullptr) {
        return count > 1 ? argv[count - 1] : "";
    }
    const char* line = os::CommandLine();
    const char* last = line;
    for (const char* p = line; *p != 0; ++p) {
        if (*p == ' ' && p[1] != ' ' && p[1] != 0) last = p + 1;
    }
    return last;
}

void Say(const char* text) {
    WriteZText(ConsoleOut, text);
    WriteLineEnd(ConsoleOut);
}

// Hardware faults, free of anything a sanitizer would catch first.
__attribute__((noinline, no_sanitize("address,undefined"))) int ReadAt(std::uintptr_t address) {
    return *reinterpret_cast<volatile int*>(address);
}

void NullRead() {
    volatile std::uintptr_t zero = 0;
    (void)ReadAt(zero);
}

__attribute__((noinline, no_sanitize("undefined"))) unsigned Divide(unsigned a, unsigned b) {
    return a / b;
}

// Integer division by zero traps on x86, and 32-bit ARM's division
// routines raise the signal; elsewhere it gives a number and the case
// says so.
void DivideByZero() {
    volatile unsigned dividend = 1;
    volatile unsigned divisor = 0;
    volatile unsigned quotient = Divide(dividend, divisor);
    (void)quotient;
    Say("division by zero did not trap");
    Terminate(0);
}

void SayInner(void*) { Say("cleanup inner"); }
void SayOuter(void*) { Say("cleanup outer"); }
void FaultingCleanup(void*) {
    Say("cleanup faulting");
    NullRead();
}

volatile unsigned recursionLimit = ~0u;

__attribute__((noinline)) unsigned Recurse(unsigned depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (depth == recursionLimit) return 0;
    return Recurse(depth + 1) + pad[0];
}

void NullCall() {
    void (*volatile target)() = nullptr;
    target();
}

#if defined(_WIN32)
// The error mode start-up leaves where a launcher of unattended runs had
// set its own (no crash dialog), in hex. Wine passes no error mode to a
// child process, so the case sets the launcher's and starts up again.
void SayErrorMode() {
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    os::StartUp();
    UINT mode = SetErrorMode(0);
    SetErrorMode(mode);
    char text[] = "error mode 0000";
    for (int i = 0; i < 4; ++i) text[14 - i] = "0123456789abcdef"[(mode >> (4 * i)) & 15];
    Say(text);
}

DWORD WINAPI NullReadThread(void*) {
    NullRead();
    return 0;
}

// A fault on a thread of its own is not the program's to report: it
// reaches the process's own last filter, which says so and lets the
// system end the process with the fault's code. (Wine ignores an error
// mode without crash dialogs, and would start its debugger instead.)
LONG WINAPI ThreadsOwnFilter(EXCEPTION_POINTERS*) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "left to its own handler\r\n", 25, &written,
              nullptr);
    return EXCEPTION_EXECUTE_HANDLER;
}

void ThreadFault() {
    SetUnhandledExceptionFilter(ThreadsOwnFilter);
    Say("second thread");
    CloseFileVar(ConsoleOut);
    HANDLE thread = CreateThread(nullptr, 0, NullReadThread, nullptr, 0, nullptr);
    if (thread != nullptr) WaitForSingleObject(thread, 5000);
    Say("second thread ended");
    Terminate(0);
}
#endif

void RunCase(const char* name) {
#if defined(_WIN32)
    if (Is(name, "errormode")) {
        SayErrorMode();
        Terminate(0);
    }
    if (Is(name, "threadfault")) ThreadFault();
#endif
    if (Is(name, "ok")) {
        Say("hello");
        Terminate(0);
    }
    if (Is(name, "checkio")) {
        // A failing checked operation behind text without a line end.
        WriteZText(ConsoleOut, "partial ");
        FileVar missing{};
        AssignName(missing, "no-such-file.bin");
        OpenExisting(missing, 1);
        CheckIo();  // CHECK-SITE
        Say("not reached");
    }
    if (Is(name, "status1000")) {
        SetIoStatus(1000);
        CheckIo();
    }
    if (Is(name, "badfree")) {
        static char notFromHeap[32];
        FreeMemChecked(notFromHeap + 16);
    }
    if (Is(name, "box")) {
        ConsoleProgram = false;
        RunTimeError(217);
    }
    if (Is(name, "nullcall")) {
        CleanupFrame outer(SayOuter, nullptr);
        NullCall();
    }

    // The remaining cases run inside two nested clean-up frames.
    DynString text = DynString::FromBytes("owned", 5);
    CleanupFrame outer(SayOuter, nullptr);
    {
        CleanupFrame inner(Is(name, "cleanupfault") ? FaultingCleanup : SayInner, nullptr);
        if (Is(name, "null")) NullRead();
        if (Is(name, "divzero")) DivideByZero();
        if (Is(name, "stack")) Recurse(0);
        if (Is(name, "cleanupfault")) NullRead();
        if (Is(name, "direct")) RunTimeError(42);
        if (Is(name, "frames")) {
            Say("leaving inner");
        }
    }
    if (Is(name, "frames")) {
        Say("left inner");
        Terminate(0);
    }
    Say("unknown case");
    Terminate(1);
}

}  // namespace

void ProgramMain() {
    ConsoleMainBlock start;
    RunCase(CaseName());
}
