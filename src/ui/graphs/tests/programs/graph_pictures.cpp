// Saves pictures of the graphs, to be looked at: "graph_pictures FOLDER [ROOM.wav]".

#include "base/language.h"
#include "dsp/design/tests/support/design_fixtures.h"
#include "dsp/signal/units.h"
#include "engine/tests/support/loudspeakers.h"
#include "io/wav.h"
#include "ui/tests/support/test_window.h"

#include <cstdio>

using namespace korvel;
namespace fixtures = engine::fixtures;

namespace {

/// A piston with a resonance, which begins to beam at `beaming_hz`.
dsp::Signal piston(double resonance_hz, double beaming_hz, engine::AnglePair angles) {
    using namespace dsp::design_fixtures;
    const double off_axis = std::abs(angles.horizontal + angles.vertical) * dsp::radians_per_degree;
    const double treble_hz = std::min(22'000.0, beaming_hz / (0.2 + 0.8 * off_axis));
    return impulse_through({high_pass(dsp::FilterType::Butterworth, resonance_hz, 2), peak(6 * resonance_hz, -1.5, 2),
                            peak(0.7 * beaming_hz, 2, 3), low_pass(dsp::FilterType::Butterworth, treble_hz, 1)},
                           100);
}

project::Project three_way() {
    struct Way {
        const char* name;
        double resonance_hz;
        double beaming_hz;
    };
    std::vector<project::Driver> drivers;
    for (const Way& way : {Way{"Woofer", 38, 700}, Way{"Midrange", 120, 2800}, Way{"Tweeter", 900, 9000}}) {
        project::Driver& driver = drivers.emplace_back(fixtures::driver_at(drivers.size()));
        driver.file_name = way.name;
        fixtures::measure_directions(driver, fixtures::both_orbits(), [&](engine::AnglePair angles) {
            return piston(way.resonance_hz, way.beaming_hz, angles);
        });
    }
    fixtures::cross_over(drivers[0], drivers[1], 350);
    fixtures::cross_over(drivers[1], drivers[2], 2500);
    project::Project design = fixtures::loudspeaker(std::move(drivers));
    design.show_early_reflections = design.show_sound_power = design.time_centered_phase = true;
    design.show_gd = false;
    return design;
}

void save_loudspeaker(const std::filesystem::path& folder, const gui::DriverOptions& options, Language language,
                      std::string_view name) {
    ui::TestWindow korvel(options);
    set_language(language);
    const auto save = [&](std::string_view what) { korvel.screenshot(folder / sformat("{}-{}.png", what, name)); };
    korvel.open(three_way());
    korvel.move_to(korvel.find("Magnitude [dB]").rect.at({0.55f, 0.12f}));
    save("three-way");
    korvel.click(tr("Graphs", "Graphes"));
    korvel.toggle(tr("Group Delay", "Retard de groupe"));
    korvel.toggle(tr("Step Response", "Réponse indicielle"));
    korvel.toggle(tr("Harmonic Distortion", "Distorsion harmonique"));
    korvel.run_until_at_rest();
    save("switches");
    korvel.key(gui::Key::Escape);
    korvel.click(tr("Angle: 0°", "Angle\u00a0: 0°"));
    korvel.click("H 30°");
    korvel.run_until_at_rest();
    korvel.hover("V -40°");
    save("angles");
}

/// The overlay of a time window, the legend of the most drivers that a project can have, and a detached plot.
void save_extremes(const std::filesystem::path& folder) {
    std::vector<project::Driver> drivers;
    for (double resonance_hz = 20; drivers.size() < project::max_drivers; resonance_hz *= 1.1)
        drivers.push_back(fixtures::driver_at(drivers.size(), piston(resonance_hz / 2, 9 * resonance_hz / 2, {})));
    drivers.back().ir_window_enabled = drivers.back().smart_window = true;
    drivers.back().window_start_ms = 1;
    drivers.back().window_stop_ms = 6;
    ui::TestWindow korvel;
    korvel.open(fixtures::loudspeaker(std::move(drivers)));
    korvel.app.project.show_sum = false;
    korvel.app.graphs.ir_window_highlight = {project::max_drivers - 1, korvel.app.clock.now()};
    korvel.move_to(korvel.find("Magnitude [dB]").rect.at({0.1f, 0.5f}));
    korvel.hover("Driver 20");
    korvel.screenshot(folder / "many-drivers.png");
    korvel.app.graphs.detach(project::GraphType::Impulse, project::DisplayMode::Speakers);
    korvel.frame();
    korvel.use_window_titled("Impulse Response (Drivers)");
    korvel.screenshot(folder / "detached.png");
}

Status save_room(const std::filesystem::path& folder, const std::filesystem::path& wav) {
    const auto read = io::read_wav_ir(wav);
    if (!read)
        return fail(read.error().en);
    project::Project room = fixtures::room({read->samples});
    room.speakers[0].init_fs = std::size_t(read->sample_rate);
    room.show_etc = room.show_rfz = true;
    room.show_gd = false;
    ui::TestWindow korvel;
    korvel.open(room);
    korvel.screenshot(folder / "room.png");
    return {};
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : ".";
    std::filesystem::create_directories(folder);
    save_loudspeaker(folder, {.size = {1500, 950}}, Language::English, "dark");
    save_extremes(folder);
    if (const Status saved = argc > 2 ? save_room(folder, argv[2]) : Status{}; !saved) {
        std::fputs((saved.error() + '\n').c_str(), stderr);
        return 1;
    }
    save_loudspeaker(folder, {.size = {1000, 700}, .scale = 2, .dark = false}, Language::French, "light-french");
}
