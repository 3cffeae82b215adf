// The end of a fault, the same on every platform: the fault's run-time
// error number, and the steps between the backend's handler and Shutdown.
#include "runtime/terminate/terminate.h"

std::uint32_t MapFault(os::FaultKind kind) {
    using os::FaultKind;
    switch (kind) {
    case FaultKind::AccessViolation: return ErrorAccessViolation;
    case FaultKind::StackOverflow: return ErrorStackOverflow;
    case FaultKind::ArrayBounds: return ErrorArrayBounds;
    case FaultKind::IntDivideByZero: return ErrorDivisionByZero;
    case FaultKind::IntOverflow: return ErrorIntOverflow;
    case FaultKind::FloatDivideByZero: return ErrorDivisionByZero;
    case FaultKind::FloatDenormal: return ErrorFloatUnderflow;
    case FaultKind::FloatInexact: return ErrorFloatInvalid;
    case FaultKind::FloatInvalid: return ErrorFloatInvalid;
    case FaultKind::FloatOverflow: return ErrorFloatOverflow;
    case FaultKind::FloatStackCheck: return ErrorFloatInvalid;
    case FaultKind::FloatUnderflow: return ErrorFloatUnderflow;
    case FaultKind::PrivilegedInstruction: return ErrorPrivilegedInstruction;
    case FaultKind::Other: break;
    }
    return ErrorOtherException;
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
