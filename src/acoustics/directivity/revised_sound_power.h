#pragma once

#include "dsp/signal/types.h"
#include "mesh/vec3.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

// The revised sound power: the power radiated over the whole sphere, rebuilt from what two orbits of measurements say
// of each way. Between the orbits a direction's power is read on the ellipse through them: off the axis by theta and
// around it by phi from the horizontal plane, cos² phi of the horizontal orbit at theta plus sin² phi of the vertical.

namespace korvel::acoustics {

using mesh::Vec3;

/// One measurement of an orbit: its angles and its magnitude curve.
struct OrbitCurve {
    double horizontal_deg = 0.0;
    double vertical_deg = 0.0;
    dsp::CurveView magnitude;
};

/// The 3000 directions over which the revised sound power is averaged: a Fibonacci sphere, y vertical.
const std::vector<Vec3>& sound_power_directions();

/// The grid of the revised sound power: 48 points per octave from `low_hz` (at least 10 Hz) up to `high_hz`.
std::vector<double> revised_grid(double low_hz, double high_hz);

/// A driver's power in any direction of the sphere, on a frequency grid.
class RevisedSoundPowerModel {
public:
    /// The model of measurements with at least 2 curve points; nothing without an on-axis measurement and another one.
    static std::optional<RevisedSoundPowerModel> build(std::span<const OrbitCurve> measurements,
                                                       std::span<const double> grid_hz);

    /// For every grid frequency, the mean power over the directions.
    std::vector<double> mean_power(std::span<const Vec3> directions) const;

    /// The power at one grid frequency in a direction, as `weights_of` gives it.
    struct Weights {
        std::array<std::size_t, 4> measurement{};
        std::array<double, 4> weight{};
    };
    Weights weights_of(const Vec3& direction) const;
    double power(std::size_t frequency, const Weights& weights) const;
    /// The on-axis power at a grid frequency.
    double on_axis_power(std::size_t frequency) const { return powers_[on_axis_][frequency]; }

    std::span<const double> grid_hz() const { return grid_hz_; }

private:
    struct OrbitPoint {
        double angle_deg;
        std::size_t measurement;
    };
    /// The two measurements around an angle of an orbit and the weight of the second.
    std::pair<std::array<std::size_t, 2>, double> around(std::span<const OrbitPoint> orbit, double angle_deg) const;

    std::vector<double> grid_hz_;
    std::vector<std::vector<double>> powers_; ///< By measurement, then grid frequency.
    std::vector<OrbitPoint> horizontal_;      ///< Sorted by angle, over the whole turn.
    std::vector<OrbitPoint> vertical_;        ///< The horizontal orbit again when there is no vertical one.
    std::size_t on_axis_ = 0;
};

/// One way of a loudspeaker for the revised sound power: where it radiates from, the magnitude curves of its orbits
/// and its on-axis impulse response, both through its own filters, gain and delay.
struct RevisedWay {
    Vec3 position_m; ///< In the system's frame.
    std::vector<OrbitCurve> curves;
    std::span<const double> on_axis_ir;
};

/// The revised sound power of several ways summed with their phases over the sphere, as (frequency, power) pairs from
/// 20 Hz up to 0.98 of half the rate; nothing when a way has no model.
std::optional<dsp::Curve> compute_sound_power_revised(std::span<const RevisedWay> ways, double fs);

} // namespace korvel::acoustics
