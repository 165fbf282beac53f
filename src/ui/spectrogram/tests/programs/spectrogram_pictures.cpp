// Saves pictures of the spectrogram window, to be looked at: "spectrogram_pictures FOLDER".

#include "base/format.h"
#include "base/language.h"
#include "engine/tests/support/loudspeakers.h"
#include "ui/tests/support/test_window.h"

#include <cstdio>

using namespace korvel;

namespace {

void save_views(const std::filesystem::path& folder, const gui::DriverOptions& options, Language language,
                std::string_view name) {
    ui::TestWindow korvel(options);
    set_language(language);
    korvel.open(engine::fixtures::two_way_with_orbits());
    korvel.menu({tr("View", "Affichage"), tr("Spectrogram (W)", "Spectrogramme (W)")});
    korvel.use_window_titled(tr("Spectrogram — Predicted Sum", "Spectrogramme — Somme prédite"));
    korvel.resize({1100, 800});
    const auto settle = [&] {
        korvel.run_until([&] { return !korvel.app.analysis_windows.spectrogram.jobs.job_running(); });
        korvel.frame();
    };
    const std::pair<const char*, const char*> transforms[] = {
        {"cqt", "CQT (Morlet)"}, {"stft", "STFT (Fourier)"}, {"csd", "CSD"}, {"burst", "Burst Decay"}};
    for (const auto& [file, label] : transforms) {
        korvel.click(label);
        settle();
        korvel.screenshot(folder / sformat("spectrogram-{}-{}.png", file, name));
    }
    korvel.click("3D");
    settle();
    korvel.screenshot(folder / sformat("spectrogram-waterfall-{}.png", name));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("spectrogram_pictures FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    save_views(folder, {.size = {1200, 900}}, Language::English, "dark");
    save_views(folder, {.size = {1200, 900}, .scale = 2, .dark = false}, Language::French, "light-french");
}
