#pragma once

#include "agent/tools/params.h"
#include "app/measurements/import_checks.h"
#include "app/measurements/measurement_list.h"
#include "app/parts.h"

/// How the assistant names a direction, and how measurements are named to it.
namespace korvel::agent {

/// Why a file's measurement was refused, as the assistant is told: what is wrong and what to do.
std::string import_refusal_text(const app::ImportRefusal& refusal);

/// "horizontal" or "vertical", or their first letters, in any case.
std::optional<app::MeasurementAxis> read_plane(ParamReader& read, std::string_view key);

/// The refusal of a key that names no plane.
Failure not_a_plane(std::string_view key);

/// "horizontal" or "vertical".
constexpr std::string_view plane_word(app::MeasurementAxis plane) {
    return plane == app::MeasurementAxis::Horizontal ? "horizontal" : "vertical";
}

/// "on axis", "-15° horizontal" or "20° vertical".
std::string angle_label(engine::AnglePair angles);

/// The end that a sweep plays at the sample rate where it is not the end that it stores, as written without
/// decimals: an end under half an octave above the start plays there, and one above the rate's top plays the top.
/// Auto plays the top, which is what it says.
std::optional<double> end_played_instead_hz(const project::SweepParameters& sweep, std::uint32_t sample_rate);

/// " (plays 1414 Hz)" after the end that a sweep stores, when it plays another; else nothing.
std::string played_end_note(const project::SweepParameters& sweep, std::uint32_t sample_rate);

/// "3 measurement(s) at 48000 Hz: on axis; horizontal -30°, 15°", or "no measurement".
std::string measurement_summary(const project::Driver& driver);

/// Whether the driver's open window is measuring, or holds a response back for the user.
bool ir_window_is_busy(const app::WindowState& windows, const app::IrSessions& sessions, std::size_t driver_index);

} // namespace korvel::agent
