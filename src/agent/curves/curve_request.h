#pragma once

#include "agent/tools/params.h"
#include "base/json.h"
#include "engine/directivity/angles.h"
#include "project/project.h"

#include <variant>

/// What `get_curve` and `get_directivity` are asked for, once it has been checked.
namespace korvel::agent {

/// The summed loudspeaker, with or without the global filters.
enum class TotalStage : std::uint8_t { Filtered, BeforeGlobal };

/// A driver's measurement with or without its filters, or those filters alone.
enum class DriverStage : std::uint8_t { Filtered, Measured, Filters, Fir, Iir };

/// The global filters alone.
enum class GlobalStage : std::uint8_t { Both, Fir, Iir };

/// The CTA-2034 curves; the first five are in the order of `engine::EarlyReflectionBounces`.
enum class DirectivityCurve : std::uint8_t {
    FloorBounce,
    CeilingBounce,
    FrontWallBounce,
    SideWallsBounce,
    RearWallBounce,
    ListeningWindow,
    EarlyReflections,
    SoundPower,
    PredictedInRoom,
    DirectivityIndex,
    EarlyReflectionsDi,
    PredictedInRoomRevised,
    EarlyInRoomRevised,
    SoundPowerRevised,
};

/// A driver's distortion, in total or harmonic by harmonic.
enum class Distortion : std::uint8_t { Thd, Harmonics };

/// What a filter aims at.
enum class Target : std::uint8_t { CorrectionTarget, AutoEqTarget };

/// Which curve is meant.
using CurveSource = std::variant<TotalStage, DriverStage, GlobalStage, DirectivityCurve, Distortion, Target>;

/// What is tabulated of a response.
enum class Quantity : std::uint8_t { Magnitude, Phase, GroupDelay, Impulse, Step };

/// The rows of a table over frequency.
struct FrequencyBand {
    double f_min = 0.0;
    double f_max = 0.0;
    double points_per_octave = 0.0;

    /// The frequency of each row, in Hz.
    std::vector<double> grid() const;
};

/// The rows that `f_min`, `f_max` and `points_per_octave` ask for, 20 Hz to 20 kHz at 6 a octave when not given; a
/// value out of its range, or ends the wrong way round, are refused through `read`.
FrequencyBand read_table_band(ParamReader& read);

/// One call of `get_curve`.
struct CurveRequest {
    CurveSource source;
    std::optional<std::size_t> driver; ///< None: the whole loudspeaker, or the global filters.
    std::optional<engine::AnglePair> angle;
    Quantity quantity = Quantity::Magnitude;
    FrequencyBand band;
    bool unwrap_phase = false;
    bool time_reference_peak = true;  ///< Otherwise time zero is the start of the impulse response.
    std::optional<double> t_start_ms; ///< With `t_end_ms`, from the peak.
    std::optional<double> t_end_ms;
    std::size_t max_points = 0; ///< The most rows of a table over time.
};

/// One call of `get_directivity`.
struct DirectivityRequest {
    std::optional<std::size_t> driver; ///< None: the whole loudspeaker.
    FrequencyBand band;
};

/// Reads and checks the parameters of `get_curve`.
Result<CurveRequest> read_curve_request(const project::Project& project, const Json& params);

/// Reads and checks the parameters of `get_directivity`.
Result<DirectivityRequest> read_directivity_request(const project::Project& project, const Json& params);

} // namespace korvel::agent
