// The end of a fault, the same on every platform: the fault's run-time
// error number, and the steps between the backend's handler and Shutdown.
#include "runtime/terminate/terminate.h"

// By kind, in the order FaultKind lists them; each number less 200, so the
// table is a byte a kind.
std::uint32_t MapFault(os::FaultKind kind) {
    static constexpr std::uint8_t kAbove200[] = {
        ErrorAccessViolation - 200,  // AccessViolation
        ErrorStackOverflow - 200,    // StackOverflow
        ErrorArrayBounds - 200,      // ArrayBounds
        ErrorDivisionByZero - 200,   // IntDivideByZero
        ErrorIntOverflow - 200,      // IntOverflow
        ErrorDivisionByZero - 200,   // FloatDivideByZero
        ErrorFloatUnderflow - 200,   // FloatDenormal
        ErrorFloatInvalid - 200,     // FloatInexact
        ErrorFloatInvalid - 200,     // FloatInvalid
        ErrorFloatOverflow - 200,    // FloatOverflow
        ErrorFloatInvalid - 200,     // FloatStackCheck
        ErrorFloatUnderflow - 200,   // FloatUnderflow
        ErrorPrivilegedInstruction - 200,
    };
    static_assert(sizeof kAbove200 == static_cast<std::size_t>(os::FaultKind::Other));
    auto index = static_cast<std::size_t>(kind);
    return index < sizeof kAbove200 ? 200u + kAbove200[index] : ErrorOtherException;
}

// Every backend's handler ends here, on whatever stack it runs on (posix:
// the alternate signal stack), so only async-signal-safe work is done
// before Shutdown. A fault during clean-up or shutdown comes here again:
// on posix the handler is entered anew (SA_NODEFER), on Windows the
// system dispatches the new exception to the same handler. One that keeps
// recurring must not run the stack out.
void HandleFault(os::FaultKind kind, std::uintptr_t site) {
    static constinit int depth = 0;
    if (++depth > 4) os::ExitProcess(ErrorOtherException);
    ResetFloatingPoint();
    os::UnwindFrames();
    RunTimeErrorAt(MapFault(kind), site);
}
