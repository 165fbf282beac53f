#pragma once

#include "app/distortion_ir.h"
#include "app/parts.h"
#include "app/state/graph_state.h"
#include "app/sweep_spectrogram.h"
#include "base/clock.h"
#include "base/job.h"
#include "base/language.h"
#include "engine/analysis/latest_job.h"
#include "engine/analysis/sonogram_job.h"
#include "engine/analysis/spectrogram_jobs.h"

#include <cstdint>
#include <optional>

namespace korvel::engine {
struct Totals;
} // namespace korvel::engine

namespace korvel::project {
struct DirectivitySonogramSettings;
} // namespace korvel::project

namespace korvel::app {

struct FrameRequests;

/// The spectrogram window: whether it is shown, and its background work.
struct SpectrogramWindow {
    bool open = false;
    engine::SpectrogramJobs jobs;
    engine::MapPoints view_points; ///< Of the picture's view as last drawn, which the next rendering takes.
};

/// Where the user left one of the directivity window's overlay plots.
struct OverlayView {
    std::optional<AxisRange> freq_range; ///< log10 Hz; the plot's own, used while the x axes are not synchronised.
    std::optional<AxisRange> level_range_db;
};

/// Where the user left one of the directivity window's sonogram plots.
struct SonogramView {
    std::optional<AxisRange> freq_range; ///< log10 Hz; the plot's own, used while the x axes are not synchronised.
    std::optional<AxisRange> angle_range_deg;
};

/// The directivity window: whether it is shown, the loudspeaker as one driver that its sonograms were made from, and
/// their background work.
struct DirectivityWindow {
    bool open = false;
    std::optional<Instant> settle_until; ///< Nothing is computed before, so that quick changes start one job.
    bool needs_regeneration = true;
    engine::VirtualDriver driver;
    engine::LatestJob<engine::Sonograms> job;
    std::shared_ptr<const engine::Sonograms> sonograms; ///< The last finished, on show until the next one.
    OverlayView horizontal_overlay;
    OverlayView vertical_overlay;
    SonogramView horizontal_sonogram;
    SonogramView vertical_sonogram;
};

/// The windows that analyse responses in time and angle. Nothing of them is stored: each run opens them afresh.
struct AnalysisWindows {
    SpectrogramWindow spectrogram;
    DirectivityWindow directivity;
    SweepSpectrogramWindow sweep_spectrogram;
    DistortionIrWindow distortion_ir;

    /// Another project took this one's place: every window closes and forgets what it computed.
    void project_replaced();
};

struct Editing;

/// Takes in the spectrogram's finished work, and hands what it found for the automatic settings to the frame's
/// commit (`Editing::found_spectrogram_ranges`): the computation's, not an edit, which the settings take there.
void hand_over_spectrogram_work(SpectrogramWindow& window, Editing& editing);

/// Opens the spectrogram window, or closes it when it is open.
void toggle_spectrogram_window(SpectrogramWindow& window);

/// Opens the directivity window, or closes it when it is open; nothing in a room calibration.
void toggle_directivity_window(DirectivityWindow& window, const project::Project& project, const Clock& clock);

/// What the open directivity window has found to show: it looks once the engine is at rest and its pause is over.
enum class DirectivityContent : std::uint8_t {
    NotKnownYet,
    Sonograms,
    Nothing, ///< No driver in use has a measurement: the window closes with a warning.
};

/// The rule by which the directivity window stays open or closes, which the assistant's answer reads too.
DirectivityContent directivity_content(const DirectivityWindow& window, const engine::Engine& engine, Instant now);

/// The window's warning as it closes with nothing to show.
inline constexpr Text no_sonogram_measurements{"No measurements available for directivity sonogram",
                                               "Aucune mesure disponible pour le sonogramme de directivité"};

/// Opens the directivity window, which makes its sonograms afresh; nothing in a room calibration. Returns whether it
/// was open.
bool open_directivity_window(DirectivityWindow& window, const project::Project& project, const Clock& clock);

/// The sonograms no longer match what they show: a job in flight is dropped and another one starts, after a pause
/// of 250 ms when `after_pause` (a field being dragged starts one job, not one a frame).
void mark_sonogram_stale(DirectivityWindow& window, const Clock& clock, bool after_pause);

/// What the directivity window's work of a frame reads and changes besides the window: the engine, whose off-axis
/// results it follows, the settings of its sonograms, and where it asks for frames and warns.
struct DirectivityWork {
    const project::Project& project;
    const project::Settings& settings;
    const project::DirectivitySonogramSettings& sonogram;
    const engine::Engine& engine;
    FrameRequests& frames;
    view::Toasts& toasts;
    const WakeUp& wake_up; ///< Called when the sonograms are made.
};

/// The directivity window's work of a frame: it follows the off-axis results and starts the sonograms' job. A
/// loudspeaker without any measurement closes it with a warning.
void update_directivity_window(DirectivityWindow& window, const DirectivityWork& work);

/// A direction off the axis, in whole degrees.
struct OffAxisAngle {
    std::int32_t horizontal_deg = 0;
    std::int32_t vertical_deg = 0;
};

/// The direction whose sum the spectrogram analyses, when it is not the axis: the graphs' display angle, outside a room
/// calibration, while the sum at that angle exists.
std::optional<OffAxisAngle> spectrogram_angle(const project::Project& project, const project::Settings& settings,
                                              const engine::Totals& totals);

/// What the spectrogram analyses now: the predicted sum (a room's average), or the sum at `spectrogram_angle`.
engine::SpectrogramSource spectrogram_source(const project::Project& project, const project::Settings& settings,
                                             const engine::Totals& totals);

} // namespace korvel::app
