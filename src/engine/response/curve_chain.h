#pragma once

#include "dsp/signal/smoothing.h"
#include "dsp/signal/types.h"
#include "project/shared_curve.h"

#include <cstddef>

/// The one way from a frequency response to the curves of a plot: compensation, smoothing, trimming, then wrapping
/// or thinning. Magnitudes stay linear; group delays come out in seconds and phases in degrees.
namespace korvel::engine {

/// Where group delay and phase are cut off, because a crossover leaves too little signal for them to mean anything.
struct BandTrim {
    bool low = false;  ///< There is a high-pass.
    bool high = false; ///< There is a low-pass.
    double threshold_gd_db = 0.0;
    double threshold_ph_db = 0.0;

    bool applies() const { return low || high; }
};

/// How a response is prepared; the default only thins it and wraps its phase.
struct CurveChain {
    double smoothing_oct = 0.0;
    dsp::CrossoverCorners corners = {}; ///< The smoothing of the magnitude narrows near them.
    double gd_compensation_s = 0.0;     ///< The delay taken out of the group delay; a negative one is added.
    double phase_compensation_s = 0.0;  ///< The same for the phase.
    bool unwrap_phase = false;
    BandTrim trim = {};
};

/// The three curves of one response.
struct PlotCurves {
    project::SharedCurve magnitude;
    project::SharedCurve group_delay;
    project::SharedCurve phase;
};

/// The smoothing half-width that a project's `smooth_idx` selects; the widest entry past the table.
double smoothing_octaves(std::size_t smooth_idx);

/// A magnitude, smoothed and thinned.
dsp::Curve magnitude_for_plot(dsp::Curve magnitude, const CurveChain& chain);

/// The group delay of an unwrapped phase in radians, at every bin. Only trimming reads `trim_reference`, a magnitude.
dsp::Curve group_delay_at_bins(dsp::CurveView phase_rad, const CurveChain& chain, dsp::CurveView trim_reference = {});

/// group_delay_at_bins(), thinned.
dsp::Curve group_delay_for_plot(dsp::CurveView phase_rad, const CurveChain& chain, dsp::CurveView trim_reference = {});

/// An unwrapped phase in radians as it is drawn: unwrapped and thinned, or wrapped at every bin to keep its jumps
/// sharp.
dsp::Curve phase_for_plot(dsp::Curve phase_rad, const CurveChain& chain, dsp::CurveView trim_reference = {});

/// All three curves, trimmed against the thinned magnitude before smoothing; empty for an empty response.
PlotCurves plot_curves(dsp::ResponseView response, const CurveChain& chain);

/// plot_curves() of an impulse response; empty when it is.
PlotCurves plot_curves(dsp::SignalView ir, double fs, std::size_t fft_len, const CurveChain& chain);

} // namespace korvel::engine
