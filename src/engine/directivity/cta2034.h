#pragma once

#include "dsp/signal/types.h"
#include "engine/directivity/angles.h"
#include "project/shared_curve.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

/// The directivity curves of ANSI/CTA-2034-A, as power averages of linear magnitudes over fixed sets of directions.
namespace korvel::engine {

/// The magnitude of a source in one direction.
struct AngleCurve {
    AnglePair angles;
    project::SharedCurve magnitude_curve;
};

/// A source known by its magnitudes, all on one frequency grid. Of two curves for one direction the first counts.
using SourceCurves = std::span<const AngleCurve>;

/// The shares of power in an in-room response.
struct InRoomWeights {
    double listening_window = 0.0;
    double early_reflections = 0.0;
    double sound_power = 0.0;

    bool operator==(const InRoomWeights&) const = default;
};

inline constexpr InRoomWeights pir_weights{0.12, 0.44, 0.44};
inline constexpr InRoomWeights pir_revised_weights{0.1, 0.0, 0.9};
inline constexpr InRoomWeights early_pir_revised_weights{0.4, 0.4, 0.2};

/// Whether the weights go with the revised sound power.
constexpr bool is_revised(const InRoomWeights& weights) {
    return weights == pir_revised_weights || weights == early_pir_revised_weights;
}

/// Floor, ceiling, front wall, side walls and rear wall; each is absent when none of its angles was measured.
using EarlyReflectionBounces = std::array<std::optional<dsp::Curve>, 5>;

/// The average of every direction in the listening window.
std::optional<dsp::Curve> listening_window(SourceCurves source);

/// The average over the sphere, from the horizontal and vertical orbits; empty when neither was measured.
dsp::Curve sound_power(SourceCurves source);

/// The average of each first reflection's directions.
EarlyReflectionBounces early_reflection_bounces(SourceCurves source);

/// The average of the bounces, of which it takes three.
std::optional<dsp::Curve> early_reflections(const EarlyReflectionBounces& bounces);
std::optional<dsp::Curve> early_reflections(SourceCurves source);

/// The level of the listening window over another curve in dB, kept within 0 to 25 dB, where both are positive.
dsp::Curve directivity_index(dsp::CurveView window, dsp::CurveView reference);

/// The listening window over the sound power, in dB; possibly empty.
dsp::Curve directivity_index(SourceCurves source);

/// The listening window over the early reflections, in dB.
std::optional<dsp::Curve> early_reflections_di(SourceCurves source);

/// The power sum of three curves at the frequencies of the first; nothing when one that it needs is empty.
std::optional<dsp::Curve> weighted_in_room_response(const InRoomWeights& weights, dsp::CurveView window,
                                                    dsp::CurveView reflections, dsp::CurveView power);

/// The in-room response of a source, from its own sound power unless another is given.
std::optional<dsp::Curve> weighted_in_room_response(SourceCurves source, const InRoomWeights& weights,
                                                    std::optional<dsp::CurveView> sound_power_override = {});

/// The values of `curve` at the frequencies of `grid`.
std::vector<double> magnitudes_on_grid(dsp::CurveView curve, dsp::CurveView grid);

/// A curve of powers, each times its weight (1 past the list), as amplitudes at the frequencies of `grid`.
/// Empty when no power is positive.
dsp::Curve smooth_response_curve(dsp::CurveView power, std::span<const double> weights, dsp::CurveView grid,
                                 double smoothing_oct = 0.0);

} // namespace korvel::engine
