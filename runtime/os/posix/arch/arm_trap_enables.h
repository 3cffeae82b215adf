// The x87 control word's exception masks (bit clear: the exception traps)
// as trap-enable bits of an ARM floating-point control register, shared by
// arm64 and 32-bit ARM: invalid, division by zero, overflow, underflow,
// inexact, denormal.
#pragma once

#include <cstdint>

namespace os::arch {

inline std::uint32_t ArmTrapEnables(std::uint16_t control) {
    constexpr struct {
        std::uint16_t mask;
        std::uint32_t enable;
    } kBits[] = {
        {1u << 0, 1u << 8},  {1u << 2, 1u << 9},  {1u << 3, 1u << 10},
        {1u << 4, 1u << 11}, {1u << 5, 1u << 12}, {1u << 1, 1u << 15},
    };
    std::uint32_t enables = 0;
    for (const auto& bit : kBits) {
        if ((control & bit.mask) == 0) enables |= bit.enable;
    }
    return enables;
}

}  // namespace os::arch
