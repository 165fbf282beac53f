#include "engine/directivity_curves.h"

#include "base/log.h"
#include "dsp/signal/curve.h"
#include "engine/directivity/revised_power.h"
#include "engine/directivity/spatial_average.h"
#include "engine/response/filter_chain.h"

#include <algorithm>

namespace korvel::engine {
namespace {

/// Whether a curve is shown that comes from the virtual driver with the global filters.
bool shows_cta_curves(const project::Project& project) {
    return !project.is_room_calibration() &&
           (project.show_predicted_in_room || project.show_early_reflections || project.show_sound_power ||
            project.show_early_reflections_di || project.show_pir_revised || project.show_early_pir_revised ||
            project.show_sound_power_revised || project.show_er_bounces);
}

bool shows_revised_power(const project::ProjectView& view) {
    return view.show_sound_power_revised || view.show_pir_revised || view.show_early_pir_revised;
}

void add_cta_curves(DirectivityCurves& curves, const project::Project& project, const GlobalFilterCopy& global_filters,
                    SourceCurves source) {
    const project::ProjectView& view = project;
    const dsp::Curve window = listening_window(source).value_or(dsp::Curve());
    const dsp::Curve power = sound_power(source);
    EarlyReflectionBounces bounces = early_reflection_bounces(source);
    const dsp::Curve reflections = early_reflections(bounces).value_or(dsp::Curve());
    // Without every way's place the revised curves take the sound power of the two orbits.
    const dsp::Curve revised_power =
        shows_revised_power(view) ? filtered_sound_power_revised(project, global_filters, window) : dsp::Curve();
    const auto in_room = [&](const InRoomWeights& weights) {
        const dsp::CurveView sound = is_revised(weights) && !revised_power.empty() ? revised_power : power;
        return weighted_in_room_response(weights, window, reflections, sound).value_or(dsp::Curve());
    };

    if (view.show_predicted_in_room)
        curves.predicted_in_room_pts = in_room(pir_weights);
    if (view.show_early_reflections || view.show_early_reflections_di)
        curves.early_reflections_pts = reflections;
    if (view.show_sound_power)
        curves.sound_power_pts = power;
    if (view.show_early_reflections_di && !reflections.empty())
        curves.early_reflections_di_pts = directivity_index(window, reflections);
    if (view.show_pir_revised)
        curves.pir_revised_pts = in_room(pir_revised_weights);
    if (view.show_early_pir_revised)
        curves.early_pir_revised_pts = in_room(early_pir_revised_weights);
    if (view.show_sound_power_revised)
        curves.sound_power_revised_pts = revised_power;
    for (std::size_t i = 0; view.show_er_bounces && i < bounces.size(); ++i)
        curves.er_bounces_pts[i] = std::move(bounces[i]).value_or(dsp::Curve());
}

} // namespace

bool has_offaxis_measurements(const project::Project& project) {
    return std::ranges::any_of(project.drivers(), [](const project::Driver& driver) {
        return driver.enabled && !std::ranges::all_of(driver.measurements, &project::MeasuredInput::is_on_axis);
    });
}

DirectivityCurves compute_directivity_curves(const project::Project& project, const GlobalFilterCopy& global_filters,
                                             const SpectrumSettings& spectrum, DirectivityExtras extras,
                                             const StopToken& stop) {
    const auto virtual_driver = [&](const GlobalFilterCopy& filters) {
        return build_virtual_driver(project.drivers(), filters, spectrum, stop).value_or(VirtualDriver());
    };
    DirectivityCurves curves;
    VirtualDriver source;
    if (extras.compute_di && has_offaxis_measurements(project)) {
        source = virtual_driver({});
        curves.di_pts = directivity_index(source);
    }
    log::debug("[OffAxis+DI Worker] DI computation complete ({} points)", curves.di_pts.size());

    const bool cta_curves = shows_cta_curves(project);
    if ((cta_curves || extras.sonogram_open) && (source.empty() || !global_filters.empty()))
        source = virtual_driver(global_filters);
    if (stop.is_raised())
        return curves;
    if (cta_curves)
        add_cta_curves(curves, project, global_filters, source);
    if (project.show_listening_window && !project.is_room_calibration())
        curves.listening_window_pts = total_listening_window(project.drivers(), global_filters, spectrum);
    if (extras.sonogram_open)
        curves.sonogram_vd = std::move(source);
    return curves;
}

} // namespace korvel::engine
