#pragma once

#include "base/language.h"
#include "project/crossover_link.h"
#include "project/driver.h"
#include "project/geometry.h"
#include "project/limits.h"
#include "project/project_mode.h"
#include "project/room_sources.h"
#include "project/version.h"
#include "project/view_settings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvel::project {

/// How the positions of a room are averaged: in power, or aligned in time and with their phase.
enum class RoomAverage : std::uint8_t { Power, Aligned };

/// The processor or tool in whose convention the widths of peaking filters are shown and entered.
enum class IirQPlatform : std::uint8_t {
    Cookbook,
    BehringerDcx2496,
    CamillaDsp,
    HypexFilterDesign,
    RePhase,
    Rew,
    SigmaStudio,
    SigmaStudioClassic,
    PeakQ,
    ClassicQ,
    Octaves,
};

/// The settings of a project that undo brings back, apart from its drivers.
struct ProjectSettings {
    std::uint32_t n_speakers = 1; ///< The number of drivers; see Project::drivers().
    std::size_t fs_idx = 1;       ///< Into `sample_rates`.
    std::uint32_t n_taps = INIT_TAPS;
    std::uint32_t pad_taps = 0;  ///< Zeros appended to exported FIRs.
    bool use_indiv_taps = false; ///< Each driver has its own `n_taps` and `pad_taps`.
    std::vector<CrossoverLink> crossover_links;
    bool auto_align_delays = false;
    bool auto_level = false;

    dsp::IIRFilters global_iir;
    dsp::AutoEqFilters auto_eq;
    std::size_t iir_filter_tab = 0; ///< `auto_eq_tab` selects `auto_eq`, any other value `global_iir`.
    bool has_global_corr_filter = false;
    dsp::COR global_cor;
    std::uint32_t global_fir_n_taps = INIT_TAPS;
    double global_final_window_beta = 0.0;
    dsp::TargetCurveConfig phase_target;

    SpeakerGeometry speaker_geometry{.next_id = 1, .calculation_distance_mm = 2000.0};
    RoomGeometry room_geometry;
    RoomAverage room_average = RoomAverage::Power;
    bool room_shared_phase = true; ///< The power average keeps the excess phase that the positions have in common.
    bool legacy_fir_correction_tuning = false; ///< Every magnitude correction designs with its range, not its strength.
    IirQPlatform iir_q_platform = IirQPlatform::Cookbook;
    bool adaptive_crossover_smoothing = true; ///< Less smoothing within half an octave of a crossover.

    bool operator==(const ProjectSettings&) const = default;
};

/// Everything that a project file holds. A copy shares every sample and curve.
struct Project : ProjectSettings, ProjectView {
    ProjectMode mode;
    std::vector<Driver> speakers = std::vector<Driver>(1);

    // Taken from their windows at each save.
    std::optional<SpectrogramSettings> spectrogram;
    std::optional<DirectivitySonogramSettings> directivity_sonogram;

    // Computed, and stored.
    std::vector<dsp::SecondOrderSection> global_iir_sos;
    std::vector<dsp::SecondOrderSection> auto_eq_sos;
    double global_fir_delay_ms = 0.0;

    bool need_update = true;   ///< An edit asks for a recompute.
    bool need_rebuild = false; ///< The measurements are rebuilt before that recompute; not stored.
    bool need_refresh = false; ///< A recompute is asked for that no edit made; not stored.

    std::string version{app_version}; ///< Of the program that wrote the file.
    std::string _format_version{format_version};

    /// The loudspeaker as the sources of a room simulation, made afresh for each project file written; never read.
    std::optional<RoomSources> tolvane_room;

    ProjectSettings& settings() { return *this; }
    const ProjectSettings& settings() const { return *this; }
    ProjectView& view() { return *this; }
    const ProjectView& view() const { return *this; }

    /// The drivers in use: the first `n_speakers`, which in an installed project are all of them.
    std::span<Driver> drivers();
    std::span<const Driver> drivers() const;

    /// The index of the first driver with this uid; nothing for 0.
    std::optional<std::size_t> driver_index(std::uint64_t uid) const;

    /// In Hz.
    std::uint32_t sample_rate() const { return sample_rate_at(fs_idx); }

    /// Whether the drivers are measurement positions.
    bool is_room_calibration() const { return std::holds_alternative<RoomCalibration>(mode); }

    /// The amplifier that the project is made for, or null.
    const HypexFusionAmp* amplifier() const { return std::get_if<HypexFusionAmp>(&mode); }

    /// Say which part is meant: `a.settings() == b.settings()`, or eq_driver_records().
    bool operator==(const Project&) const = delete;
};

/// A loudspeaker design with one new driver.
Project default_project();

/// The uid of each driver once every driver whose own is 0 or already belongs to an earlier driver has a fresh one.
std::vector<std::uint64_t> unique_driver_uids(const Project& project);

/// Gives a fresh uid to every driver whose own is 0 or already belongs to an earlier driver.
void ensure_unique_driver_uids(Project& project);

/// The driver's name, or "Driver 3" when it has none or does not exist ("Measurement 3" in a room calibration).
std::string driver_display_name(const Project& project, std::size_t index);

/// That name in both languages, for a text that is drawn in the language in use: "Driver 3" is "HP 3" in French.
Phrase driver_display_phrase(const Project& project, std::size_t index);

} // namespace korvel::project
