// The fault of each Windows exception code, by the system's codes.
#include "runtime/os/win32/faults.h"

namespace os {

FaultKind FaultKindOfException(std::uint32_t exceptionCode) {
    // The arithmetic and privilege faults' codes run on from 0xC000008C: a
    // table, the smallest code for the 32-bit program's 16 KiB.
    constexpr std::uint32_t kFirstInRun = 0xC000008C;
    static constexpr FaultKind kRun[] = {
        FaultKind::ArrayBounds,     FaultKind::FloatDenormal,         FaultKind::FloatDivideByZero,
        FaultKind::FloatInexact,    FaultKind::FloatInvalid,          FaultKind::FloatOverflow,
        FaultKind::FloatStackCheck, FaultKind::FloatUnderflow,        FaultKind::IntDivideByZero,
        FaultKind::IntOverflow,     FaultKind::PrivilegedInstruction,
    };
    if (exceptionCode - kFirstInRun < sizeof kRun) return kRun[exceptionCode - kFirstInRun];
    if (exceptionCode == 0xC0000005) return FaultKind::AccessViolation;
    if (exceptionCode == 0xC00000FD) return FaultKind::StackOverflow;
    return FaultKind::Other;
}

}  // namespace os
