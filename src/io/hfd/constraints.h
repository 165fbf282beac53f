#pragma once

#include "base/result.h"
#include "io/hfd/settings.h"
#include "project/project.h"

/// What a FusionAmp can take of a project. With HFD 5.2 each output has its whole delay; with HFD 5.3 the part that
/// the exported drivers share is the preset's global delay, and the outputs have the rest.
namespace korvel::io {

inline constexpr double hfd52_max_delay_ms = 19.2;
inline constexpr std::int64_t hfd53_max_global_delay = 14000; ///< Samples.
inline constexpr std::int64_t hfd53_max_output_delay = 1000;  ///< Samples.

/// Delays in whole samples.
struct HfdDelays {
    std::vector<std::int64_t> drivers;
    std::int64_t global = 0; ///< The part that the exported drivers share; never negative, and 0 with HFD 5.2.
};

/// A value beside the amplifier's limit.
struct HfdFigure {
    double value = 0.0;
    bool exceeded = false;
    std::string driver = {}; ///< The name of the driver that it belongs to, if any.
};

/// The figures that the window, the assistant's summary and the validation all go by.
struct HfdConstraints {
    HfdFigure sample_rate;
    HfdFigure global_delay_ms;
    double max_global_delay_ms = 0.0;
    double max_output_delay_ms = 0.0;        ///< With HFD 5.3.
    std::vector<HfdFigure> output_delays_ms; ///< Of every driver with HFD 5.2, of the exported ones with HFD 5.3.
    HfdFigure global_taps;
    std::vector<HfdFigure> driver_taps;
};

/// A biquad slot's section, with the filter that it is part of.
struct HfdSection {
    dsp::IIRFilter filter;
    dsp::SecondOrderSection coefficients;
};

/// The sections of a driver's active IIR filters, one for each slot that they take.
std::vector<HfdSection> hfd_sections(const project::Driver& driver, double fs);

/// Whether a driver has a FIR crossover switched on, or a correction with a stage switched on, with its taps or before
/// they are designed; what acts on the signal is project::Driver::has_active_fir().
bool uses_fir_stages(const project::Driver& driver);

/// Every driver's delay, and the global one.
HfdDelays split_hfd_delays(const HfdSettings& settings, const project::Project& project);

/// The project's figures under these settings.
HfdConstraints hfd_constraints(const HfdSettings& settings, const project::Project& project);

/// The first delay that is too long.
Status check_hfd_delays(const HfdSettings& settings, const project::Project& project);

/// The first thing that the amplifier cannot take, the length of the global FIR apart.
Status validate_hfd_export(const HfdSettings& settings, const project::Project& project, dsp::SignalView global_fir);

} // namespace korvel::io
