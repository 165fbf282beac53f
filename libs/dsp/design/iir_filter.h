#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvel::dsp {

/// The kind of an IIR filter; files store the number, and may hold one that has no name here.
enum class FilterType : std::uint64_t {
    Butterworth = 0,
    LinkwitzRiley = 1,
    Bessel = 2,
    Peq = 3,
    LowShelf = 4,
    HighShelf = 5,
    Allpass2 = 6,
    Allpass1 = 7,
    AsymLowShelf = 8,
    AsymHighShelf = 9,
};

/// Which side a pass filter lets through; files store the number, and may hold one that has no name here.
enum class PassType : std::uint64_t {
    LowPass = 0,
    HighPass = 1,
    Peak = 4, ///< Not a pass. A PEQ is only designed with this value.
};

/// The settings of one IIR filter.
struct IIRFilter {
    FilterType filter_type = FilterType::Peq;
    double freq = 1000.0;    ///< Hz; the zeros of an asymmetric shelf.
    std::uint32_t order = 2; ///< Passes only.
    PassType pass_type = PassType::Peak;
    bool enabled = true;
    double gain_db = 0.0; ///< PEQ and plain shelves only.
    double q = 0.707;
    bool locked = false;                  ///< Stays in place when the Auto EQ runs again.
    bool include_in_optimization = false; ///< The Auto EQ works on the response through this filter.
    double freq2 = 80.0;                  ///< Hz; the poles of an asymmetric shelf.
    double q2 = 0.707;                    ///< The Q of those poles.
    bool modal = false;                   ///< Made for a room mode.

    bool operator==(const IIRFilter&) const = default;
};

/// A cascade of filters with the switch that its owner tests.
struct IIRFilters {
    std::vector<IIRFilter> filters;
    bool enabled = false;

    bool operator==(const IIRFilters&) const = default;
};

/// True for Butterworth, Linkwitz-Riley and Bessel.
constexpr bool is_pass(FilterType type) {
    return type == FilterType::Butterworth || type == FilterType::LinkwitzRiley || type == FilterType::Bessel;
}

/// True for the first- and second-order all-passes.
constexpr bool is_allpass(FilterType type) {
    return type == FilterType::Allpass1 || type == FilterType::Allpass2;
}

/// True for the two Linkwitz transforms.
constexpr bool is_asym_shelf(FilterType type) {
    return type == FilterType::AsymLowShelf || type == FilterType::AsymHighShelf;
}

/// True for an enabled filter of a known type other than an all-pass.
constexpr bool iir_filter_shapes_magnitude(const IIRFilter& filter) {
    return filter.enabled && filter.filter_type <= FilterType::AsymHighShelf && !is_allpass(filter.filter_type);
}

/// How many sections a filter takes from a budget, enabled or not; a Linkwitz-Riley counts one per order.
constexpr std::size_t iir_filter_section_count(const IIRFilter& filter) {
    if (filter.filter_type == FilterType::LinkwitzRiley) {
        return filter.order;
    }
    if (is_pass(filter.filter_type)) {
        return (std::size_t{filter.order} + 1) / 2;
    }
    return filter.filter_type <= FilterType::AsymHighShelf ? 1 : 0;
}

} // namespace korvel::dsp
