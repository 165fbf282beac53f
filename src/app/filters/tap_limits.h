#pragma once

#include "app/filters/value_range.h"
#include "project/project.h"

#include <cstddef>
#include <optional>

/// How long a FIR, its export padding and its parts may be.
namespace korvel::app {

/// The length of a FIR, and the zeros appended to it in exported files.
struct FirLength {
    std::size_t taps = 0;
    std::size_t padding = 0;

    bool operator==(const FirLength&) const = default;
};

/// What a FirLength may be.
struct TapLimits {
    std::optional<std::size_t> total; ///< An amplifier runs this FIR, and taps and padding must add up to its length.
    /// An amplifier runs the other FIR: this one has a project's fewest taps, as an amplifier's new project sets it.
    bool unused_by_amplifier = false;

    ValueRange taps() const;
    ValueRange padding() const;

    /// The length after the taps were set, within the limits; under a total, the padding takes up the rest.
    FirLength with_taps(FirLength length, std::size_t new_taps) const;

    /// The length after the padding was set, within the limits; under a total, the taps take up the rest.
    FirLength with_padding(FirLength length, std::size_t new_padding) const;
};

/// The limits of the drivers' FIRs, shared or not.
TapLimits driver_tap_limits(const project::Project& project);

/// The limits of the global correction's FIR.
TapLimits global_tap_limits(const project::Project& project);

/// The lengths that a crossover or a correction stage may have within a FIR of `chain_taps`.
ValueRange own_taps_range(std::size_t chain_taps);

/// What such a part stores for a length: 0 from the FIR's own length on, so that it follows when that changes.
constexpr std::size_t stored_own_taps(std::size_t taps, std::size_t chain_taps) {
    return taps < chain_taps ? taps : 0;
}

} // namespace korvel::app
