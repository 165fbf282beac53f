#include "agent/curves/curve_request.h"

#include "agent/curves/keywords.h"
#include "agent/curves/measured_angles.h"
#include "agent/tools/curve_table.h"
#include "agent/tools/driver_lookup.h"
#include "app/filters/value_range.h"

#include <cmath>

namespace korvel::agent {
namespace {

constexpr double most_rows = 200.0;
constexpr app::ValueRange time_range_ms{-10'000.0, 10'000.0};

constexpr std::string_view quantities[] = {"magnitude", "phase", "group_delay", "impulse", "step"};
constexpr std::string_view total_stages[] = {"filtered", "before_global"};
constexpr std::string_view driver_stages[] = {"filtered", "measured", "filters", "fir", "iir"};
constexpr std::string_view global_stages[] = {"both", "fir", "iir"};
constexpr std::string_view time_references[] = {"peak", "start"};

/// A curve's name, and its source at the default stage.
struct NamedCurve {
    std::string_view name;
    CurveSource source;
};

constexpr NamedCurve named_curves[] = {
    {"total", TotalStage::Filtered},
    {"driver", DriverStage::Filtered},
    {"global_filters", GlobalStage::Both},
    {"listening_window", DirectivityCurve::ListeningWindow},
    {"early_reflections", DirectivityCurve::EarlyReflections},
    {"sound_power", DirectivityCurve::SoundPower},
    {"predicted_in_room", DirectivityCurve::PredictedInRoom},
    {"directivity_index", DirectivityCurve::DirectivityIndex},
    {"early_reflections_di", DirectivityCurve::EarlyReflectionsDi},
    {"predicted_in_room_revised", DirectivityCurve::PredictedInRoomRevised},
    {"early_in_room_revised", DirectivityCurve::EarlyInRoomRevised},
    {"sound_power_revised", DirectivityCurve::SoundPowerRevised},
    {"er_floor", DirectivityCurve::FloorBounce},
    {"er_ceiling", DirectivityCurve::CeilingBounce},
    {"er_front_wall", DirectivityCurve::FrontWallBounce},
    {"er_side_walls", DirectivityCurve::SideWallsBounce},
    {"er_rear_wall", DirectivityCurve::RearWallBounce},
    {"thd", Distortion::Thd},
    {"harmonics", Distortion::Harmonics},
    {"correction_target", Target::CorrectionTarget},
    {"auto_eq_target", Target::AutoEqTarget},
};

Result<CurveSource> curve_named(std::string_view name) {
    std::vector<std::string_view> names;
    for (const NamedCurve& curve : named_curves) {
        if (curve.name == name)
            return curve.source;
        names.push_back(curve.name);
    }
    return fail("curve {}: {} or {}.", name, join(std::span(names).first(names.size() - 1), ", "), names.back());
}

template <class... Kinds>
bool is_one_of(const CurveSource& source) {
    return (std::holds_alternative<Kinds>(source) || ...);
}

std::optional<std::size_t> read_driver(ParamReader& read, const project::Project& project, const Json& params,
                                       const CurveSource& source) {
    if (is_one_of<TotalStage, GlobalStage>(source)) {
        read.refuse_unused({"driver"}, R"(the total and the global filters are no driver's (curve "driver" is).)");
        return std::nullopt;
    }
    if (is_one_of<DriverStage, Distortion>(source))
        return read.take(resolve_driver_param(project, params));
    return read.take(read_optional_driver(project, params)).value_or(std::nullopt);
}

void read_stage(ParamReader& read, CurveSource& source) {
    const auto choose = [&]<class Stage>(Stage& stage, std::span<const std::string_view> words, Pattern<1> refusal) {
        stage = read_keyword<Stage>(read, "stage", words, refusal).value_or(stage);
    };
    if (auto* total = std::get_if<TotalStage>(&source))
        choose(*total, total_stages,
               "stage {} for the total: filtered (with the global filters, the default) or before_global.");
    else if (auto* driver = std::get_if<DriverStage>(&source))
        choose(*driver, driver_stages, "stage {} for a driver: filtered, measured, filters, fir or iir.");
    else if (auto* global = std::get_if<GlobalStage>(&source))
        choose(*global, global_stages, "stage {} for the global filters: both, fir or iir.");
}

bool depends_on_angle(const CurveSource& source) {
    if (const auto* stage = std::get_if<DriverStage>(&source))
        return *stage == DriverStage::Filtered || *stage == DriverStage::Measured;
    return is_one_of<TotalStage, Distortion>(source);
}

/// Refuses a quantity or an angle that the curve does not have.
Status check_against_source(const project::Project& project, const CurveRequest& request, std::string_view name,
                            const std::optional<std::string>& stage) {
    if (request.quantity != Quantity::Magnitude && !is_one_of<TotalStage, DriverStage, GlobalStage>(request.source))
        return fail("{} is a magnitude curve only: phase, group delay, impulse and step are for total, driver and "
                    "global_filters.",
                    name);
    if (!is_off_axis(request.angle))
        return {};
    if (!depends_on_angle(request.source))
        return fail("{}{}: no angle (it does not depend on one).", name, stage ? sformat(" ({})", *stage) : "");
    if (project.is_room_calibration())
        return fail("Room Calibration measures at the listening position: no angle.");
    return {};
}

void read_band_ends(ParamReader& read, app::ValueRange range_hz, FrequencyBand& band) {
    band.f_min = read.number("f_min", range_hz, " Hz").value_or(band.f_min);
    band.f_max = read.number("f_max", range_hz, " Hz").value_or(band.f_max);
    if (const app::OrderedEnds ends{range_hz}; !ends.hold(band.f_min, band.f_max))
        read.refuse(fail(ends.refusal("f_min", band.f_min, "f_max", band.f_max, " Hz")));
}

/// Refuses what the table of this quantity would leave out: a span of time for a curve over frequency, and the
/// other way round.
void refuse_what_the_quantity_leaves_out(ParamReader& read, Quantity quantity) {
    if (quantity == Quantity::Impulse || quantity == Quantity::Step)
        read.refuse_unused({"f_min", "f_max", "points_per_octave"},
                           "the impulse and the step are tables over time (t_start_ms, t_end_ms, max_points).");
    else
        read.refuse_unused({"t_start_ms", "t_end_ms", "max_points"},
                           "only the impulse and the step take it (quantity impulse or step).");
    if (quantity != Quantity::Phase && quantity != Quantity::GroupDelay)
        read.refuse_unused({"time_reference"}, "only the phase and the group delay take it.");
    if (quantity != Quantity::Phase)
        read.refuse_unused({"unwrap_phase"}, "only the phase takes it.");
}

void read_table_layout(ParamReader& read, CurveRequest& request) {
    refuse_what_the_quantity_leaves_out(read, request.quantity);
    request.band = read_table_band(read);

    request.max_points =
        static_cast<std::size_t>(read.whole("max_points", 10, static_cast<std::int64_t>(most_rows)).value_or(100));
    request.time_reference_peak =
        read_keyword(read, "time_reference", time_references, "time_reference {}: peak or start.").value_or(0) == 0;
    request.unwrap_phase = read.flag("unwrap_phase").value_or(false);
    request.t_start_ms = read.number("t_start_ms", time_range_ms, " ms");
    request.t_end_ms = read.number("t_end_ms", time_range_ms, " ms");
}

} // namespace

FrequencyBand read_table_band(ParamReader& read) {
    FrequencyBand band{.f_min = 20.0, .f_max = 20'000.0};
    read_band_ends(read, {1.0, 100'000.0}, band);
    const double densest = std::max(1.0, std::ceil(most_rows / std::log2(band.f_max / band.f_min)));
    band.points_per_octave = std::min(read.number("points_per_octave", {1.0, 24.0}).value_or(6.0), densest);
    return band;
}

std::vector<double> FrequencyBand::grid() const {
    return frequency_grid(f_min, f_max, points_per_octave);
}

Result<CurveRequest> read_curve_request(const project::Project& project, const Json& params) {
    ParamReader read(params, wording::curves);
    const std::string name = read.text("curve").value_or("total");
    CurveRequest request;
    request.quantity = read_keyword<Quantity>(read, "quantity", quantities,
                                              "quantity {}: magnitude, phase, group_delay, impulse or step.")
                           .value_or(Quantity::Magnitude);
    request.angle = read_angle_params(read);
    request.source = read.take(curve_named(name)).value_or(CurveSource());
    if (is_one_of<DirectivityCurve>(request.source) && project.is_room_calibration())
        read.refuse(fail("Room Calibration has no directivity curves: they need a loudspeaker measured around it."));
    request.driver = read_driver(read, project, params, request.source);
    read_stage(read, request.source);
    read.check(check_against_source(project, request, name, read.text("stage")));
    read_table_layout(read, request);
    if (read.failed())
        return read.refusal();
    return request;
}

Result<DirectivityRequest> read_directivity_request(const project::Project& project, const Json& params) {
    if (project.is_room_calibration())
        return fail("Room Calibration has no directivity: it needs a loudspeaker measured around it.");
    ParamReader read(params, wording::curves);
    DirectivityRequest request{.driver = read.take(read_optional_driver(project, params)).value_or(std::nullopt),
                               .band = {.f_min = 125.0, .f_max = 16'000.0}};
    request.band.points_per_octave = static_cast<double>(read.whole("points_per_octave", 1, 3).value_or(1));
    read_band_ends(read, {20.0, 20'000.0}, request.band);
    if (read.failed())
        return read.refusal();
    return request;
}

} // namespace korvel::agent
