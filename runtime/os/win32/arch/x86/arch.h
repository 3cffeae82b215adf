// What the Windows backend differs in on 32-bit x86: where the thread
// environment block keeps the TLS slots, and the floating-point settings.
#pragma once

#include <cstdint>

#include "runtime/os/fpu_x86.h"

namespace os::arch {

inline char** TlsSlots() {
    char** slots;
    __asm__("movl %%fs:0x2C, %0" : "=r"(slots));
    return slots;
}

// The x87 unit, which the 32-bit program computes with, gets the
// runtime's settings. The SSE unit keeps the system's: Windows' own code,
// and a scanner's or a compatibility layer's in the process, expect its
// exceptions masked.
inline void LoadFpuControl(std::uint16_t control) { LoadX87Control(control); }

}  // namespace os::arch
