#include "engine/directivity/cta2034.h"

#include "base/numeric.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/interpolation.h"
#include "dsp/signal/smoothing.h"
#include "dsp/signal/units.h"
#include "engine/directivity/power_average.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace korvel::engine {
namespace {

/// The curve of a direction, given in its normal form; empty when it was not measured.
dsp::CurveView curve_at(SourceCurves source, AnglePair direction) {
    const auto found = std::ranges::find_if(source, [&](const AngleCurve& curve) {
        return normalized(curve.angles) == direction && !curve.magnitude_curve.empty();
    });
    return found == source.end() ? dsp::CurveView() : found->magnitude_curve.span();
}

/// Adds a direction in its normal form, unless it is there.
void add_direction(std::vector<AnglePair>& directions, AnglePair angles) {
    if (std::ranges::find(directions, normalized(angles)) == directions.end())
        directions.push_back(normalized(angles));
}

std::optional<dsp::Curve> average_over(SourceCurves source, std::span<const AnglePair> directions) {
    PowerAverage average;
    for (const AnglePair direction : directions)
        average.add(curve_at(source, direction));
    return std::move(average).finish();
}

std::optional<dsp::Curve> vertical_bounce(SourceCurves source, std::initializer_list<std::int32_t> angles) {
    std::vector<AnglePair> directions;
    for (const std::int32_t angle : angles)
        add_direction(directions, {0, angle});
    return average_over(source, directions);
}

std::optional<dsp::Curve> horizontal_bounce(SourceCurves source, std::initializer_list<std::int32_t> angles) {
    std::vector<AnglePair> directions;
    for (const std::int32_t angle : angles) {
        add_direction(directions, {angle, 0});
        add_direction(directions, {-angle, 0});
    }
    return average_over(source, directions);
}

/// The solid angle of the spherical square of this half-angle around the axis.
double square_solid_angle(double half_angle_deg) {
    const double sine = std::sin(half_angle_deg * dsp::radians_per_degree);
    const double cap = 4.0 * std::asin(std::min(sine * sine, 1.0));
    return half_angle_deg <= 90.0 ? cap : 4.0 * dsp::pi - cap;
}

/// The share of the sphere of an angle from 0 to 180 degrees on an orbit of this spacing. Only ratios matter.
double sound_power_weight(std::int32_t angle_deg, std::int32_t spacing_deg) {
    // These are not the areas below. At 10 degrees the areas are the standard's table, times 16 pi.
    static constexpr std::array five_degree_weights{0.000151456, 0.001208191, 0.002397988, 0.003550813, 0.004650038,
                                                    0.005677375, 0.006616875, 0.007453213, 0.008172263, 0.008761238,
                                                    0.009208863, 0.0095055,   0.009643288, 0.009616238, 0.009420288,
                                                    0.009053425, 0.008515638, 0.00780905,  0.007175775};
    if (spacing_deg == 5)
        return five_degree_weights[std::min(angle_deg, 180 - angle_deg) / 5];
    const double half_step = spacing_deg / 2.0;
    return square_solid_angle(std::min(angle_deg + half_step, 180.0)) -
           square_solid_angle(std::max(angle_deg - half_step, 0.0));
}

/// How far a direction on one of the orbits is from the axis.
std::int32_t orbit_angle(AnglePair direction) {
    return std::abs(direction.horizontal + direction.vertical);
}

/// The front and the rear, where the orbits cross.
bool on_the_axis(AnglePair direction) {
    return orbit_angle(direction) % 180 == 0;
}

} // namespace

std::optional<dsp::Curve> listening_window(SourceCurves source) {
    std::vector<AnglePair> directions;
    for (const AngleCurve& curve : source) {
        if (in_listening_window(curve.angles))
            add_direction(directions, curve.angles);
    }
    return average_over(source, directions);
}

dsp::Curve sound_power(SourceCurves source) {
    std::vector<AnglePair> directions;
    for (const AngleCurve& curve : source) {
        const AnglePair direction = normalized(curve.angles);
        if ((direction.horizontal == 0 || direction.vertical == 0) && !curve.magnitude_curve.empty())
            add_direction(directions, direction);
    }
    std::int32_t spacing_deg = 0;
    bool horizontal_orbit = false;
    bool vertical_orbit = false;
    for (const AnglePair direction : directions) {
        spacing_deg = std::gcd(spacing_deg, orbit_angle(direction));
        if (!on_the_axis(direction))
            (direction.vertical == 0 ? horizontal_orbit : vertical_orbit) = true;
    }
    if (spacing_deg == 0) {
        const dsp::CurveView on_axis = curve_at(source, {});
        return {on_axis.begin(), on_axis.end()};
    }

    // A single orbit stands for both.
    const double orbit_factor = horizontal_orbit != vertical_orbit ? 2.0 : 1.0;
    PowerAverage average;
    for (const AnglePair direction : directions) {
        const double weight = sound_power_weight(orbit_angle(direction), spacing_deg);
        average.add(curve_at(source, direction), on_the_axis(direction) ? weight : orbit_factor * weight);
    }
    return std::move(average).finish().value_or(dsp::Curve());
}

EarlyReflectionBounces early_reflection_bounces(SourceCurves source) {
    return {vertical_bounce(source, {-20, -30, -40}), vertical_bounce(source, {40, 50, 60}),
            horizontal_bounce(source, {0, 10, 20, 30}), horizontal_bounce(source, {40, 50, 60, 70, 80}),
            horizontal_bounce(source, {90, 180})};
}

std::optional<dsp::Curve> early_reflections(const EarlyReflectionBounces& bounces) {
    PowerAverage average;
    for (const std::optional<dsp::Curve>& bounce : bounces) {
        if (bounce)
            average.add(*bounce);
    }
    return std::move(average).finish(3);
}

std::optional<dsp::Curve> early_reflections(SourceCurves source) {
    return early_reflections(early_reflection_bounces(source));
}

dsp::Curve directivity_index(dsp::CurveView window, dsp::CurveView reference) {
    constexpr double max_index_db = 25.0;
    if (reference.empty())
        return {};
    const std::vector<double> below = magnitudes_on_grid(reference, window);
    dsp::Curve index;
    index.reserve(window.size());
    for (std::size_t i = 0; i < window.size(); ++i) {
        const auto [freq_hz, magnitude] = window[i];
        if (magnitude > 0.0 && below[i] > 0.0)
            index.push_back({freq_hz, clamp_to(dsp::amplitude_to_db(magnitude / below[i]), 0.0, max_index_db)});
    }
    return index;
}

dsp::Curve directivity_index(SourceCurves source) {
    const std::optional<dsp::Curve> window = listening_window(source);
    return window ? directivity_index(*window, sound_power(source)) : dsp::Curve();
}

std::optional<dsp::Curve> early_reflections_di(SourceCurves source) {
    const std::optional<dsp::Curve> window = listening_window(source);
    const std::optional<dsp::Curve> reflections = early_reflections(source);
    dsp::Curve index = window && reflections ? directivity_index(*window, *reflections) : dsp::Curve();
    return index.empty() ? std::nullopt : std::optional(std::move(index));
}

std::optional<dsp::Curve> weighted_in_room_response(const InRoomWeights& weights, dsp::CurveView window,
                                                    dsp::CurveView reflections, dsp::CurveView power) {
    const bool with_reflections = weights.early_reflections != 0.0;
    if (window.empty() || power.empty() || (with_reflections && reflections.empty()))
        return std::nullopt;
    const std::vector<double> early =
        with_reflections ? magnitudes_on_grid(reflections, window) : std::vector<double>(window.size());
    const std::vector<double> late = magnitudes_on_grid(power, window);

    dsp::Curve in_room(window.begin(), window.end());
    for (std::size_t i = 0; i < in_room.size(); ++i) {
        const double direct = window[i].value;
        const double sum = weights.listening_window * direct * direct +
                           weights.early_reflections * early[i] * early[i] + weights.sound_power * late[i] * late[i];
        in_room[i].value = std::sqrt(max_of(sum, 0.0));
    }
    return in_room;
}

std::optional<dsp::Curve> weighted_in_room_response(SourceCurves source, const InRoomWeights& weights,
                                                    std::optional<dsp::CurveView> sound_power_override) {
    const dsp::Curve window = listening_window(source).value_or(dsp::Curve());
    const dsp::Curve reflections =
        weights.early_reflections != 0.0 ? early_reflections(source).value_or(dsp::Curve()) : dsp::Curve();
    const dsp::Curve own_power = sound_power_override ? dsp::Curve() : sound_power(source);
    return weighted_in_room_response(weights, window, reflections, sound_power_override.value_or(own_power));
}

std::vector<double> magnitudes_on_grid(dsp::CurveView curve, dsp::CurveView grid) {
    if (std::ranges::equal(curve, grid, {}, &dsp::CurvePoint::freq_hz, &dsp::CurvePoint::freq_hz))
        return dsp::curve_values(curve);
    return dsp::interpolate_curve_on_grid(curve, dsp::curve_frequencies(grid));
}

dsp::Curve smooth_response_curve(dsp::CurveView power, std::span<const double> weights, dsp::CurveView grid,
                                 double smoothing_oct) {
    dsp::Curve levels; // Decibels over the logarithm of the frequency.
    for (std::size_t i = 0; i < power.size(); ++i) {
        const double weighted = power[i].value * (i < weights.size() ? weights[i] : 1.0);
        if (power[i].freq_hz > 0.0 && weighted > 0.0)
            levels.push_back({std::log(power[i].freq_hz), dsp::power_to_db(weighted)});
    }
    if (levels.empty())
        return {};

    std::vector<double> positions = dsp::curve_frequencies(grid);
    for (double& position : positions)
        position = std::log(max_of(position, 1e-9));
    std::vector<double> amplitudes = dsp::interpolate_linear_at(levels, positions);
    std::ranges::transform(amplitudes, amplitudes.begin(), dsp::db_to_amplitude);
    return dsp::smooth_fractional_octave(dsp::make_curve(dsp::curve_frequencies(grid), amplitudes), smoothing_oct);
}

} // namespace korvel::engine
