// The OS layer's other face: what starts and ends the process, and the
// calls it makes up into the runtime. os.h holds the primitives the
// runtime calls; this file holds what start-up and termination ask of the
// backend (the last-resort fault handler, the clean-up registrations), and
// the routines above the layer that a backend calls: the main block, a
// frame's clean-up and the end of a fault. No file of the OS layer reaches
// the runtime above it except through the declarations below.
#pragma once

#include <cstdint>

#include "runtime/os/os.h"

namespace os {

// Prepares the process: on win32, sets the error mode so that no modal
// box stops a run; on posix, blocks SIGPIPE, SIGXFSZ and SIGIO, so
// that a failed write is an error code and a file held against other opens
// never ends the program. (A closed standard descriptor is occupied when
// the file calls first meet it, so no file is ever opened on 0, 1 or 2.)
void StartUp();

// Registers the last-resort fault handler with `top` as its registration;
// removes it again.
void InstallTopLevelHandler(FrameLink& top);
void RemoveTopLevelHandler(FrameLink& top);

// Places and removes a clean-up registration (innermost last placed).
void LinkFrame(FrameLink& frame);
void UnlinkFrame(FrameLink& frame);

// Runs the clean-up of every registration still placed, innermost first,
// each through RunFrameCleanup once it has left the chain, so a fault in
// clean-up work never enters that work again. Only the fault path calls
// it, from inside the last-resort handler.
void UnwindFrames();

// What went wrong, in the same words on every platform: each backend's
// handler names its signal or exception code by one of these, and the
// runtime gives each its run-time error number.
enum class FaultKind : std::uint8_t {
    AccessViolation,
    StackOverflow,
    ArrayBounds,  // an array bounds check, or a subscript out of range
    IntDivideByZero,
    IntOverflow,
    FloatDivideByZero,
    FloatDenormal,
    FloatInexact,
    FloatInvalid,
    FloatOverflow,
    FloatStackCheck,
    FloatUnderflow,
    PrivilegedInstruction,
    Other,
};

}  // namespace os

// Implemented above the OS layer, called by it.
void ProgramMain();                          // the main block
void RunFrameCleanup(os::FrameLink& frame);  // one registration's clean-up
// The end of a fault the last-resort handler took at `site`, the faulting
// instruction: guards against a fault that keeps recurring, resets the
// floating-point unit, unwinds (UnwindFrames) and raises the fault's
// run-time error. Never returns.
[[noreturn]] void HandleFault(os::FaultKind kind, std::uintptr_t site);
