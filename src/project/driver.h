#pragma once

#include "project/change.h"
#include "project/driver_results.h"
#include "project/driver_settings.h"
#include "project/measurement.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace korvel::project {

/// One way of a loudspeaker or, in room calibration, one measurement position.
///
/// It has four parts: settings, measured inputs, rebuilt measurements and computed results. A job takes a plain copy,
/// which shares every sample and curve, and its outcome lands with `driver.results() = std::move(copy.results())`.
struct Driver : DriverSettings, DriverRebuildState, DriverResults {
    std::vector<OffAxisMeasurement> measurements = std::vector<OffAxisMeasurement>(1); ///< On-axis first.

    // Neither stored nor undone.
    std::shared_ptr<const DriverJobKey> offaxis_job_key; ///< What the off-axis curves were computed from.
    bool phase_failure_notified = false;

    DriverSettings& settings() { return *this; }
    const DriverSettings& settings() const { return *this; }
    DriverRebuildState& rebuild_state() { return *this; }
    const DriverRebuildState& rebuild_state() const { return *this; }
    DriverResults& results() { return *this; }
    const DriverResults& results() const { return *this; }

    /// Notes an edit that makes the results stale. Only the commit, which takes it from the edit's `Change`
    /// (`stale_results`), and the engine, which lands what its jobs found, call it.
    void mark_changed() {
        needs_recompute_ = true;
        ++data_revision_;
    }

    /// Whether the results are stale: marked since they were last computed.
    bool needs_recompute() const { return needs_recompute_; }

    /// Counts the calls of mark_changed(), so that what a job computed from a copy can tell a later mark.
    std::uint64_t data_revision() const { return data_revision_; }

    /// The engine computed the results of this copy, which are current until the next mark.
    void mark_computed() { needs_recompute_ = false; }

    /// Takes the staleness of `computed`, a copy whose results land here: stale if they were, or if this driver was
    /// marked after the copy was taken.
    void take_staleness(const Driver& computed) {
        needs_recompute_ = computed.needs_recompute_ || computed.data_revision_ != data_revision_;
    }

    /// Carries the revision of `other` over, so that no copy taken of either matches the next mark.
    void carry_revision(const Driver& other) { data_revision_ = std::max(data_revision_, other.data_revision_); }

    /// The first measurement at these angles, or null.
    OffAxisMeasurement* find_measurement(std::int32_t horizontal, std::int32_t vertical);
    const OffAxisMeasurement* find_measurement(std::int32_t horizontal, std::int32_t vertical) const;

    /// The first measurement at these angles; a new one goes first when it is on axis, else last.
    OffAxisMeasurement& measurement_at_or_insert(std::int32_t horizontal, std::int32_t vertical);

    /// Selects the first measurement at these angles; without one, returns false and keeps the selection.
    bool select_measurement(std::int32_t horizontal, std::int32_t vertical);

    /// The selected measurement, or null.
    const OffAxisMeasurement* selected() const;

    /// The IIR sections that act on the signal: those of the selected tab, unless switched off.
    std::span<const dsp::SecondOrderSection> active_iir_sections() const;

    /// Whether a FIR stage acts on the signal: a crossover, or a magnitude or phase correction, that is switched on
    /// and has its taps.
    bool has_active_fir() const;

    /// Whether the signal goes through `tot_fir_ir`: a FIR stage acts on it and the FIR has its taps. Without one the
    /// driver plays its IIR filters, gain, polarity and delay alone, and the centred impulse that then stands in
    /// `tot_fir_ir` (with its half-length latency and any FIR offset delay) plays no part: the sum, the plots and
    /// every export take this one rule.
    bool plays_fir() const { return has_active_fir() && !tot_fir_ir.empty(); }

    /// Say which part is meant: `a.settings() == b.settings()`, or eq_driver_record().
    bool operator==(const Driver&) const = delete;

private:
    // Neither stored nor undone; only mark_changed() raises them.
    bool needs_recompute_ = true;
    std::uint64_t data_revision_ = 0;
};

/// The filters of the selected IIR tab, those turned off included; none when the stage is switched off.
std::span<const dsp::IIRFilter> active_iir_filters(const DriverSettings& driver);

/// The gate that the driver asks for its distortion: its manual window, or none for the automatic one.
std::optional<dsp::HarmonicWindow> effective_harmonic_window(const Driver& driver);

/// Whether the measurement's harmonic spectra are those that the driver asks for now: separated from its sweep capture
/// through the driver's gate, at its rate, over `spectrum_points` points. No other edit of the driver outdates them.
bool harmonics_current(const Driver& driver, const OffAxisMeasurement& measurement, std::size_t spectrum_points);

/// Whether its distortion ratios are current too: divided from such spectra since the driver last changed, which may
/// have moved the fundamental or the calibrations that they are measured against.
bool distortion_current(const Driver& driver, const OffAxisMeasurement& measurement, std::size_t spectrum_points);

/// The change that makes the driver's results stale, which its settings do not show: the commit marks it.
Change stale_results(const Driver& driver);

/// The same for every driver of a list.
Change stale_results(std::span<const Driver> drivers);

/// A driver without filters or data, whose crossovers are preset for its position from the woofer up.
Driver new_driver(std::size_t position);

/// A copy with only what the user made: the settings, and the measurements with their distortion analysis.
Driver without_results(const Driver& driver);

/// Whether two drivers have the same settings and the same measured inputs, whatever was computed from them.
bool eq_driver_record(const Driver& a, const Driver& b);

/// Whether two lists hold such equal drivers in the same order.
bool eq_driver_records(std::span<const Driver> a, std::span<const Driver> b);

/// The lowest low-pass or the highest high-pass among the enabled passes of a list; null without one.
const dsp::IIRFilter* innermost_pass(std::span<const dsp::IIRFilter> filters, CrossoverSide side);

/// The innermost pass among the driver's IIR filters, while they act.
const dsp::IIRFilter* iir_crossover(const Driver& driver, CrossoverSide side);

/// The same among the filters of the target, while the magnitude correction is on.
const dsp::IIRFilter* target_crossover(const Driver& driver, CrossoverSide side);

/// The steepness of a driver's crossovers, in dB per octave.
struct CrossoverSlopes {
    double lowpass = 0.0;
    double highpass = 0.0;

    bool operator==(const CrossoverSlopes&) const = default;
};

/// The slopes of the FIR crossovers, or else of the passes in the correction's target; 0 for a Brickwall or an IIR
/// pass.
CrossoverSlopes crossover_slopes_db_per_octave(const Driver& driver);

} // namespace korvel::project
