// What the start of a program without a C library differs in on 64-bit x86:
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
    "    xorl %ebp, %ebp\n"
    "    movq %rsp, %rdi\n"  // argc, argv..., 0, envp..., 0, auxv
    "    andq $-16, %rsp\n"
    "    call P5Start\n"
    "    hlt\n");
constexpr std::uint32_t kRelativeRelocation = R_X86_64_RELATIVE;
constexpr bool kGuardInRelocatedData = false;

// Where a handler returns to: back into the kernel to resume the thread.
__asm__(
    ".text\n"
    ".globl P5RestoreSignal\n"
    ".hidden P5RestoreSignal\n"
    "P5RestoreSignal:\n"
    "    movq $15, %rax\n"  // rt_sigreturn
    "    syscall\n");

namespace {

[[noreturn]] void Fail();  // linux_start.cpp: the start cannot go on

// No thread-local storage: no thread can exist without a C library, and
// the build refuses a program that has any. The thread pointer only
// locates the stack guard, at %fs:0x28 in a control block that starts
// with its own address.
alignas(64) constinit std::uintptr_t threadControl[8] = {};

// AT_HWCAP2 bit: the kernel lets user code set the FS base itself.
constexpr std::uint64_t kHwcap2FsGsBase = 1u << 1;

void SetUpStackGuard(std::uint64_t guard, std::uint64_t hwcap2) {
    constexpr long kArchSetFs = 0x1002;
    auto tp = reinterpret_cast<std::uintptr_t>(threadControl);
    threadControl[0] = tp;
    threadControl[5] = static_cast<std::uintptr_t>(guard);
    if (hwcap2 & kHwcap2FsGsBase) {
        __asm__ volatile("wrfsbase %0" : : "r"(tp) : "memory");  // no system call
    } else if (p5sys::Call(p5sys::kArchPrctl, kArchSetFs, static_cast<long>(tp)) != 0) {
        Fail();
    }
}

}  // namespace
