#pragma once

#include "project/project.h"

#include <cstddef>
#include <string_view>

/// Projects whose stored results are filled in by hand, so that a writer needs no engine.
namespace korvel::io::fixtures {

/// Unnamed drivers with these delays at the FusionAmp's rate.
project::Project amplifier_project(std::initializer_list<double> delays_ms);

/// Switches a driver's low-pass on, with these taps as its whole FIR.
void give_fir(project::Driver& driver, Samples taps);

/// Switches a driver's manual IIR filters on, and designs them.
void give_iir(project::Driver& driver, std::vector<dsp::IIRFilter> filters, double fs);

/// One filter of each of the ten types, in their order.
std::vector<dsp::IIRFilter> every_filter_type();

/// The gain, delay and polarity that a line of what is left to set by hand says, as a DSP would be set from it: no
/// gain, delay or inversion where the line names none.
struct SettingsRead {
    double gain_db = 0.0;
    std::size_t delay_samples = 0;
    double sign = 1.0;
};
SettingsRead read_settings_line(std::string_view line);

} // namespace korvel::io::fixtures
