// What the posix backend does alike on both x86 processors: the
// floating-point settings, and how a division by zero arrives.
#pragma once

#include <cstdint>

#include "runtime/os/fpu_x86.h"

namespace os::arch {

// The x87 unit, and where arithmetic is done in it the SSE unit, with the
// settings of `control`, pending flags cleared.
inline void LoadFpuControl(std::uint16_t control) { LoadX86FpuControl(control); }

// The division instruction traps: the kernel sends SIGFPE with FPE_INTDIV.
inline constexpr bool kDivisionRaisesSignalItself = false;

}  // namespace os::arch
