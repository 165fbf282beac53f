#pragma once

#include "dsp/signal/fir.h"

#include <functional>

/// Removes a sound card's own response from captures by Kirkeby's regularised inverse of a loopback measurement.
namespace korvel::dsp {

/// The band to invert, the transitions to unity gain around it, and the regularisation in dB of the in-band power.
struct KirkebyParams {
    double f_low_stop = 0.0;
    double f_low_pass = 0.0;
    double f_high_pass = 0.0;
    double f_high_stop = 0.0;
    double in_band_db = -40.0;
    double out_band_db = 20.0;
};

/// An inverse filter of 2 * `delay` + 1 taps.
using KirkebyFilter = CentredFir;

/// The filter that flattens a loopback response in the band, keeping its mid-band level and its latency.
/// The loopback must have been measured at the rate of the captures to correct.
Result<KirkebyFilter> kirkeby_inverse(SignalView loopback_ir, const KirkebyParams& params, double measured_fs,
                                      double target_fs);

/// The size / 2 + 1 bins of the filter with its centre tap moved to time zero.
std::vector<Complex> kirkeby_filter_spectrum(const KirkebyFilter& filter, std::size_t size);

/// Corrects captures in parallel; each keeps its length and its timing.
/// `on_each` is called once per finished capture, possibly from several threads at once.
std::vector<Signal> correct_captures_with_kirkeby(std::span<const SignalView> captures, const KirkebyFilter& filter,
                                                  const std::function<void()>& on_each = {});

} // namespace korvel::dsp
