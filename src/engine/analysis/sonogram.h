#pragma once

#include "dsp/signal/types.h"
#include "engine/analysis/level_colour.h"
#include "project/view_settings.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

/// Directivity sonograms: the level of a loudspeaker's off-axis responses against angle and frequency, on a fixed
/// grid of angles and log-spaced frequencies, with its -6 dB contours.
namespace korvel::engine {

/// The response measured at one angle of an orbit, as linear magnitudes in ascending frequency.
struct SonogramCurve {
    std::int32_t angle_deg = 0;
    std::vector<dsp::CurvePoint> points;
};

/// How a sonogram is computed and coloured.
struct SonogramParams {
    std::size_t rows = 181;
    project::SonogramNormalization normalization = project::SonogramNormalization::GlobalMax;
    bool highlight_clipping = true; ///< Levels above the colour range show off-white.
    double floor_db = -30.0;        ///< No level is shown below it; NaN for none.
    double display_min_db = -30.0;
    double display_max_db = 0.0;
    double freq_min_hz = 10.0;
    double freq_max_hz = 24000.0;
    double angle_limit_deg = 180.0;
};

/// A point of a contour line: log10 of the frequency in Hz, and the angle in degrees.
struct ContourPoint {
    double log_freq = 0.0;
    double angle_deg = 0.0;

    bool operator==(const ContourPoint&) const = default;
};

/// The sonogram of one orbit, and what its read-out needs.
struct SonogramImage {
    std::vector<Rgba> pixels; ///< `width` × `height`, the highest angle at the top, frequency rising to the right.
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::vector<ContourPoint>> contours; ///< At -6 dB, each of at least two points.
    double angle_min = 0.0;                          ///< Of the bottom row.
    double angle_max = 0.0;                          ///< Of the top row.
    double log_freq_min = 0.0;
    double log_freq_max = 0.0;
    double global_max = 0.0; ///< The largest magnitude up to 20 kHz.
    project::SonogramNormalization normalization = project::SonogramNormalization::GlobalMax;
    std::optional<double> zero_deg_reference;                 ///< The largest magnitude at 0° up to 20 kHz.
    std::optional<std::vector<double>> on_axis_reference;     ///< At each grid frequency, the magnitude at 0°.
    std::optional<std::vector<double>> avg_on_axis_reference; ///< At each grid frequency, the mean of about ±10°.
};

inline constexpr std::size_t sonogram_columns = 800;

/// The magnitude of a curve at a frequency: linear between its points, its end values beyond them, 0 when empty.
double curve_value_at_frequency(std::span<const dsp::CurvePoint> points, double freq_hz);

/// The magnitude at an angle between the two nearest measured angles of curves sorted by angle; beyond them, the
/// nearest curve's within half a degree, else 0.
double value_at_angle_and_frequency(std::span<const SonogramCurve> curves, double angle_deg, double freq_hz);

/// The row of `rows` from `lower` to `upper` whose angle lies nearest `target`, in whole degrees; of equals the lowest.
std::size_t nearest_row_index(double lower, double upper, std::size_t rows, double target);

/// The sonogram of one orbit's curves, sorted by angle; nothing without two angles apart or without any level.
std::optional<SonogramImage> render_sonogram_image(std::span<const SonogramCurve> curves, const SonogramParams& params);

/// The level in dB under the pointer, from the measured curves, relative to the sonogram's reference and never
/// below the floor.
double sonogram_level_at(const SonogramImage& image, std::span<const SonogramCurve> curves, double floor_db,
                         double log_freq, double angle_deg);

} // namespace korvel::engine
