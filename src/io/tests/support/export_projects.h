#pragma once

#include "project/project.h"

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

} // namespace korvel::io::fixtures
