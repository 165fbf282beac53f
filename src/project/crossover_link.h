#pragma once

#include "dsp/design/crossover_settings.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvel::project {

/// One of the two FIR crossovers of a driver.
enum class CrossoverSide : std::uint8_t { Lp, Hp };

/// The other side.
constexpr CrossoverSide opposite(CrossoverSide side) {
    return side == CrossoverSide::Lp ? CrossoverSide::Hp : CrossoverSide::Lp;
}

/// A member of a link.
struct CrossoverFilter {
    std::uint64_t driver = 0; ///< The driver's uid.
    CrossoverSide side = CrossoverSide::Lp;

    bool operator==(const CrossoverFilter&) const = default;
};

/// The values on which the members of a link last agreed.
struct CrossoverValues : dsp::CrossoverSettings {
    bool operator==(const CrossoverValues&) const = default;
};

/// What a link can share; the slope is the type and the order together.
enum class LinkSetting : std::uint8_t { Slope, Frequency, KaiserBeta, Taps, Causality };

/// Crossovers of different drivers that share settings, such as a woofer's low-pass and a tweeter's high-pass.
struct CrossoverLink {
    std::vector<CrossoverFilter> filters; ///< In the order they joined.
    bool slope = true;
    bool freq = true;
    bool kaiser_beta = true;
    bool causality = true;
    bool taps = true;
    CrossoverValues values;

    /// Whether the members share a setting.
    bool shares(LinkSetting setting) const;

    /// Sets the switch alone; share_crossover_link_setting() also brings the members in line.
    void set_shared(LinkSetting setting, bool shared);

    /// Whether a filter is a member.
    bool contains(CrossoverFilter filter) const;

    /// The number of members on one side.
    std::size_t count(CrossoverSide side) const;

    bool operator==(const CrossoverLink&) const = default;
};

/// Whether a link holds a low-pass and a high-pass, without which it links nothing.
bool crossover_link_has_both_sides(const CrossoverLink& link);

} // namespace korvel::project
