// What the posix backend's faults differ in on 32-bit ARM.
#pragma once

#include <ucontext.h>

#include <cstdint>

#include "runtime/os/posix/arch/arm_trap_enables.h"

namespace os::arch {

// Where the kernel saved the interrupted program's counter and stack.
inline std::uintptr_t ProgramCounter(const ucontext_t& c) { return c.uc_mcontext.arm_pc; }
inline std::uintptr_t StackPointer(const ucontext_t& c) { return c.uc_mcontext.arm_sp; }

// Rounding to nearest, pending flags cleared, and the trap-enable bits as
// `control` says, though most cores ignore them; nothing where there is no
// floating-point unit.
inline void LoadFpuControl([[maybe_unused]] std::uint16_t control) {
#if defined(__ARM_FP)
    std::uint32_t fpscr = 0;
    __asm__ volatile("vmrs %0, fpscr" : "=r"(fpscr));
    fpscr &= ~((3u << 22) | 0x9F00u | 0x9Fu);
    fpscr |= ArmTrapEnables(control);
    __asm__ volatile("vmsr fpscr, %0" : : "r"(fpscr));
#endif
}

// Division is a library routine, and it raises SIGFPE itself on a zero
// divisor (SI_TKILL).
inline constexpr bool kDivisionRaisesSignalItself = true;

}  // namespace os::arch
