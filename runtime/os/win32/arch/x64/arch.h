// What the Windows backend differs in on x64: where the thread environment
// block keeps the thread's id and its TLS slots, and the floating-point
// settings.
#pragma once

#include <cstdint>

namespace os::arch {

inline std::uintptr_t CurrentThreadId() {
    std::uintptr_t id;
    __asm__("movq %%gs:0x48, %0" : "=r"(id));
    return id;
}

inline char** TlsSlots() {
    char** slots;
    __asm__("movq %%gs:0x58, %0" : "=r"(slots));
    return slots;
}

// Windows' rules come first: the x64 calling convention expects the SSE
// exceptions masked at every call, and the system, or a scanner's or a
// compatibility layer's code in the process, may compute in SSE. The x87
// unit is unused on x64. Both keep what the system gave the process.
inline void LoadFpuControl(std::uint16_t) {}

}  // namespace os::arch
