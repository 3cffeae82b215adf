// The fault of each Windows exception code. No system header: the table
// is tested on any machine.
#pragma once

#include <cstdint>

#include "runtime/os/entry.h"

namespace os {

FaultKind FaultKindOfException(std::uint32_t exceptionCode);

}  // namespace os
