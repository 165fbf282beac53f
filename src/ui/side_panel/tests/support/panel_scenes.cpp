#include "ui/side_panel/tests/support/panel_scenes.h"

#include "engine/tests/support/loudspeakers.h"
#include "project/linking.h"
#include "project/new_project.h"

namespace korvel::ui::fixtures {

using namespace engine::fixtures;
using project::CrossoverSide;

project::Project measured_loudspeaker(std::size_t count) {
    std::vector<project::Driver> drivers;
    for (std::size_t index = 0; index < count; ++index)
        drivers.push_back(driver_at(index));
    cross_over(drivers[0], drivers[1], 2000.0);
    project::Project project = loudspeaker(std::move(drivers));
    project.show_gd = project.show_phase = false;
    project::link_crossover_filters(project, {0, CrossoverSide::Lp}, {1, CrossoverSide::Hp});
    return project;
}

project::Project amplifier_project(project::FirPosition position) {
    project::Project project = project::new_project(project::HypexFusionAmp{project::DeviceModel::FA253, position}, {});
    project.speakers[0] = driver_at(0);
    project::ensure_unique_driver_uids(project);
    return project;
}

std::vector<PanelScene> panel_scenes() {
    project::Project crowded = measured_loudspeaker(2);
    crowded.use_indiv_taps = true;
    crowded.speakers[0].file_name = "Woofer of 18 cm in its sealed cabinet, measured at one metre";
    project::Project positions = room({pulse(100), pulse(120), pulse(140)});
    positions.speakers[1].enabled = false;
    return {{"new", project::new_project(project::LoudspeakerDesign{}, {})},
            {"two_way", measured_loudspeaker(2)},
            {"crowded", crowded},
            {"room", positions},
            {"fir_in", amplifier_project(project::FirPosition::Input)},
            {"fir_out", amplifier_project(project::FirPosition::Output)}};
}

} // namespace korvel::ui::fixtures
