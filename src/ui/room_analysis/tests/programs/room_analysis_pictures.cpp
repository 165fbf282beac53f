// Saves pictures of every tab of the Room Analysis window, to be looked at: "room_analysis_pictures FOLDER ROOM.wav".
// The room's response becomes three positions, shifted copies of it.

#include "base/format.h"
#include "base/language.h"
#include "engine/tests/support/loudspeakers.h"
#include "io/wav.h"
#include "ui/tests/support/test_window.h"

#include <cstdio>

using namespace korvel;

namespace {

const std::array<std::pair<const char*, const char*>, 6> tabs{{{"Decay times", "Temps de décroissance"},
                                                               {"Clarity", "Clarté"},
                                                               {"Reflections", "Réflexions"},
                                                               {"Spread", "Dispersion"},
                                                               {"Modes", "Modes"},
                                                               {"Findings and room", "Constats et pièce"}}};

project::Project three_positions(const io::WavImpulse& room) {
    std::vector<dsp::Signal> positions;
    for (const auto& [shift, gain] : {std::pair(0uz, 1.0), std::pair(37uz, 0.8), std::pair(91uz, 1.2)}) {
        dsp::Signal shifted(shift, 0.0);
        for (const double sample : room.samples)
            shifted.push_back(gain * sample);
        positions.push_back(std::move(shifted));
    }
    project::Project project = engine::fixtures::room(std::move(positions));
    const char* names[] = {"Sofa left", "Sofa centre", "Sofa right"};
    for (std::size_t i = 0; i < project.speakers.size(); ++i) {
        project.speakers[i].init_fs = room.sample_rate;
        project.speakers[i].file_name = names[i];
    }
    project.room_geometry = {.dimensions_m = project::Triple{5.8, 4.2, 2.5},
                             .surfaces_m = project::Triple{0.6, 1.1, 0.9}};
    return project;
}

void save_tabs(const std::filesystem::path& folder, const project::Project& room, const gui::DriverOptions& options,
               Language language, std::string_view name) {
    ui::TestWindow korvel(options);
    set_language(language);
    korvel.open(room);
    korvel.menu({tr("View", "Affichage"), tr("Room Analysis", "Analyse de la pièce")});
    korvel.use_window_titled(tr("Room Analysis", "Analyse de la pièce"));
    korvel.resize({1000, 700});
    korvel.run_until(
        [&] { return korvel.app.engine.room_analysis.latest() && !korvel.app.engine.room_analysis.computing(); });
    korvel.frame();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        korvel.click(tr(tabs[i].first, tabs[i].second));
        korvel.screenshot(folder / sformat("room-analysis-{}-{}.png", i + 1, name));
    }
    // The main window's graphs with the room's overlays.
    korvel.app.project.show_room_modes = korvel.app.project.show_schroeder = true;
    korvel.app.project.show_boundary_interference = true;
    korvel.use_window(gui::main_window);
    korvel.run_until_at_rest();
    korvel.screenshot(folder / sformat("room-overlays-{}.png", name));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("room_analysis_pictures FOLDER ROOM.wav\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const auto read = io::read_wav_ir(argv[2]);
    if (!read) {
        std::fputs((read.error().en + '\n').c_str(), stderr);
        return 1;
    }
    const project::Project room = three_positions(*read);
    save_tabs(folder, room, {.size = {1200, 900}}, Language::English, "dark");
    save_tabs(folder, room, {.size = {1200, 900}, .scale = 2, .dark = false}, Language::French, "light-french");
}
