// The floating-point unit's settings, as far as Windows' rules allow;
// the processor's own steps are in its arch.h.
#include "arch.h"  // the processor's: chosen by the build
#include "runtime/os/os.h"

namespace os {

void ResetFpu(std::uint16_t control) { arch::LoadFpuControl(control); }

}  // namespace os
