#pragma once

#include "app/filters/value_range.h"
#include "base/clock.h"
#include "dsp/signal/harmonic_window.h"
#include "project/change.h"
#include "project/driver.h"
#include "project/project.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace korvel::app {

/// Where a manual harmonic window may start and stop, from each harmonic's peak.
inline constexpr ValueRange harmonic_window_range_ms{-100.0, 1000.0};
inline constexpr OrderedEnds harmonic_window_ends = time_window_ends(harmonic_window_range_ms);

/// The range of a plot axis.
using AxisBounds = std::pair<double, double>;

/// Where the harmonic analysis of one measurement should stand: the driver's window, at the displayed angle, over the
/// graphs' spectrum points.
struct HarmonicsRequest {
    std::size_t driver_index = 0;
    std::int32_t horizontal_deg = 0;
    std::int32_t vertical_deg = 0;
    std::optional<dsp::HarmonicWindow> window; ///< None for the automatic gate.
    std::size_t spectrum_points = 0;
    bool mode_differs = false; ///< The stored analysis was gated the other way (manual or automatic).

    /// The same measurement, window and points, whatever the mode.
    bool same_target(const HarmonicsRequest& other) const;
};

/// The distortion impulse-response window: which driver it shows and how, and its view. Not stored.
struct DistortionIrWindow {
    bool open = false;
    std::size_t driver_index = 0;
    bool normalise = false;
    bool fit_view = true;
    std::optional<AxisBounds> x_bounds; ///< ms.
    std::optional<AxisBounds> y_bounds;
    std::optional<Instant> highlight_started; ///< Of the window's envelope, after an edit or "Show window".
    std::optional<HarmonicsRequest> last_request_served;
    std::uint64_t served_analysis = 0; ///< The buffer of the first slice that serving it left, 0 for none.
    bool edit_settling = false;        ///< An edit of the harmonic window waits to be acted on.
};

/// How strongly the window's envelope shows, `elapsed_s` after it was asked for: fully for 3 s, then fading for 2 s;
/// nothing once it is nearly gone.
std::optional<double> highlight_strength(double elapsed_s);

/// The driver's measurement at the displayed angle, else its first.
const project::OffAxisMeasurement* distortion_measurement(const project::Driver& driver, std::int32_t horizontal_deg,
                                                          std::int32_t vertical_deg);

/// Whether the measurement was captured with the program's sweep and keeps both responses.
bool has_harmonic_capture(const project::OffAxisMeasurement& measurement);

/// Whether the stored analysis is current (`project::harmonics_current`); with `need_ungated`, the ungated slices that
/// the envelope is drawn over must be there too.
bool harmonics_match(const project::Driver& driver, const project::OffAxisMeasurement& measurement,
                     std::size_t spectrum_points, bool need_ungated);

/// A manual window that keeps the driver's impulse-response window where it lies around the measurement's peak, when
/// the driver has one and a measurement at the displayed angle.
std::optional<dsp::HarmonicWindow> initial_manual_window(const project::Driver& driver, std::int32_t horizontal_deg,
                                                         std::int32_t vertical_deg);

/// Marks every driver that has an analysed measurement whose harmonics are not current (`project::harmonics_current`),
/// so that the recompute analyses them again, and returns the change that asks for it.
[[nodiscard]] project::Change mark_stale_harmonics(const project::Project& project, std::size_t spectrum_points);

/// The measurement at the angles analysed again, unless its stored analysis already matches the driver's window, rate
/// and `spectrum_points` (`harmonics_match`, with the ungated slices of a manual window); nothing when it does, or
/// when there is no sweep capture to analyse.
[[nodiscard]] std::optional<project::OffAxisMeasurement> reanalysed_harmonics(const project::Driver& driver,
                                                                              std::int32_t horizontal_deg,
                                                                              std::int32_t vertical_deg,
                                                                              std::size_t spectrum_points);

/// Writes what `reanalysed_harmonics` handed back into the driver's measurement at its angles: its harmonic analysis,
/// nothing else; nothing when the driver has no measurement there, or one of another capture. The commit calls it.
/// Returns the driver's stale results when the spectra were computed otherwise and the measurement's THD ratios, built
/// from the spectra replaced, are of the driver's current revision, which the recompute would keep.
[[nodiscard]] project::Change land_harmonics(project::Driver& driver, project::OffAxisMeasurement analysed);

/// Opens the distortion window, or closes it when it is open; nothing in a room calibration. Returns what closing it
/// changed.
[[nodiscard]] project::Change toggle_distortion_ir_window(project::Project& project, DistortionIrWindow& window,
                                                          std::size_t spectrum_points);

/// Closes the distortion window. An edit of the harmonic window that has not settled yet counts now: what it changed,
/// for analyses over `spectrum_points`.
[[nodiscard]] project::Change close_distortion_ir_window(project::Project& project, DistortionIrWindow& window,
                                                         std::size_t spectrum_points);

} // namespace korvel::app
