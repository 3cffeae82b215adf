// Faults on 64-bit Windows. x64 Windows has no chain of registrations to join:
// the last-resort handler is a vectored one, and the clean-up frames are
// the runtime's own per-thread list, run innermost first by that handler
// before the process shuts down.
//
// Why vectored: a frame's handler on x64 is found by walking the stack
// through the routines' unwind data, and that walk needs stack of its own;
// after a stack overflow there may be none left (Wine's 64-bit dispatcher
// ends the process before reaching the handler). The vectored handler is
// called before any walk. It is called for every exception of every
// thread, first, so it takes only the main thread's, and leaves alone what
// arises in another module's code, which that module may handle; a stack
// overflow of the main thread is always the program's. Another thread is
// none of the program's: the system, a scanner or a hook may start one,
// with handlers of its own.
#include "arch.h"  // the processor's: chosen by the build
#include "runtime/os/entry.h"
#include "runtime/os/win32/faults.h"
#include "runtime/os/win32/win32.h"

namespace os {
namespace {

constinit bool topLevelActive = false;
constinit std::uintptr_t mainThread = 0;

// Code of a module other than the program: a system routine, which may
// handle its own faults. The program's image, memory of no image, and no
// memory at all (a call through a null pointer) are the program's.
bool InOtherModule(const void* address) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(address, &region, sizeof region) == 0 || region.Type != MEM_IMAGE) {
        return false;
    }
    return region.AllocationBase != &__ImageBase;
}

LONG CALLBACK TopLevelHandler(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    std::uint32_t code = record->ExceptionCode;
    auto address = reinterpret_cast<std::uintptr_t>(record->ExceptionAddress);
    if (!topLevelActive || arch::CurrentThreadId() != mainThread ||
        (code != EXCEPTION_STACK_OVERFLOW && InOtherModule(record->ExceptionAddress))) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    HandleFault(FaultKindOfException(code), address);
}

}  // namespace

void InstallTopLevelHandler(FrameLink& top) {
    top.prev = nullptr;
    mainThread = arch::CurrentThreadId();
    topLevelActive = AddVectoredExceptionHandler(0, TopLevelHandler) != nullptr;
}

// Marked rather than unregistered: the process ends right after. A fault
// from here on gets the system's default handling, as with no handler.
void RemoveTopLevelHandler(FrameLink&) { topLevelActive = false; }

void LinkFrame(FrameLink& frame) {
    PerThread& thread = CurrentPerThread();
    frame.prev = thread.innermostFrame;
    thread.innermostFrame = &frame;
}

void UnlinkFrame(FrameLink& frame) {
    PerThread& thread = CurrentPerThread();
    if (thread.innermostFrame == &frame) thread.innermostFrame = frame.prev;
}

void UnwindFrames() {
    PerThread& thread = CurrentPerThread();
    while (FrameLink* frame = thread.innermostFrame) {
        thread.innermostFrame = frame->prev;
        RunFrameCleanup(*frame);
    }
}

}  // namespace os
