#include "ui/filters/tests/support/filter_scenes.h"

#include "app/filter_windows.h"
#include "app/filters/iir_rules.h"
#include "dsp/design/target_curve.h"
#include "dsp/design/tests/support/design_fixtures.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/linking.h"

namespace korvel::ui {

using namespace dsp::design_fixtures;
using dsp::FilterType;

std::vector<dsp::IIRFilter> assorted_filters(std::size_t count) {
    std::vector<dsp::IIRFilter> filters(count, peak(0, -2.5, 1.4));
    for (std::size_t i = 0; i < count; ++i) {
        app::set_filter_type(filters[i], static_cast<FilterType>((i + 3) % 10), std::nullopt);
        filters[i].freq = 18000.0 * static_cast<double>(i + 1) / static_cast<double>(count);
        filters[i].freq2 = 0.9 * filters[i].freq;
        filters[i].enabled = i % 7 != 5;
        filters[i].locked = i % 4 == 1;
    }
    return filters;
}

project::Project filtered_loudspeaker() {
    using project::CrossoverSide;
    project::Project project = engine::fixtures::loudspeaker(
        {engine::fixtures::driver_at(
             0, impulse_through({high_pass(FilterType::Butterworth, 60, 4), peak(900, 4, 2)}, 100)),
         engine::fixtures::driver_at(1)});
    project::Driver& woofer = project.speakers[0];
    woofer.file_name = "Woofer";
    project.speakers[1].file_name = "Tweeter";
    engine::fixtures::cross_over(woofer, project.speakers[1], 2000);
    ensure_unique_driver_uids(project);
    link_crossover_filters(project, {0, CrossoverSide::Lp}, {1, CrossoverSide::Hp});

    woofer.has_hp_filter = woofer.has_corr_filter = woofer.cor.phase_enabled = true;
    woofer.iir_filters = {assorted_filters(10), true};
    dsp::set_harman_target_points(woofer.cor.target_curve_config);
    woofer.cor.target_curve_config.filters = {high_pass(FilterType::Butterworth, 40, 2), peak(3000, -3, 1),
                                              assorted_filters(6).back()};
    project.phase_target.filters = {high_pass(FilterType::LinkwitzRiley, 300, 4)};

    project.has_global_corr_filter = project.global_iir.enabled = true;
    project.iir_filter_tab = project::auto_eq_tab;
    project.auto_eq = {assorted_filters(10), true};
    return project;
}

void open_all_filter_windows(app::WindowState& windows) {
    for (int kind = 0; kind <= static_cast<int>(app::FilterWindowKind::GlobalCorrection); ++kind)
        app::filter_window_flag(windows, {static_cast<app::FilterWindowKind>(kind)}) = true;
    for (int kind = 0; kind <= static_cast<int>(app::TargetCurveKind::GlobalPhase); ++kind)
        app::open_target_curve_window(windows.target_curve_windows, static_cast<app::TargetCurveKind>(kind));
}

} // namespace korvel::ui
