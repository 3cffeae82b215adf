// What the posix backend's faults differ in on RISC-V 64.
#pragma once

#include <ucontext.h>

#include <cstdint>

namespace os::arch {

// Where the kernel saved the interrupted program's counter and stack.
inline std::uintptr_t ProgramCounter(const ucontext_t& c) { return c.uc_mcontext.__gregs[REG_PC]; }
inline std::uintptr_t StackPointer(const ucontext_t& c) { return c.uc_mcontext.__gregs[REG_SP]; }

// Rounding to nearest, pending flags cleared; RISC-V has no traps to
// enable. Nothing where there is no floating-point unit.
inline void LoadFpuControl(std::uint16_t) {
#if defined(__riscv_flen)
    __asm__ volatile("csrw fcsr, zero");
#endif
}

// A division by zero gives all bits set without a fault.
inline constexpr bool kDivisionRaisesSignalItself = false;

}  // namespace os::arch
