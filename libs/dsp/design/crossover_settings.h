#pragma once

#include <cstddef>
#include <cstdint>

namespace korvel::dsp {

/// The characteristic of a FIR crossover; files store the number, and may hold one that has no name here.
enum class CrossoverType : std::uint64_t { Brickwall = 0, LinkwitzRiley = 1, Butterworth = 2, Bessel = 3 };

/// What the low-pass and the high-pass FIR of a driver have in common: all of their settings.
struct CrossoverSettings {
    CrossoverType type_index = CrossoverType::Brickwall;
    double freq = 2500.0;    ///< Hz.
    std::uint32_t order = 4; ///< A Brickwall has none.
    double kaiser_beta = 8.0;
    double causality = 0.0; ///< From 0 (linear phase) to 1 (minimum phase).
    std::size_t n_taps = 0; ///< See own_tap_count().

    bool operator==(const CrossoverSettings&) const = default;
};

/// The FIR low-pass of a driver.
struct LP : CrossoverSettings {
    bool operator==(const LP&) const = default;
};

/// The FIR high-pass of a driver.
struct HP : CrossoverSettings {
    bool operator==(const HP&) const = default;
};

/// The length of one part of a FIR chain: its own setting, unless that is 0 or exceeds the chain's length.
constexpr std::size_t own_tap_count(std::size_t own_taps, std::size_t chain_taps) {
    return own_taps != 0 && own_taps < chain_taps ? own_taps : chain_taps;
}

} // namespace korvel::dsp
