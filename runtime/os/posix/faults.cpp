// How a fault reaches the runtime on posix: the fault signals' handler on
// an alternate stack, the table that names each signal's fault, and the
// thread's chain of clean-up frames.
#include "arch.h"  // the processor's: chosen by the build
#include "runtime/os/entry.h"
#include "runtime/os/posix/calls.h"

#include <signal.h>
#include <ucontext.h>

#include <climits>

namespace os {
namespace {

constinit volatile sig_atomic_t handlerRemoved = 0;

P5_PER_THREAD constinit FrameLink* innermostFrame = nullptr;

alignas(16) P5_LAST_IN_MEMORY("2") constinit char alternateStack[64 * 1024] = {};

// The fault of each signal, by signal and si_code, named as the Windows
// exception of the same meaning. The first row that matches counts; a
// fault of no row is some other one.
constexpr int kAnyCode = INT_MIN;
struct FaultRow {
    int code;
    std::uint8_t signal;
    FaultKind kind;
};
constexpr FaultRow kFaultRows[] = {
    {kAnyCode, SIGSEGV, FaultKind::AccessViolation},  // unless at the stack's guard
    {kAnyCode, SIGBUS, FaultKind::AccessViolation},
    {FPE_INTDIV, SIGFPE, FaultKind::IntDivideByZero},
    {FPE_FLTDIV, SIGFPE, FaultKind::FloatDivideByZero},
    {FPE_FLTSUB, SIGFPE, FaultKind::ArrayBounds},
    {FPE_FLTOVF, SIGFPE, FaultKind::FloatOverflow},
    {FPE_FLTUND, SIGFPE, FaultKind::FloatUnderflow},
    {FPE_FLTINV, SIGFPE, FaultKind::FloatInvalid},
    {FPE_FLTRES, SIGFPE, FaultKind::FloatInexact},
    {FPE_INTOVF, SIGFPE, FaultKind::IntOverflow},
    {ILL_PRVOPC, SIGILL, FaultKind::PrivilegedInstruction},
    {ILL_PRVREG, SIGILL, FaultKind::PrivilegedInstruction},
    // Where a division routine raises the signal itself on a zero divisor.
    {SI_TKILL, SIGFPE,
     arch::kDivisionRaisesSignalItself ? FaultKind::IntDivideByZero : FaultKind::Other},
};

FaultKind FaultKindOf(int signal, const siginfo_t* info, const ucontext_t& context) {
    if (signal == SIGSEGV) {
        // An access just around the stack pointer is the stack running
        // into its guard; anything else is a plain access violation.
        constexpr std::uintptr_t kSlack = 64 * 1024;
        auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        std::uintptr_t sp = arch::StackPointer(context);
        if (address + kSlack >= sp && address <= sp + kSlack) return FaultKind::StackOverflow;
    }
    for (const FaultRow& row : kFaultRows) {
        if (row.signal == signal && (row.code == kAnyCode || row.code == info->si_code)) {
            return row.kind;
        }
    }
    return FaultKind::Other;
}

// Runs on the alternate stack, so a stack overflow is caught too; from
// here on only async-signal-safe work is done (HandleFault).
void TopLevelHandler(int signal, siginfo_t* info, void* rawContext) {
    if (handlerRemoved) {
        // Returning runs the faulting instruction again, now with the
        // default action.
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        posixCalls.Sigaction(signal, &fallback, nullptr);
        return;
    }
    const auto& context = *static_cast<const ucontext_t*>(rawContext);
    HandleFault(FaultKindOf(signal, info, context), arch::ProgramCounter(context));
}

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

}  // namespace

void InstallTopLevelHandler(FrameLink& top) {
    top.prev = nullptr;
    stack_t stack = {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    posixCalls.Sigaltstack(&stack, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = TopLevelHandler;
    // SA_NODEFER: a fault during shutdown enters the handler again.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : kFaultSignals) posixCalls.Sigaction(signal, &action, nullptr);
}

// Marked rather than unregistered: the process ends right after, and four
// system calls would cost more than the rest of shutdown. A fault from here
// on gets the system's default action, as with no handler at all.
void RemoveTopLevelHandler(FrameLink&) { handlerRemoved = true; }

void LinkFrame(FrameLink& frame) {
    frame.prev = innermostFrame;
    innermostFrame = &frame;
}

void UnlinkFrame(FrameLink& frame) {
    if (innermostFrame == &frame) innermostFrame = frame.prev;
}

void UnwindFrames() {
    while (FrameLink* frame = innermostFrame) {
        innermostFrame = frame->prev;
        RunFrameCleanup(*frame);
    }
}

}  // namespace os
