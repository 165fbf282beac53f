// Saves pictures of the analysis windows, to be looked at: "analysis_pictures FOLDER [EXAMPLE]". With EXAMPLE, the
// folder that scripts/example wrote, the directivity window shows the example loudspeaker.

#include "base/format.h"
#include "base/language.h"
#include "engine/tests/support/loudspeakers.h"
#include "io/wav.h"
#include "ui/sweep_spectrogram/tests/support/swept_loudspeaker.h"
#include "ui/tests/support/test_window.h"

#include <cstdio>
#include <stdexcept>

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

/// The two-way of scripts/example, each driver measured every 10° on both orbits, crossed over at 2 kHz.
project::Project example_loudspeaker(const std::filesystem::path& example) {
    project::Project project = engine::fixtures::two_way();
    const std::pair<std::size_t, std::string_view> drivers[] = {{0, "woofer"}, {1, "tweeter"}};
    for (const auto& [index, driver_name] : drivers) {
        project::Driver& driver = project.speakers[index];
        driver.file_name = std::string(driver_name == "woofer" ? "Woofer" : "Tweeter");
        engine::fixtures::measure_directions(driver, engine::fixtures::both_orbits(10), [&](engine::AnglePair angles) {
            const std::filesystem::path file =
                example / driver_name / sformat("{}_v{}h{}.wav", driver_name, angles.vertical, angles.horizontal);
            PhraseResult<io::WavImpulse> read = io::read_wav_ir(file);
            if (!read)
                throw std::runtime_error(read.error().en);
            return std::move(read->samples);
        });
    }
    return project;
}

void save_directivity(const std::filesystem::path& folder, const gui::DriverOptions& options, Language language,
                      std::string_view name, const project::Project& loudspeaker) {
    ui::TestWindow korvel(options);
    set_language(language);
    korvel.open(loudspeaker);
    korvel.menu({tr("View", "Affichage"), tr("Directivity Analysis (R)", "Analyse de directivité (R)")});
    korvel.use_window_titled(tr("Directivity Analysis", "Analyse de directivité"));
    korvel.run_until([&] {
        const app::DirectivityWindow& window = korvel.app.analysis_windows.directivity;
        return window.sonograms && !window.job.running() && !window.needs_regeneration;
    });
    korvel.frame();
    korvel.screenshot(folder / sformat("directivity-sonogram-{}.png", name));
    korvel.click(tr("Overlay Plot", "Superposition"));
    korvel.frame();
    korvel.screenshot(folder / sformat("directivity-overlay-{}.png", name));
}

void save_sweep_spectrogram(const std::filesystem::path& folder, const gui::DriverOptions& options, Language language,
                            std::string_view name, const capture::fixtures::SweptSystem& system = {.duration_s = 5.0}) {
    ui::TestWindow korvel(options);
    set_language(language);
    korvel.open(ui::fixtures::two_way_with_a_swept_woofer(system));
    korvel.menu({tr("View", "Affichage"), tr("Sweep Spectrogram", "Spectrogramme du balayage")});
    korvel.use_window_titled(tr("Sweep Spectrogram", "Spectrogramme du balayage"));
    korvel.run_until([&] { return !korvel.app.analysis_windows.sweep_spectrogram.job_running(); }, 120);
    korvel.toggle(tr("Harmonic guides", "Guides harmoniques"));
    korvel.frame();
    korvel.screenshot(folder / sformat("sweep-spectrogram-{}.png", name));
}

void save_distortion_ir(const std::filesystem::path& folder, const gui::DriverOptions& options, Language language,
                        std::string_view name) {
    ui::TestWindow korvel(options);
    set_language(language);
    korvel.open(ui::fixtures::two_way_with_a_swept_woofer(5.0));
    korvel.menu({tr("View", "Affichage"), tr("Distortion IR (J)", "RI de distorsion (J)")});
    korvel.use_window_titled(tr("Distortion Impulse Responses", "RI de distorsion"));
    korvel.frame();
    korvel.toggle(tr("Manual window", "Fenêtre manuelle"));
    korvel.run_until([&] { return korvel.app.project.speakers[0].measurements[0].thd_harmonic_window.has_value(); });
    korvel.click(tr("Show window", "Afficher la fenêtre"));
    korvel.frame();
    korvel.frame();
    korvel.screenshot(folder / sformat("distortion-ir-{}.png", name));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("analysis_pictures FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    save_views(folder, {.size = {1200, 900}}, Language::English, "dark");
    save_views(folder, {.size = {1200, 900}, .scale = 2, .dark = false}, Language::French, "light-french");
    const project::Project loudspeaker =
        argc > 2 ? example_loudspeaker(argv[2]) : engine::fixtures::two_way_with_orbits(10);
    save_directivity(folder, {.size = {1200, 900}}, Language::English, "dark", loudspeaker);
    save_directivity(folder, {.size = {1200, 900}, .scale = 2, .dark = false}, Language::French, "light-french",
                     loudspeaker);
    save_sweep_spectrogram(folder, {.size = {1000, 700}}, Language::English, "dark");
    save_sweep_spectrogram(folder, {.size = {1000, 700}, .scale = 2, .dark = false}, Language::French, "light-french");
    // A flat system with a little of the second and third harmonics, swept over the whole band.
    save_sweep_spectrogram(folder, {.size = {1000, 700}}, Language::English, "flat-system",
                           {.duration_s = 2.0, .start_hz = 20.0, .end_hz = 20000.0, .square = 0.01, .cube = 0.001});
    save_distortion_ir(folder, {.size = {1000, 700}}, Language::English, "dark");
    save_distortion_ir(folder, {.size = {1000, 700}, .scale = 2, .dark = false}, Language::French, "light-french");
}
