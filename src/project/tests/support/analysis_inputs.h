#pragma once

#include "project/driver.h"

#include <cstddef>
#include <functional>
#include <vector>

/// The inputs of a measurement's distortion analysis, to be changed one at a time.
namespace korvel::project::fixtures {

/// What a change outdates of an analysis that was current: the harmonic spectra separated from the capture (and so
/// the ratios divided from them), only those ratios, or nothing.
enum class Outdates { Nothing, Ratios, Spectra };

/// One input of the analysis of a driver's first measurement, changed alone. `spectrum_points` is what the analysis
/// is asked for.
struct AnalysisInput {
    const char* name;
    Outdates outdates;
    std::function<void(Driver&, std::size_t& spectrum_points)> change;
};

/// The spectrum points that the analyses of these tests are made over, and the other points that a change asks for.
inline constexpr std::size_t analysed_points = 16384;
inline constexpr std::size_t other_points = 32768;

/// Each input that the analysis reads, changed alone, after a change of none and of what it does not read.
inline std::vector<AnalysisInput> analysis_inputs() {
    return {
        {"nothing", Outdates::Nothing, [](Driver&, std::size_t&) {}},
        {"a manual gate that is not in use moved", Outdates::Nothing,
         [](Driver& driver, std::size_t&) { driver.harmonic_window.start_ms -= 1.0; }},
        {"the driver's gain", Outdates::Nothing, [](Driver& driver, std::size_t&) { driver.gain -= 3.0; }},
        {"the manual gate switched on", Outdates::Spectra,
         [](Driver& driver, std::size_t&) { driver.harmonic_window.manual = true; }},
        {"another rate", Outdates::Spectra, [](Driver& driver, std::size_t&) { driver.init_fs = 44100; }},
        {"other spectrum points", Outdates::Spectra,
         [](Driver&, std::size_t& spectrum_points) { spectrum_points = other_points; }},
        {"the spectra dropped", Outdates::Spectra,
         [](Driver& driver, std::size_t&) { driver.measurements[0].harmonic_spectra.clear(); }},
        {"the ratios dropped", Outdates::Ratios,
         [](Driver& driver, std::size_t&) { driver.measurements[0].thd_raw = {}; }},
        {"the driver changed since", Outdates::Ratios, [](Driver& driver, std::size_t&) { driver.mark_changed(); }},
    };
}

} // namespace korvel::project::fixtures
