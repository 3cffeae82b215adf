// The way into a run-time error from any floor: the entries a check
// raises through, the error numbers of the conditions that raise them, and
// the macro that takes an error's site. Declared down here, so that a
// check needs nothing of what ends the run; the code behind the entries is
// termination's (runtime/terminate/).
#pragma once

#include <cstdint>

// The code address to which the current function returns: an error site.
// A macro, so it is taken in the frame that uses it. 32-bit ARM keeps the
// Thumb state in bit 0 of a return address; the code address is without it.
#if defined(__arm__)
#define P5_RETURN_ADDRESS() \
    (reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) & ~std::uintptr_t{1})
#else
#define P5_RETURN_ADDRESS() reinterpret_cast<std::uintptr_t>(__builtin_return_address(0))
#endif

// The run-time error numbers of faults and of the heap, by the condition
// that raises them. A failed checked I/O operation's number is its
// IoStatus instead.
enum RunTimeErrorNumber : std::uint32_t {
    ErrorDivisionByZero = 200,  // integer or floating-point
    ErrorArrayBounds = 201,     // array bounds exceeded fault
    ErrorStackOverflow = 202,
    ErrorOutOfMemory = 203,     // a dynamic string's memory request
    ErrorInvalidRelease = 204,  // the heap refused to release a block
    ErrorFloatOverflow = 205,
    ErrorFloatUnderflow = 206,  // or denormal operand
    ErrorFloatInvalid = 207,    // or stack check, or inexact result
    ErrorIntOverflow = 215,     // integer overflow fault
    ErrorAccessViolation = 216,
    ErrorOtherException = 217,  // any other exception
    ErrorPrivilegedInstruction = 218,
};

enum RaiseReasonCode : std::uint32_t {
    ReasonIoStatus = 0,        // error number: IoStatus, whole
    ReasonOutOfMemory = 1,     // ErrorOutOfMemory
    ReasonInvalidRelease = 2,  // ErrorInvalidRelease
};

// The run-time error `number` at `site`: ends the run through Shutdown,
// which reports it. The last-resort fault handler's way out, with the
// faulting instruction as the site.
[[noreturn]] void RunTimeErrorAt(std::uint32_t number, std::uintptr_t site);

// The same by reason code, with the site given by a routine that checks
// on behalf of its caller (CheckIo, the checked memory calls).
[[noreturn]] void RaiseReasonAt(std::uint32_t reason, std::uintptr_t site);
