#include "app/filters/tap_limits.h"

#include <algorithm>

namespace korvel::app {
namespace {

constexpr std::size_t min_free_taps = 32;
constexpr std::size_t min_amplifier_taps = 16;
constexpr std::size_t min_own_taps = 16;

TapLimits limits_at(const project::Project& project, project::FirPosition position, std::size_t amplifier_taps) {
    const project::HypexFusionAmp* amplifier = project.amplifier();
    if (!amplifier)
        return {};
    return amplifier->fir_position == position ? TapLimits{amplifier_taps} : TapLimits{.unused_by_amplifier = true};
}

std::size_t within(const ValueRange& range, std::size_t count) {
    return saturate_cast<std::size_t>(range.clamp(static_cast<double>(count)));
}

} // namespace

ValueRange TapLimits::taps() const {
    static_assert(min_amplifier_taps == project::fusionamp_unused_taps, "a new amplifier project opens as it is");
    return total ? ValueRange{min_amplifier_taps, static_cast<double>(*total)}
                 : ValueRange{static_cast<double>(unused_by_amplifier ? min_amplifier_taps : min_free_taps),
                              project::max_taps};
}

ValueRange TapLimits::padding() const {
    return {0, static_cast<double>(total ? *total - min_amplifier_taps : project::max_taps)};
}

FirLength TapLimits::with_taps(FirLength length, std::size_t new_taps) const {
    length.taps = within(taps(), new_taps);
    if (total)
        length.padding = *total - length.taps;
    return length;
}

FirLength TapLimits::with_padding(FirLength length, std::size_t new_padding) const {
    length.padding = within(padding(), new_padding);
    if (total)
        length.taps = *total - length.padding;
    return length;
}

TapLimits driver_tap_limits(const project::Project& project) {
    return limits_at(project, project::FirPosition::Output, project::fusionamp_output_taps);
}

TapLimits global_tap_limits(const project::Project& project) {
    return limits_at(project, project::FirPosition::Input, project::fusionamp_input_taps);
}

ValueRange own_taps_range(std::size_t chain_taps) {
    return {static_cast<double>(std::min(min_own_taps, chain_taps)), static_cast<double>(chain_taps)};
}

} // namespace korvel::app
