// What the start of a program without a C library differs in on arm64:
// the entry point, where a signal handler returns to, the relative
// relocation's type, and the stack guard's place. Included by
// linux_start.cpp alone: it defines the entry's symbols.
#pragma once

#include <elf.h>

#include <cstdint>

#include "linux_syscall.h"

__asm__(
    ".text\n"
    ".globl _start\n"
    "_start:\n"
    "    mov x29, #0\n"
    "    mov x30, #0\n"
    "    mov x0, sp\n"  // argc, argv..., 0, envp..., 0, auxv; 16-aligned
    "    bl P5Start\n"
    "    udf #0\n");
constexpr std::uint32_t kRelativeRelocation = R_AARCH64_RELATIVE;
constexpr bool kGuardInRelocatedData = true;

// Where arm64 code compiled with the stack protector finds the guard. It
// lies in the relocated data that start-up makes read-only.
extern "C" {
__attribute__((section(".data.rel.ro"),
               visibility("hidden"))) constinit std::uintptr_t __stack_chk_guard = 0;
}

// Where a handler returns to: back into the kernel to resume the thread.
__asm__(
    ".text\n"
    ".globl P5RestoreSignal\n"
    ".hidden P5RestoreSignal\n"
    "P5RestoreSignal:\n"
    "    mov x8, #139\n"  // rt_sigreturn
    "    svc #0\n");

namespace {

[[noreturn]] void Fail();  // linux_start.cpp: the start cannot go on

void SetUpStackGuard(std::uint64_t guard, std::uint64_t) {
    __stack_chk_guard = static_cast<std::uintptr_t>(guard);
}

}  // namespace
