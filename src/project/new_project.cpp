#include "project/new_project.h"

#include "project/enclosures.h"

#include <algorithm>

namespace korvel::project {

namespace {

void fit_to_amplifier(Project& project, const HypexFusionAmp& amplifier) {
    const bool at_outputs = amplifier.fir_position == FirPosition::Output;
    project.fs_idx = fusionamp_fs_idx;
    project.n_taps = at_outputs ? fusionamp_output_taps : fusionamp_unused_taps;
    project.global_fir_n_taps = at_outputs ? fusionamp_unused_taps : fusionamp_input_taps;
    project.speakers.clear();
    for (std::size_t output = 0; output < channel_count(amplifier.model); ++output)
        project.speakers.push_back(new_driver(output));
    project.n_speakers = static_cast<std::uint32_t>(project.speakers.size());
}

} // namespace

Project new_project(const ProjectMode& mode, const NewProjectDefaults& defaults) {
    Project project = default_project();
    project.mode = mode;
    apply_new_project_defaults(project, defaults);
    if (const HypexFusionAmp* amplifier = project.amplifier())
        fit_to_amplifier(project, *amplifier);
    ensure_unique_driver_uids(project);
    assign_drivers_to_enclosures(project);
    return project;
}

void apply_new_project_defaults(Project& project, const NewProjectDefaults& defaults) {
    project.fs_idx = std::min(defaults.default_fs_idx, max_fs_idx);
    project.n_taps = std::min(defaults.default_n_taps, max_taps);
    project.global_fir_n_taps = std::min(defaults.default_global_n_taps, max_taps);
    project.smooth_idx = std::min(defaults.default_smoothing_idx, max_smooth_idx);
    project.display_mode = defaults.default_display_mode;
    project.unwrap_phase = defaults.default_unwrap_phase;
    project.time_centered_phase = defaults.default_time_centered_phase;
    project.sync_x_axis = defaults.default_sync_x_axis;
    project.show_freq = defaults.default_show_frequency;
    project.show_thd = defaults.default_show_thd;
    project.show_gd = defaults.default_show_group_delay;
    project.show_phase = defaults.default_show_phase;
    project.show_impulse = defaults.default_show_impulse;
    project.show_step = defaults.default_show_step;
    project.show_etc = defaults.default_show_etc;
    project.show_sum = defaults.default_show_sum;
    project.show_listening_window = defaults.default_show_listening_window;
    project.show_predicted_in_room = defaults.default_show_predicted_in_room;
    project.show_di = defaults.default_show_di;
    project.show_early_reflections = defaults.default_show_early_reflections;
    project.show_sound_power = defaults.default_show_sound_power;
    project.show_early_reflections_di = defaults.default_show_early_reflections_di;
    project.show_pir_revised = defaults.default_show_pir_revised;
    project.show_early_pir_revised = defaults.default_show_early_pir_revised;
    project.show_sound_power_revised = defaults.default_show_sound_power_revised;
    project.show_er_bounces = defaults.default_show_er_bounces;
}

} // namespace korvel::project
