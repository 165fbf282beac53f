#include "engine/response/band_edges.h"

#include "base/numeric.h"

#include <vector>

namespace korvel::engine {
namespace {

using project::CrossoverSide;

std::optional<dsp::CrossoverCorner> corner_of(const dsp::IIRFilter* pass, double slope_db_per_oct) {
    if (!pass)
        return std::nullopt;
    return dsp::CrossoverCorner{pass->freq, slope_db_per_oct};
}

std::optional<dsp::CrossoverCorner> driver_corner(const project::Driver& driver, CrossoverSide side, double slope) {
    if (driver.has_crossover(side))
        return dsp::CrossoverCorner{driver.crossover(side).freq, slope};
    const dsp::IIRFilter* pass = iir_crossover(driver, side);
    return corner_of(pass ? pass : target_crossover(driver, side), slope);
}

} // namespace

dsp::CrossoverCorners driver_crossover_corners(const project::Driver& driver) {
    const project::CrossoverSlopes slopes = crossover_slopes_db_per_octave(driver);
    return {driver_corner(driver, CrossoverSide::Lp, slopes.lowpass),
            driver_corner(driver, CrossoverSide::Hp, slopes.highpass)};
}

dsp::CrossoverCorners global_band_edges(std::span<const dsp::IIRFilter> global_filters) {
    return {corner_of(innermost_pass(global_filters, CrossoverSide::Lp), 0.0),
            corner_of(innermost_pass(global_filters, CrossoverSide::Hp), 0.0)};
}

dsp::CrossoverCorners system_band_edges(std::span<const project::Driver> drivers,
                                        std::span<const dsp::IIRFilter> global_filters) {
    std::vector<dsp::CrossoverCorner> low_passes;
    std::vector<dsp::CrossoverCorner> high_passes;
    const auto collect = [&](const dsp::CrossoverCorners& corners) {
        if (corners.low_pass)
            low_passes.push_back(*corners.low_pass);
        if (corners.high_pass)
            high_passes.push_back(*corners.high_pass);
    };
    collect(global_band_edges(global_filters));
    for (const project::Driver& driver : drivers) {
        if (driver.enabled)
            collect(driver_crossover_corners(driver));
    }

    constexpr auto freq = &dsp::CrossoverCorner::freq_hz;
    dsp::CrossoverCorners edges;
    if (const auto top = last_argmax(low_passes, freq)) {
        const auto rival = first_argmax(high_passes, freq);
        if (!rival || low_passes[*top].freq_hz > high_passes[*rival].freq_hz)
            edges.low_pass = low_passes[*top];
    }
    if (const auto bottom = first_argmin(high_passes, freq)) {
        const auto rival = first_argmin(low_passes, freq);
        if (!rival || low_passes[*rival].freq_hz > high_passes[*bottom].freq_hz)
            edges.high_pass = high_passes[*bottom];
    }
    return edges;
}

BandTrim trim_at_corners(const dsp::CrossoverCorners& corners, double threshold_gd_db, double threshold_ph_db) {
    return {corners.high_pass.has_value(), corners.low_pass.has_value(), threshold_gd_db, threshold_ph_db};
}

BandTrim trim_at_iir_passes(std::span<const dsp::IIRFilter> filters, double threshold_gd_db, double threshold_ph_db) {
    BandTrim trim{.threshold_gd_db = threshold_gd_db, .threshold_ph_db = threshold_ph_db};
    for (const dsp::IIRFilter& filter : filters) {
        if (filter.enabled && (is_pass(filter.filter_type) || is_asym_shelf(filter.filter_type))) {
            trim.low |= filter.pass_type == dsp::PassType::HighPass;
            trim.high |= filter.pass_type == dsp::PassType::LowPass;
        }
    }
    return trim;
}

} // namespace korvel::engine
