#pragma once

#include "dsp/signal/types.h"

#include <optional>

/// Treats a curve outside the band in which a reference magnitude curve stays near its peak.
namespace korvel::dsp {

/// Which band edges to look for, and how far below the reference's peak they lie.
struct BandEdgeSearch {
    double threshold_db = 0.0;
    bool low = true;
    bool high = true;
};

/// The points of the curve inside the band; none when the reference is empty or silent.
Curve find_band_edges(CurveView curve, CurveView reference, BandEdgeSearch search);

/// The curve held at its edge values beyond the band.
Curve hold_outside_band(Curve curve, CurveView reference, BandEdgeSearch search);

/// The curve continued beyond each edge by the line that fits the half octave inside it.
Curve extrapolate_outside_band(Curve curve, CurveView reference, BandEdgeSearch search);

/// The level in dB from 15 to 600 Hz less its one-octave trend, which shows room modes around 0 dB.
/// Nothing for an empty or non-finite impulse response, or a rate that leaves fewer than 16 points.
std::optional<Curve> lf_detail_curve(SignalView ir, double fs);

} // namespace korvel::dsp
