#pragma once

#include "base/job.h"
#include "base/samples.h"
#include "capture/signal/sweep_spectrogram.h"
#include "engine/analysis/latest_job.h"
#include "project/driver.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace korvel::app {

/// What the map of a measurement's sweep depends on: its two responses (by buffer) and its sweep (bit for bit).
struct SweepSpectrogramKey {
    Samples raw_ir;
    Samples dist_ir;
    std::size_t sample_rate = 0;
    double start_hz = 0.0;
    double end_hz = 0.0;
    double duration_s = 0.0;

    bool operator==(const SweepSpectrogramKey& other) const;
};

/// The sweep spectrogram window: which driver's sweep it shows, how, and its background work. Not stored.
struct SweepSpectrogramWindow {
    bool open = false;
    std::size_t driver_index = 0;
    double min_db = -80.0; ///< Bottom of the colour scale, below the loudest cell.
    bool show_harmonic_guides = false;

    engine::LatestJob<capture::SweepSpectrogramOutcome> job;
    std::optional<SweepSpectrogramKey> job_key; ///< Of the job in flight.

    struct Outcome {
        capture::SweepSpectrogramOutcome value;
        SweepSpectrogramKey key;
    };
    std::optional<Outcome> outcome;      ///< The last that arrived.
    std::shared_ptr<const void> texture; ///< The picture of the outcome's map, made by the window.
    double texture_min_db = 0.0;
    std::size_t results_received = 0; ///< A new result gives the plot a new identity, and so a fresh view.

    bool job_running() const { return job.running(); }
};

/// Closes the window, drops the job in flight and forgets what it showed.
void reset_sweep_spectrogram(SweepSpectrogramWindow& window);

/// The measurement of `driver` at the displayed angle, else the one on the axis, else none.
const project::OffAxisMeasurement*
sweep_spectrogram_measurement(const project::Driver& driver, std::int32_t horizontal_deg, std::int32_t vertical_deg);

/// Whether the measurement keeps a sweep of the program's with its harmonic responses.
bool has_sweep_with_harmonics(const project::OffAxisMeasurement& measurement);

/// What the window shows this frame.
enum class SweepSpectrogramShown {
    NoDrivers,
    NoSweep,   ///< The chosen measurement cannot be rebuilt.
    Map,       ///< `outcome` holds a map: the one asked for, or the last while the next is computed.
    Error,     ///< `outcome` holds the reason why the map asked for cannot be made.
    Computing, ///< Nothing to show yet.
};

/// The window's work of a frame: takes a finished job, keeps the chosen driver in range and starts the job that the
/// chosen measurement calls for. `wake_up` asks for a frame when the job is done.
SweepSpectrogramShown update_sweep_spectrogram(SweepSpectrogramWindow& window, std::span<const project::Driver> drivers,
                                               std::int32_t horizontal_deg, std::int32_t vertical_deg, WakeUp wake_up);

} // namespace korvel::app
