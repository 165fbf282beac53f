#pragma once

#include "app/filters/value_range.h"
#include "app/measurements/measurement_list.h"
#include "app/parts.h"
#include "project/driver.h"
#include "project/settings/audio_settings.h"

/// The calibrations of drivers' measurements. To choose one by name, see "project/calibration_merge.h".
namespace korvel::app {

inline constexpr ValueRange level_offset_range_db{-60.0, 60.0};

/// A sound-card calibration corrects only captures made at its own rate. Any fits a driver without measurements.
bool soundcard_calibration_fits(const project::Driver& driver, const project::SoundcardCalibration& calibration);

/// Takes away a driver's sound-card calibration that no longer fits, and tells the user. Returns the change to report.
[[nodiscard]] project::Change drop_unfit_soundcard_calibration(const MeasurementChange& change, view::Toasts& toasts,
                                                               project::Driver& driver);

/// Whether it holds impulse responses, none of which is a capture of ours: an SPL calibration then does nothing.
bool has_only_imported_measurements(const project::Driver& driver);

/// What 0 dBFS stands for through the microphone calibration that the driver has now; nothing when it is uncalibrated.
std::optional<double> applied_full_scale_spl_db(const project::DriverSettings& driver);

/// Whether the driver is now measured otherwise than it was calibrated, in a way that cannot be made up for.
bool input_chain_changed(const project::DriverSettings& driver, const project::AudioSettings& audio);

/// The `date` of an SPL calibration made now.
std::string spl_calibration_date();

/// Gives a driver an SPL calibration, or with none takes its own away. Returns the change to report, as the other edits
/// of the calibrations do.
[[nodiscard]] project::Change set_spl_calibration(const MeasurementChange& change, std::size_t driver_index,
                                                  std::optional<project::SplCalibration> calibration);

/// Gives every driver this SPL calibration, and says so.
[[nodiscard]] project::Change apply_spl_calibration_to_all(const MeasurementChange& change, view::Toasts& toasts,
                                                           const project::SplCalibration& calibration);

/// The change that has the next recompute design the drivers' calibration filters afresh, from the calibrations as
/// they are now, without counting as an edit.
constexpr project::Change calibration_filters_rebuilt = project::Change::Measurements;

/// Switches the SPL calibration of every driver that has one on or off.
[[nodiscard]] project::Change set_spl_calibration_enabled_for_all(const MeasurementChange& change, bool enabled);

} // namespace korvel::app
