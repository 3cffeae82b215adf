// What the posix backend's faults differ in on 64-bit x86.
#pragma once

#include <ucontext.h>

#include <cstdint>

#include "runtime/os/fpu_x86.h"

namespace os::arch {

// Where the kernel saved the interrupted program's counter and stack.
inline std::uintptr_t ProgramCounter(const ucontext_t& c) { return c.uc_mcontext.gregs[REG_RIP]; }
inline std::uintptr_t StackPointer(const ucontext_t& c) { return c.uc_mcontext.gregs[REG_RSP]; }

// The x87 unit, and where arithmetic is done in it the SSE unit, with the
// settings of `control`, pending flags cleared.
inline void LoadFpuControl(std::uint16_t control) { LoadX86FpuControl(control); }

// The division instruction traps: the kernel sends SIGFPE with FPE_INTDIV.
inline constexpr bool kDivisionRaisesSignalItself = false;

}  // namespace os::arch
