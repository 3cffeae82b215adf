// What the posix backend's faults differ in on arm64.
#pragma once

#include <ucontext.h>

#include <cstdint>

#include "runtime/os/posix/arch/arm_trap_enables.h"

namespace os::arch {

// Where the kernel saved the interrupted program's counter and stack.
inline std::uintptr_t ProgramCounter(const ucontext_t& c) { return c.uc_mcontext.pc; }
inline std::uintptr_t StackPointer(const ucontext_t& c) { return c.uc_mcontext.sp; }

// Rounding to nearest, pending flags cleared, and the trap-enable bits as
// `control` says, though most cores ignore them.
inline void LoadFpuControl(std::uint16_t control) {
    std::uint64_t fpcr = 0;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    fpcr &= ~std::uint64_t{(3u << 22) | 0x9F00u};
    fpcr |= ArmTrapEnables(control);
    __asm__ volatile("msr fpcr, %0\n\tmsr fpsr, xzr" : : "r"(fpcr));
}

// A division by zero gives 0 without a fault.
inline constexpr bool kDivisionRaisesSignalItself = false;

}  // namespace os::arch
