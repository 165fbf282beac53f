#pragma once

#include "base/samples.h"
#include "dsp/design/calculation_order.h"
#include "dsp/design/iir_filter.h"
#include "dsp/signal/biquad.h"
#include "dsp/signal/types.h"

#include <cstddef>
#include <span>
#include <vector>

namespace korvel::engine {

/// IIR sections followed by a FIR; either may be empty.
struct FilterChain {
    dsp::Cascade iir_sections = {};
    Samples fir_taps = {};

    bool empty() const { return iir_sections.empty() && fir_taps.empty(); }
    bool operator==(const FilterChain&) const = default;
};

/// The global filters in force, as a worker takes them along.
using GlobalFilterCopy = FilterChain;

/// The signal through the sections at its own length, then convolved in full with the FIR.
dsp::Signal apply_filter_chain(dsp::SignalView signal, const FilterChain& chain);

/// The squared magnitude of a chain at each frequency; the FIR is read at the nearest bin.
std::vector<double> biquad_cascade_power(const FilterChain& chain, std::span<const double> freqs_hz, double fs);

/// The sections of a filter set; none while it is switched off.
dsp::Cascade enabled_set_sections(bool enabled, std::span<const dsp::IIRFilter> filters, double fs);

/// How many samples the slowest of the enabled filters needs to ring out: between 20 ms and 10 s.
std::size_t iir_ring_padding(std::span<const dsp::IIRFilter> filters, double fs);

/// The impulse response of a FIR followed by the sections of `filters`, with room for them to ring out.
Samples fir_then_sections_ir(const Samples& fir, dsp::CascadeView sections, std::span<const dsp::IIRFilter> filters,
                             double fs);

/// The first `duration_s` of the impulse response of a cascade; at least one sample.
dsp::Signal cascade_impulse_response(dsp::CascadeView sections, double duration_s, double fs);

/// The response of a cascade at `n_points` frequencies from 0 Hz to fs / 2, with its phase unwrapped.
dsp::ResponseCurve cascade_frequency_response(dsp::CascadeView sections, std::size_t n_points, double fs);

/// The corrections that the order puts before the IIR stage, as one impulse; pass an empty one for a stage that is off.
Samples pre_iir_correction_impulse(dsp::CalculationOrder order, const Samples& magnitude, const Samples& phase);

} // namespace korvel::engine
