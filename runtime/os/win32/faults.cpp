// The fault of each Windows exception code, by the system's codes.
#include "runtime/os/win32/faults.h"

namespace os {

FaultKind FaultKindOfException(std::uint32_t exceptionCode) {
    switch (exceptionCode) {
    case 0xC0000005: return FaultKind::AccessViolation;
    case 0xC000008C: return FaultKind::ArrayBounds;
    case 0xC000008D: return FaultKind::FloatDenormal;
    case 0xC000008E: return FaultKind::FloatDivideByZero;
    case 0xC000008F: return FaultKind::FloatInexact;
    case 0xC0000090: return FaultKind::FloatInvalid;
    case 0xC0000091: return FaultKind::FloatOverflow;
    case 0xC0000092: return FaultKind::FloatStackCheck;
    case 0xC0000093: return FaultKind::FloatUnderflow;
    case 0xC0000094: return FaultKind::IntDivideByZero;
    case 0xC0000095: return FaultKind::IntOverflow;
    case 0xC0000096: return FaultKind::PrivilegedInstruction;
    case 0xC00000FD: return FaultKind::StackOverflow;
    default: return FaultKind::Other;
    }
}

}  // namespace os
