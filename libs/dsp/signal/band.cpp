#include "dsp/signal/band.h"

#include "base/numeric.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/smoothing.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"

namespace korvel::dsp {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

/// A range of frequencies with its ends; an edge that was not found lies at infinity.
struct Band {
    double low_hz = -infinity;
    double high_hz = infinity;
};

double largest_value(CurveView curve) {
    double largest = -infinity;
    for (const CurvePoint& point : curve)
        largest = std::max(largest, point.value);
    return largest;
}

Band band_of(CurveView reference, BandEdgeSearch search) {
    const double level = largest_value(reference) * db_to_amplitude(search.threshold_db);
    const auto reaches = [&](const CurvePoint& point) { return point.value >= level; };
    Band band;
    const auto first = std::ranges::find_if(reference, reaches);
    if (first == reference.end())
        return band;
    if (search.low)
        band.low_hz = first->freq_hz;
    if (search.high)
        band.high_hz = std::find_if(reference.rbegin(), reference.rend(), reaches)->freq_hz;
    return band;
}

Curve points_within(CurveView curve, Band band) {
    Curve inside;
    std::ranges::copy_if(curve, std::back_inserter(inside), [&](const CurvePoint& point) {
        return point.freq_hz >= band.low_hz && point.freq_hz <= band.high_hz;
    });
    return inside;
}

/// Replaces the values beyond each edge by a line of the given slope through the outermost point inside it.
Curve continue_outside(Curve curve, Band band, double low_slope, double high_slope) {
    if (curve.empty())
        return curve;
    const auto first = std::ranges::find_if(curve, [&](const CurvePoint& p) { return p.freq_hz >= band.low_hz; });
    const auto last =
        std::find_if(curve.rbegin(), curve.rend(), [&](const CurvePoint& p) { return p.freq_hz <= band.high_hz; });
    const CurvePoint low = first != curve.end() ? *first : curve.front();
    const CurvePoint high = last != curve.rend() ? *last : curve.back();
    for (CurvePoint& point : curve) {
        if (point.freq_hz < band.low_hz)
            point.value = low.value + low_slope * (point.freq_hz - low.freq_hz);
        else if (point.freq_hz > band.high_hz)
            point.value = high.value + high_slope * (point.freq_hz - high.freq_hz);
    }
    return curve;
}

} // namespace

Curve find_band_edges(CurveView curve, CurveView reference, BandEdgeSearch search) {
    Curve magnitudes(reference.begin(), reference.end());
    for (CurvePoint& point : magnitudes)
        point.value = std::abs(point.value);
    if (largest_value(magnitudes) <= 1e-12)
        return {};
    return points_within(curve, band_of(magnitudes, search));
}

Curve hold_outside_band(Curve curve, CurveView reference, BandEdgeSearch search) {
    return continue_outside(std::move(curve), band_of(reference, search), 0.0, 0.0);
}

Curve extrapolate_outside_band(Curve curve, CurveView reference, BandEdgeSearch search) {
    constexpr double half_octave = std::numbers::sqrt2;
    const Band band = band_of(reference, search);
    const double low_slope = least_squares_slope(points_within(curve, {band.low_hz, band.low_hz * half_octave}));
    const double high_slope = least_squares_slope(points_within(curve, {band.high_hz / half_octave, band.high_hz}));
    return continue_outside(std::move(curve), band, low_slope, high_slope);
}

std::optional<Curve> lf_detail_curve(SignalView ir, double fs) {
    if (ir.empty() || !(fs > 0.0) || !all_finite(ir))
        return std::nullopt;
    Curve level_db = points_within(magnitude_spectrum(ir, fs, 32768), {15.0, 600.0});
    if (level_db.size() < 16)
        return std::nullopt;
    for (CurvePoint& point : level_db)
        point.value = amplitude_to_db(point.value, 1e-12);

    const Curve trend = smooth_fractional_octave(level_db, 1.0);
    Curve detail = smooth_fractional_octave(std::move(level_db), 1.0 / 12.0);
    for (std::size_t i = 0; i < detail.size(); ++i)
        detail[i].value -= trend[i].value;
    return detail;
}

} // namespace korvel::dsp
