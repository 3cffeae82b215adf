// What the posix backend's faults differ in on 32-bit x86; the rest is
// both x86 processors' (x86.h).
#pragma once

#include <ucontext.h>

#include <cstdint>

#include "runtime/os/posix/arch/x86.h"

namespace os::arch {

// Where the kernel saved the interrupted program's counter and stack.
inline std::uintptr_t ProgramCounter(const ucontext_t& c) { return c.uc_mcontext.gregs[REG_EIP]; }
inline std::uintptr_t StackPointer(const ucontext_t& c) { return c.uc_mcontext.gregs[REG_ESP]; }

}  // namespace os::arch
