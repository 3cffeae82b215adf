// The floating-point unit's settings: rounding to nearest everywhere,
// pending flags cleared, trapping as far as the processor allows (x87 and
// SSE trap as the control word says; ARM cores mostly ignore the
// trap-enable bits, and RISC-V has none). The processor's own steps are in
// its arch.h.
#include "arch.h"  // the processor's: chosen by the build
#include "runtime/os/os.h"

namespace os {

void ResetFpu(std::uint16_t control) { arch::LoadFpuControl(control); }

}  // namespace os
