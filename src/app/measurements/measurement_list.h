#pragma once

#include "app/filters/value_range.h"
#include "app/parts.h"
#include "engine/directivity/angles.h"
#include "project/change.h"
#include "project/driver.h"

#include <string>
#include <vector>

/// Which impulse responses a driver holds, and the edits of that list.
namespace korvel::app {

using engine::AnglePair;

/// The two orbits on which a loudspeaker is measured. They cross on its axis.
enum class MeasurementAxis : std::uint8_t { Horizontal, Vertical };

/// The direction at an angle of an orbit.
constexpr AnglePair angles_on(MeasurementAxis axis, std::int32_t angle_deg) {
    return axis == MeasurementAxis::Horizontal ? AnglePair{angle_deg, 0} : AnglePair{0, angle_deg};
}

/// Whether the driver holds an impulse response: in any direction, on its axis, or off it.
bool has_ir(const project::Driver& driver);
bool has_on_axis(const project::Driver& driver);
bool has_off_axis(const project::Driver& driver);

/// Whether its first measurement, from which its filters, curves and sums are computed, holds an impulse response.
/// Measurements off its axis alone do not make one.
bool has_ir_loaded(const project::Driver& driver);

/// Whether it holds one in another direction than this, which then fixes its sample rate.
bool has_ir_besides(const project::Driver& driver, AnglePair angles);

/// The length of a measurement of the driver; 0 when the driver has no sample rate.
double ir_length_ms(const project::Driver& driver, const project::MeasuredInput& measurement);

/// The length of its first measurement, which bounds the time window; 0 without one.
double ir_length_ms(const project::Driver& driver);

/// The start and stop of the driver's time window, within its IR.
OrderedEnds ir_window_ends(const project::Driver& driver);

/// Where a stored time window may lie: within the driver's longest measurement, whose end a window set while a longer
/// one than the first was stored may reach. A project is read back within these.
OrderedEnds held_ir_window_ends(const project::Driver& driver);

/// Brings the driver's time window within `held_ir_window_ends`, its start giving way where the two would cross, as a
/// project read back does.
void hold_ir_window(project::Driver& driver);

/// How much of its first measurement the time window lets through: a stop kept beyond the end of a shorter response
/// that replaced a longer one lets through no more than the response.
double windowed_duration_ms(const project::Driver& driver);

/// Opens its time window over that whole length. Returns the driver's stale results.
[[nodiscard]] project::Change reset_ir_window(project::Driver& driver);

/// Moves the driver's time window to where `engine::auto_ir_window` finds it. Returns the driver's stale results when
/// an edge moved, else nothing.
[[nodiscard]] project::Change set_auto_ir_window(project::Driver& driver);

/// The angles of an orbit at which it holds an impulse response, ascending, each once.
std::vector<std::int32_t> measured_angles(const project::Driver& driver, MeasurementAxis axis);

/// Where a measurement comes from, its sweep and its length, in two or three lines.
std::string measurement_info_text(const project::Driver& driver, const project::MeasuredInput& measurement);

/// The on-axis measurement stays for as long as off-axis ones exist.
bool can_delete_measurement(const project::Driver& driver, AnglePair angles);

/// Removes every measurement in this direction. Returns the driver's stale results.
[[nodiscard]] project::Change delete_measurement(project::Driver& driver, AnglePair angles);

/// Copies each measurement of an orbit to the opposite angle, where there is none. Returns the number of copies.
std::size_t mirror_measurements_by_symmetry(project::Driver& driver, MeasurementAxis axis);

/// Brings the direction that the graphs show back to one in which an enabled driver was measured. Returns what it
/// changed: the curves shown are computed for another direction.
[[nodiscard]] project::Change validate_angle_selector(project::Project& project, project::Settings& settings);

/// What a change of the measurements reaches besides them: the project's curves and the direction that the graphs
/// show.
struct MeasurementChange {
    project::Project& project;
    project::Settings& settings;
};

/// Call after measurements, or their window, level or calibration, have changed. Returns the change to report, from
/// which the curves and an undo step follow.
[[nodiscard]] project::Change mark_measurements_changed(const MeasurementChange& change);

/// `mark_measurements_changed` for one file of several: the graphs' angle is checked once all are stored, so that a
/// batch whose first file lies off axis still shows its on-axis response.
[[nodiscard]] project::Change mark_measurement_stored();

} // namespace korvel::app
