#include "agent/tests/support/assistant_app.h"
#include "app/project_files/saving.h"
#include "base/files.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/file/project_file.h"
#include "project/linking.h"
#include "project/new_project.h"
#include "project/tables.h"
#include "project/tests/support/json_edit.h"
#include "records/compare.h"
#include "records/json.h"

#include <gmock/gmock.h>

#include <cmath>
#include <fstream>

namespace korvel::agent {
namespace {

using project::Project;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// The loudspeaker that each damaged file is written from.
const Project& measured_two_way() {
    static const Project measured = engine::fixtures::two_way();
    return measured;
}

/// A file that holds what a project cannot, and what both front ends must say of it.
struct DamagedFile {
    std::string name;
    std::function<Project(Project)> damage;   ///< Applied to a measured two-way loudspeaker before it is written.
    std::string said;                         ///< What the window, the tool's answer and the check all say.
    std::string said_fr;                      ///< What the window says to a user who reads French; empty if untold.
    std::function<bool(const Project&)> kept; ///< Whether the project opened as the repair says.
    /// Edits the file's text after it is written; empty for none.
    std::function<std::string(std::string)> edit_text = {};
};

Project with_drivers(Project project, std::size_t count) {
    while (project.speakers.size() < count)
        project.speakers.push_back(project::new_driver(project.speakers.size()));
    project.n_speakers = static_cast<std::uint32_t>(count);
    return project;
}

std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::string first_driver_id(std::string text, std::string_view id) {
    const std::string at = R"("speakers":[{"id":)";
    const std::size_t start = text.find(at) + at.size();
    const std::size_t end = text.find(',', start);
    return text.replace(start, end - start, id);
}

const std::vector<DamagedFile>& damaged_files() {
    static const std::vector<DamagedFile> files{
        {"10,000 drivers", [](Project p) { return with_drivers(std::move(p), 10'000); },
         "This file holds 10000 drivers, and a project at most 50: drivers 51 to 10000 were left out", "",
         [](const Project& p) {
             return p.speakers.size() == 50 && p.n_speakers == 50 && p.speakers[1].measurements.size() == 1;
         }},
        {"an id out of range",
         [](Project p) {
             p.speakers[0].file_name = "Woofer";
             p.speakers[1].file_name = "Tweeter";
             return p;
         },
         "Woofer: id could not be read and has its default", "",
         [](const Project& p) {
             return p.speakers.size() == 2 && p.speakers[0].file_name == "Woofer" &&
                    p.speakers[1].file_name == "Tweeter" && p.speakers[0].measurements.size() == 1 &&
                    p.speakers[1].measurements.size() == 1;
         },
         [](std::string text) { return first_driver_id(std::move(text), "1000000000000000000"); }},
        {"an absurd sample",
         [](Project p) {
             std::vector<double> samples = p.speakers[1].measurements[0].raw_spk_ir.to_vector();
             samples[samples.size() / 2] = 1e30;
             p.speakers[1].measurements[0].raw_spk_ir = Samples(std::move(samples));
             return p;
         },
         "impulse response: 1 sample that is not a number or beyond ±1000000, set to 0",
         "réponse impulsionnelle\u00A0: 1 échantillon qui n'est pas un nombre ou au-delà de ±1000000, mis à 0",
         [](const Project& p) {
             std::vector<double> expected = measured_two_way().speakers[1].measurements[0].raw_spk_ir.to_vector();
             expected[expected.size() / 2] = 0;
             return p.speakers[1].measurements[0].raw_spk_ir.to_vector() == expected;
         }},
        {"a gain of 1e308",
         [](Project p) {
             p.speakers[0].gain = 1e308;
             return p;
         },
         "gain (dB) = 1e308 is out of range, using 40", "gain (dB) = 1e308 hors limites, valeur utilisée\u00A0: 40",
         [](const Project& p) { return p.speakers[0].gain == 40; }},
        {"a level offset of 1e308 dB",
         [](Project p) {
             p.speakers[1].level_offset_db = 1e308;
             return p;
         },
         "level offset (dB) = 1e308 is out of range, using 60",
         "décalage de niveau (dB) = 1e308 hors limites, valeur utilisée\u00A0: 60",
         [](const Project& p) { return p.speakers[1].level_offset_db == 60; }},
        {"a box 1e308 mm wide",
         [](Project p) {
             p.speaker_geometry.enclosures.emplace_back().shape = project::Parallelepiped{.width_mm = 1e308};
             return p;
         },
         "width (mm) = 1e308 is out of range, using 5000",
         "largeur (mm) = 1e308 hors limites, valeur utilisée\u00A0: 5000",
         [](const Project& p) {
             const auto* box = p.speaker_geometry.enclosures.empty()
                                   ? nullptr
                                   : std::get_if<project::Parallelepiped>(&p.speaker_geometry.enclosures[0].shape);
             return box && box->width_mm == 5000;
         }},
        {"a measurement rate of 7 Hz",
         [](Project p) {
             p.speakers[1].init_fs = 7;
             return p;
         },
         "measurement sample rate (Hz) = 7 is out of range, using 1000",
         "fréquence d'échantillonnage de la mesure (Hz) = 7 hors limites, valeur utilisée\u00A0: 1000",
         [](const Project& p) { return p.speakers[1].init_fs == 1000; }},
        {"a measurement rate of 4294967295 Hz",
         [](Project p) {
             p.speakers[0].init_fs = 4294967295U;
             return p;
         },
         "measurement sample rate (Hz) = 4294967295 is out of range, using 768000",
         "fréquence d'échantillonnage de la mesure (Hz) = 4294967295 hors limites, valeur utilisée\u00A0: 768000",
         [](const Project& p) { return p.speakers[0].init_fs == 768000; }},
        {"no FIR taps",
         [](Project p) {
             p.n_taps = 0;
             return p;
         },
         "project: driver FIR taps = 0 is out of range, using 32",
         "projet\u00A0: taps des FIR des HP = 0 hors limites, valeur utilisée\u00A0: 32",
         [](const Project& p) { return p.n_taps == 32; }},
        {"a rate index of 99",
         [](Project p) {
             p.fs_idx = 99;
             return p;
         },
         "project: sampling frequency unknown (entry 100 of its list), using 192000 Hz",
         "projet\u00A0: fréquence d'échantillonnage inconnue (entrée 100 de sa liste), 192000\u00A0Hz utilisés",
         [](const Project& p) { return p.sample_rate() == 192000; }},
        {"a count of 4294967295 drivers",
         [](Project p) {
             p.n_speakers = 4294967295U;
             return p;
         },
         "project: number of drivers = 4294967295 does not match the 2 drivers, using the driver list",
         "projet\u00A0: nombre de HP = 4294967295 ne correspond pas aux 2 HP, la liste des HP est utilisée",
         [](const Project& p) { return p.n_speakers == 2 && p.speakers.size() == 2; }},
        {"two drivers of one uid",
         [](Project p) {
             p.speakers[1].uid = p.speakers[0].uid;
             return p;
         },
         "is another driver's, a new one is given", "est celui d'un autre HP, un nouveau est donné",
         [](const Project& p) {
             return p.speakers[0].uid == measured_two_way().speakers[0].uid && p.speakers[1].uid != p.speakers[0].uid &&
                    p.speakers[1].uid != 0;
         }},
        {"a crossover of order 1e9",
         [](Project p) {
             p.speakers[0].lp.order = 1'000'000'000;
             return p;
         },
         "low-pass, order = 1000000000 is out of range, using 10",
         "passe-bas, ordre = 1000000000 hors limites, valeur utilisée\u00A0: 10",
         [](const Project& p) { return p.speakers[0].lp.order == 10; }},
        {"a delay of 1e9 ms",
         [](Project p) {
             p.speakers[1].time_delay_ms = 1e9;
             return p;
         },
         "delay (ms) = 1000000000 is out of range, using 1000",
         "retard (ms) = 1000000000 hors limites, valeur utilisée\u00A0: 1000",
         [](const Project& p) { return p.speakers[1].time_delay_ms == 1000; }},
        {"a FIR offset delay of -1e9 ms",
         [](Project p) {
             p.speakers[0].fir_comp_delay_ms = -1e9;
             return p;
         },
         "FIR offset delay (ms) = -1000000000 is out of range, using -1000",
         "retard de décalage FIR (ms) = -1000000000 hors limites, valeur utilisée\u00A0: -1000",
         [](const Project& p) { return std::abs(p.speakers[0].fir_comp_delay_ms) <= 1000; }},
        {"a global FIR offset delay of 1e9 ms",
         [](Project p) {
             p.global_cor.fir_comp_delay_ms = 1e9;
             return p;
         },
         "global correction: FIR offset delay (ms) = 1000000000 is out of range, using 1000",
         "correction globale\u00A0: retard de décalage FIR (ms) = 1000000000 hors limites, valeur utilisée\u00A0: 1000",
         [](const Project& p) { return std::abs(p.global_cor.fir_comp_delay_ms) <= 1000; }},
        {"a target curve's Bessel filter of order 1e9",
         [](Project p) {
             p.global_cor.target_curve_config.filters.push_back(
                 {.filter_type = dsp::FilterType::Bessel, .order = 1'000'000'000});
             return p;
         },
         "global filters: target curve's filter 1, order = 1000000000 is out of range, using 24",
         "filtres globaux\u00A0: filtre 1 de la courbe cible, ordre = 1000000000 hors limites, valeur utilisée\u00A0: 24",
         [](const Project& p) { return p.global_cor.target_curve_config.filters.back().order == 24; }},
        {"a Kaiser beta of -1e30",
         [](Project p) {
             p.speakers[0].lp.kaiser_beta = -1e30;
             return p;
         },
         "low-pass, Kaiser β = -1e30 is out of range, using 0",
         "passe-bas, Kaiser β = -1e30 hors limites, valeur utilisée\u00A0: 0",
         [](const Project& p) { return p.speakers[0].lp.kaiser_beta == 0; }},
        {"a correction's Kaiser beta of -1e30",
         [](Project p) {
             p.speakers[1].cor.kaiser_beta = -1e30;
             return p;
         },
         "correction Kaiser β = -1e30 is out of range, using 0",
         "Kaiser β de la correction = -1e30 hors limites, valeur utilisée\u00A0: 0",
         [](const Project& p) { return p.speakers[1].cor.kaiser_beta == 0; }},
        {"an IIR filter of Q -5",
         [](Project p) {
             p.speakers[0].iir_filters.filters.push_back({.filter_type = dsp::FilterType::Peq, .q = -5});
             return p;
         },
         "IIR filter 1, Q = -5 is out of range, using 0.05",
         "filtre IIR 1, Q = -5 hors limites, valeur utilisée\u00A0: 0,05",
         [](const Project& p) { return p.speakers[0].iir_filters.filters.back().q == 0.05; }},
        {"a target curve's filter of gain 1e308",
         [](Project p) {
             p.global_cor.target_curve_config.filters.push_back(
                 {.filter_type = dsp::FilterType::Peq, .gain_db = 1e308});
             return p;
         },
         "global filters: target curve's filter 1, gain (dB) = 1e308 is out of range, using 20",
         "filtres globaux\u00A0: filtre 1 de la courbe cible, gain (dB) = 1e308 hors limites, valeur utilisée\u00A0: 20",
         [](const Project& p) { return p.global_cor.target_curve_config.filters.back().gain_db == 20; }},
        {"a stored distortion curve at 1e30",
         [](Project p) {
             project::OffAxisMeasurement& measurement = p.speakers[0].measurements[0];
             measurement.dist_spk_ir = {};
             measurement.thd_curve = project::SharedCurve(std::vector<dsp::CurvePoint>{{1000, 0.01}, {2000, 1e30}});
             return p;
         },
         "THD curve holds values that are not numbers or beyond ±1000000, dropped",
         "courbe de DHT contient des valeurs qui ne sont pas des nombres ou au-delà de ±1000000, supprimée",
         [](const Project& p) { return p.speakers[0].measurements[0].thd_curve.empty(); }},
        {"an Auto EQ of no evaluations",
         [](Project p) {
             p.auto_eq.params.max_evals = 0;
             return p;
         },
         "global filters: Auto EQ evaluations = 0 is out of range, using 10",
         "filtres globaux\u00A0: évaluations de l'Auto EQ = 0 hors limites, valeur utilisée\u00A0: 10",
         [](const Project& p) { return p.auto_eq.params.max_evals == 10; }},
        {"a correction gain of 20.5 dB",
         [](Project p) {
             p.speakers[1].cor.gain = 20.5;
             return p;
         },
         "correction gain (dB) = 20.5 is out of range, using 20",
         "gain de la correction (dB) = 20,5 hors limites, valeur utilisée\u00A0: 20",
         [](const Project& p) { return p.speakers[1].cor.gain == 20; }},
        {"a high-pass cutoff of 1e9 Hz",
         [](Project p) {
             p.speakers[1].hp.freq = 1e9;
             return p;
         },
         "high-pass, cutoff (Hz) = 1000000000 is out of range, using",
         "passe-haut, coupure (Hz) = 1000000000 hors limites, valeur utilisée\u00A0:",
         [](const Project& p) { return p.speakers[1].hp.freq < 1e9; }},
        {"an Auto EQ filter of Q 0.001",
         [](Project p) {
             p.speakers[0].auto_eq.filters.push_back({.filter_type = dsp::FilterType::Peq, .q = 0.001});
             return p;
         },
         "Auto EQ filter 1, Q = 0.001 is out of range, using 0.05",
         "filtre 1 de l'Auto EQ, Q = 0,001 hors limites, valeur utilisée\u00A0: 0,05",
         [](const Project& p) { return p.speakers[0].auto_eq.filters.back().q == 0.05; }},
        {"a correction phase target's filter of order 1e9",
         [](Project p) {
             p.speakers[0].cor.phase_target_config.filters.push_back(
                 {.filter_type = dsp::FilterType::Bessel, .order = 1'000'000'000});
             return p;
         },
         "correction phase target's filter 1, order = 1000000000 is out of range, using 24",
         "filtre 1 de la cible de phase de la correction, ordre = 1000000000 hors limites, valeur utilisée\u00A0: 24",
         [](const Project& p) { return p.speakers[0].cor.phase_target_config.filters.back().order == 24; }},
        {"an Auto EQ target's filter of gain -1e308",
         [](Project p) {
             p.auto_eq.params.target_curve_config.filters.push_back(
                 {.filter_type = dsp::FilterType::Peq, .gain_db = -1e308});
             return p;
         },
         "global filters: Auto EQ target's filter 1, gain (dB) = -1e308 is out of range, using -20",
         "filtres globaux\u00A0: filtre 1 de la cible de l'Auto EQ, gain (dB) = -1e308 hors limites, valeur "
         "utilisée\u00A0: -20",
         [](const Project& p) { return p.auto_eq.params.target_curve_config.filters.back().gain_db == -20; }},
        {"a phase target's filter of second Q 1000.5",
         [](Project p) {
             p.phase_target.filters.push_back({.filter_type = dsp::FilterType::Peq, .q2 = 1000.5});
             return p;
         },
         "global filters: phase target's filter 1, second Q = 1000.5 is out of range, using",
         "filtres globaux\u00A0: filtre 1 de la cible de phase, second Q = 1000,5 hors limites, valeur utilisée",
         [](const Project& p) { return p.phase_target.filters.back().q2 < 1000; }},
        {"a smoothing of entry 100",
         [](Project p) {
             p.smooth_idx = 99;
             return p;
         },
         "project: smoothing unknown (entry 100 of its list), using entry",
         "projet\u00A0: lissage inconnu (entrée 100 de sa liste), entrée",
         [](const Project& p) { return p.smooth_idx <= project::max_smooth_idx; }},
    };
    return files;
}

struct DamagedProjects : testing::Test, AssistantApp {
    std::filesystem::path write(const DamagedFile& damaged) {
        const std::filesystem::path file = folder / "damaged.kvl";
        Project project = damaged.damage(measured_two_way());
        project.version = project::app_version;
        EXPECT_TRUE(project::write_project_file(file, std::move(project)));
        if (damaged.edit_text) {
            const std::string text = damaged.edit_text(project::read_project_file(file).value());
            std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        }
        return file;
    }

    /// The message that stays until the user closes it: a toast passes before a user has read a long list.
    const std::string& window_says() const { return tr(notices.message); }
    /// With the toasts, for what is no loss of the file but of the work done on it.
    std::string window_tells() const { return tr(notices.message) + "\n" + join(toast_texts(), "\n"); }
};

TEST_F(DamagedProjects, OpenSayingWhatIsWrongAndAreNeverSavedOverUnasked) {
    for (const DamagedFile& damaged : damaged_files()) {
        SCOPED_TRACE(damaged.name);
        const std::filesystem::path file = write(damaged);
        const std::string bytes = read_file(file, 1 << 30).value();

        const std::string opened = ok("open_project", sformat(R"({{"path":"{}"}})", file));
        EXPECT_THAT(opened, HasSubstr("Warnings that Korvel shows:"));
        EXPECT_THAT(opened, HasSubstr(damaged.said));
        EXPECT_THAT(window_says(), HasSubstr(damaged.said));
        EXPECT_THAT(ok("check_project"), HasSubstr(damaged.said));
        // The one value that each file holds wrong is told once, however many steps of the load held it.
        EXPECT_LE(count_of(opened, "is out of range"), 1U) << opened;
        EXPECT_TRUE(saving.file.compatibility_mode);
        EXPECT_TRUE(damaged.kept(project)) << "what opened";

        edit([](Project& edited) { edited.speakers[0].gain = -3; });
        EXPECT_THAT(refused("save_project"),
                    StartsWith("asked: \u201CClaude\u201D wants to save the project over its file, which Korvel could "
                               "not read whole"));
        EXPECT_THAT(tr(pump.question()->details), HasSubstr(damaged.said));
        EXPECT_FALSE(refuse());
        EXPECT_EQ(read_file(file, 1 << 30).value(), bytes);

        // The window's Save asks where to save, and the file stays as it is.
        app::save_project_now(this->save_context());
        run_until_at_rest();
        EXPECT_EQ(read_file(file, 1 << 30).value(), bytes);
        notices.message = {};
        toasts.dismiss_all();
        open(engine::fixtures::two_way());
    }
}

/// The first test reads each repair in English, as the assistant and a user who reads English do.
TEST_F(DamagedProjects, ManyRepairsAreNamedEachByTheCheckAndTheFirstFewByTheWindow) {
    const std::vector<std::string_view> names{"a gain of 1e308",   "a level offset of 1e308 dB",
                                              "no FIR taps",       "a crossover of order 1e9",
                                              "a delay of 1e9 ms", "a measurement rate of 7 Hz"};
    std::vector<const DamagedFile*> chosen;
    for (const std::string_view name : names)
        chosen.push_back(&*std::ranges::find(damaged_files(), name, &DamagedFile::name));
    const DamagedFile six{"six held values",
                          [&](Project p) {
                              for (const DamagedFile* damaged : chosen)
                                  p = damaged->damage(std::move(p));
                              return p;
                          },
                          "", "", [](const Project&) { return true; }};
    ok("open_project", sformat(R"({{"path":"{}"}})", write(six)));

    const std::string checked = ok("check_project");
    for (const DamagedFile* damaged : chosen) {
        EXPECT_THAT(checked, HasSubstr(damaged->said));
        EXPECT_TRUE(damaged->kept(project)) << damaged->name;
    }
    EXPECT_THAT(checked, Not(HasSubstr("and 2 more")));
    EXPECT_THAT(window_says(), HasSubstr("; and 2 more."));
}

TEST_F(DamagedProjects, NumbersThatNoSettingUsesAreKeptAndNamedByTheCheck) {
    const DamagedFile far{"far unused numbers",
                          [](Project p) {
                              p.speakers[1].cor.target_curve_config.smoothing_octave = -1e9;
                              p.auto_eq.params.shelf_threshold_db = 1e9;
                              return p;
                          },
                          "", "", [](const Project&) { return true; }};
    ok("open_project", sformat(R"({{"path":"{}"}})", write(far)));
    EXPECT_EQ(project.speakers[1].cor.target_curve_config.smoothing_octave, -1e9);
    const std::string checked = ok("check_project");
    EXPECT_THAT(checked,
                HasSubstr(sformat("{}: correction target's smoothing width (octaves) = -1000000000 is kept as the "
                                  "file holds it; no setting of Korvel uses it.",
                                  project::driver_display_name(project, 1))));
    EXPECT_THAT(checked, HasSubstr("project: Auto EQ's shelf threshold (dB) = 1000000000 is kept"));
    EXPECT_THAT(checked, Not(HasSubstr("No problem found")));
}

TEST_F(DamagedProjects, TellAUserWhoReadsFrenchInFrenchWithTheNamesOfTheWindows) {
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    for (const DamagedFile& damaged : damaged_files()) {
        if (damaged.said_fr.empty())
            continue;
        SCOPED_TRACE(damaged.name);
        ok("open_project", sformat(R"({{"path":"{}"}})", write(damaged)));
        EXPECT_THAT(window_says(), HasSubstr("Des valeurs que le projet ne peut contenir ont été corrigées\u00A0: "));
        EXPECT_THAT(window_says(), HasSubstr(damaged.said_fr));
        notices.message = {};
        open(engine::fixtures::two_way());
    }
}

TEST_F(DamagedProjects, ValuesThatEitherFrontEndSetsOpenUnchangedAndUnreported) {
    const struct {
        std::string name;
        std::function<Project(Project)> set;
        std::function<bool(const Project&)> kept;
    } sound[]{
        {"the assistant's gain of -50 dB",
         [](Project p) {
             p.speakers[0].gain = -50;
             return p;
         },
         [](const Project& p) { return p.speakers[0].gain == -50; }},
        {"a measurement at 768 kHz",
         [](Project p) {
             p.speakers[1].init_fs = 768000;
             return p;
         },
         [](const Project& p) { return p.speakers[1].init_fs == 768000; }},
    };
    for (const auto& [name, set, kept] : sound) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = write({name, set, "", "", {}});
        const std::string opened = ok("open_project", sformat(R"({{"path":"{}"}})", file));
        EXPECT_THAT(opened, Not(HasSubstr("Warnings that Korvel shows:")));
        EXPECT_THAT(window_says(), Not(HasSubstr("repaired")));
        EXPECT_FALSE(saving.file.compatibility_mode);
        EXPECT_TRUE(kept(project));
        open(engine::fixtures::two_way());
    }
}

TEST_F(DamagedProjects, AMeasurementTooLongToResampleAtTheProjectsRateIsToldByBothFrontEndsAndKept) {
    // A minute before its peak at 1 kHz: 60,001 samples, which the project's 192 kHz would make 11,520,192.
    const auto too_long = [](Project p) {
        p.fs_idx = 6;
        p.speakers[0].init_fs = 1000;
        std::vector<double> late(60001);
        late.back() = 1.0;
        p.speakers[0].measurements.resize(1);
        p.speakers[0].measurements[0] = {};
        p.speakers[0].measurements[0].raw_spk_ir = Samples(std::move(late));
        return p;
    };
    const std::filesystem::path file = write({"too long to resample", too_long, "", ""});
    const std::string opened = ok("open_project", sformat(R"({{"path":"{}"}})", file));
    const std::string said = sformat(
        "Measurement 1 of {} (H 0°, V 0°) has no curves at 192000 Hz: its 60001 samples at 1000 Hz would hold "
        "11520192 once resampled, beyond the 11520000 that a measurement may hold. Its samples are kept, and at its "
        "own rate of 1000 Hz it would have curves.",
        project::driver_display_name(project, 0));
    EXPECT_THAT(opened, HasSubstr("Warnings that Korvel shows:\n- " + said));
    EXPECT_THAT(window_tells(), HasSubstr(said));
    EXPECT_THAT(ok("check_project"), HasSubstr(said));
    EXPECT_EQ(project.sample_rate(), 192000u);
    EXPECT_EQ(project.speakers[0].measurements[0].raw_spk_ir.size(), 60001u) << "its samples are kept";
    EXPECT_FALSE(project.speakers[1].measurements[0].rebuilt_ir.empty()) << "the other driver has its curves";
    EXPECT_FALSE(saving.file.compatibility_mode) << "a save loses nothing of it";

    // At a rate that it fits, it has its curves again, and nothing more is said of it.
    EXPECT_THAT(ok("set_project", R"({"sample_rate_hz":48000})"), StartsWith("Done"));
    EXPECT_FALSE(project.speakers[0].measurements[0].rebuilt_ir.empty());
    EXPECT_THAT(ok("check_project"), Not(HasSubstr("has no curves")));
    EXPECT_THAT(window_tells(), Not(HasSubstr("has no curves")));
}

TEST_F(DamagedProjects, OneBadValueCostsOnlyItselfAndNothingOfTheProjectOpenBefore) {
    // A loudspeaker measured every 10° on both orbits, and a room open before it with other settings everywhere.
    const auto measured = [](Project p) {
        p = engine::fixtures::two_way_with_orbits(10);
        p.speakers[0].file_name = "Woofer";
        p.speakers[1].file_name = "Tweeter";
        p.speakers[1].hp.order = 8;
        p.speaker_geometry.calculation_distance_mm = 3000.0;
        p.speaker_geometry.enclosures = {{.id = 1, .name = "Cabinet", .shape = project::Parallelepiped{333, 500, 350}}};
        for (project::Driver& driver : p.speakers)
            driver.enclosure_id = 1;
        p.speakers[0].radiators = {{.id = 1,
                                    .kind = project::NearFieldElementKind::Vent,
                                    .label = "Port",
                                    .position = project::OnFace{project::EnclosureFace::Back, 0.0, -100.0},
                                    .sd_cm2 = 16.0}};
        // The frequency is shared, the slopes differ.
        p.crossover_links = {{.filters = {{p.speakers[0].uid, project::CrossoverSide::Lp},
                                          {p.speakers[1].uid, project::CrossoverSide::Hp}},
                              .slope = false,
                              .kaiser_beta = false}};
        project::update_crossover_links(p); // As every save finds them.
        p.iir_q_platform = project::IirQPlatform::Rew;
        return p;
    };
    Project before = engine::fixtures::room({engine::fixtures::pulse(10, 1.0)});
    before.speaker_geometry.calculation_distance_mm = 2000.0;
    before.iir_q_platform = project::IirQPlatform::Octaves;
    before.show_impulse = !before.show_impulse;

    ok("open_project", sformat(R"({{"path":"{}"}})", write({"sound", measured, "", ""})));
    const Project sound = project;
    ASSERT_GE(sound.speakers[1].measurements.size(), 70U);
    ASSERT_EQ(sound.crossover_links.size(), 1U);
    ASSERT_EQ(sound.speakers[0].radiators.size(), 1U);
    ASSERT_FALSE(saving.file.compatibility_mode);

    using Edit = std::function<void(Project&)>;
    const auto drop = [](std::size_t driver, std::size_t index) -> Edit {
        return [=](Project& p) {
            auto& measurements = p.speakers[driver].measurements;
            measurements.erase(measurements.begin() + static_cast<std::ptrdiff_t>(index));
        };
    };
    const struct {
        std::string name;
        std::vector<project::JsonStep> path;
        std::string value;
        Edit expect;
        std::string said;
    } rows[]{
        {"a negative order in driver 2",
         {"speakers", 1UZ, "hp", "order"},
         "-1",
         [](Project& p) { p.speakers[1].hp.order = dsp::HP{}.order; },
         "Tweeter, high-pass: order could not be read and has its default"},
        {"a bad enum",
         {"iir_q_platform"},
         R"("Nonsense")",
         [](Project& p) { p.iir_q_platform = Project{}.iir_q_platform; },
         "project: PEQ Q could not be read and has its default"},
        {"a bad sample text",
         {"speakers", 1UZ, "measurements", 3UZ, "raw_spk_ir"},
         R"("AAAA")",
         drop(1, 3),
         sformat("Tweeter: the measurement at {}° horizontal, {}° vertical could not be read and was left out",
                 sound.speakers[1].measurements[3].horizontal_angle, sound.speakers[1].measurements[3].vertical_angle)},
        {"an empty sample text",
         {"speakers", 0UZ, "measurements", 5UZ, "raw_spk_ir"},
         R"("")",
         drop(0, 5),
         sformat("Woofer: the measurement at {}° horizontal, {}° vertical holds no samples and was left out",
                 sound.speakers[0].measurements[5].horizontal_angle, sound.speakers[0].measurements[5].vertical_angle)},
        {"a duplicate angle",
         {"speakers", 0UZ, "measurements", 2UZ, "horizontal_angle"},
         std::to_string(sound.speakers[0].measurements[1].horizontal_angle),
         drop(0, 2),
         sformat("Woofer: two measurements at {}° horizontal, {}° vertical: the first in the file is kept, the "
                 "second was left out",
                 sound.speakers[0].measurements[1].horizontal_angle, sound.speakers[0].measurements[1].vertical_angle)},
        {"a bad enclosure shape",
         {"speaker_geometry", "enclosures", 0UZ, "shape"},
         R"("Cube")",
         [](Project& p) { p.speaker_geometry.enclosures[0].shape = project::Enclosure{}.shape; },
         "enclosure \u00ABCabinet\u00BB: shape could not be read and has its default"},
        {"a bad link setting",
         {"crossover_links", 0UZ, "kaiser_beta"},
         "7",
         [](Project& p) { p.crossover_links[0].kaiser_beta = project::CrossoverLink{}.kaiser_beta; },
         "crossover link 1: Kaiser β could not be read and has its default"},
        {"a bad radiator area",
         {"speakers", 0UZ, "radiators", 0UZ, "sd_cm2"},
         R"("big")",
         [](Project& p) { p.speakers[0].radiators[0].sd_cm2 = project::Radiator{}.sd_cm2; },
         "Woofer, radiator \u00ABPort\u00BB: Sd (cm²) could not be read and has its default"},
        {"a bad phase graph setting",
         {"show_phase"},
         R"("yes")",
         [](Project& p) { p.show_phase = Project{}.show_phase; },
         "project: Phase graph switch could not be read and has its default"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open(before);
        const std::filesystem::path file = write({row.name, measured, "", "", {}, [&](std::string text) {
                                                      return project::replaced(text, row.path, row.value);
                                                  }});
        const std::string opened = ok("open_project", sformat(R"({{"path":"{}"}})", file));

        Project expected = sound;
        row.expect(expected);
        const records::Comparison stored{
            .roles = {records::Role::Setting, records::Role::View}, .nan_equal = true, .buffers_by_content = true};
        EXPECT_TRUE(records::equal(project.speaker_geometry, expected.speaker_geometry, stored));
        EXPECT_TRUE(records::equal(project.mode, expected.mode, stored));
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(project.speakers[i].measurements.size(), expected.speakers[i].measurements.size());
            EXPECT_TRUE(records::equal(project.speakers[i], expected.speakers[i], stored)) << "driver " << i + 1;
        }
        EXPECT_TRUE(records::equal(project, expected, stored));
        EXPECT_THAT(opened, HasSubstr(row.said));
        EXPECT_EQ(count_of(window_says(), row.said), 1U) << window_says();
        EXPECT_THAT(ok("check_project"), HasSubstr(row.said));
        EXPECT_TRUE(saving.file.compatibility_mode) << "the file is not saved over unasked";
        notices.message = {};
        toasts.dismiss_all();
    }
}

TEST_F(DamagedProjects, ACutShortFileIsRefusedAndTheProjectOpenBeforeStays) {
    open(engine::fixtures::two_way_with_orbits(30));
    const Project before = project;
    const std::filesystem::path file = write({"sound", [](Project p) { return p; }, ""});
    const std::string bytes = read_file(file, 1 << 30).value();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);

    EXPECT_THAT(refused("open_project", sformat(R"({{"path":"{}"}})", file)),
                HasSubstr("the file ends too early: it was cut short"));
    const records::Comparison stored{
        .roles = {records::Role::Setting, records::Role::View}, .nan_equal = true, .buffers_by_content = true};
    EXPECT_TRUE(records::equal(project, before, stored));
    EXPECT_FALSE(saving.file.compatibility_mode);
}

TEST_F(DamagedProjects, ABadIdCostsOnlyTheId) {
    const std::filesystem::path file = write(damaged_files()[1]);
    const Project written = damaged_files()[1].damage(measured_two_way());
    ok("open_project", sformat(R"({{"path":"{}"}})", file));
    ASSERT_EQ(project.speakers.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(project.speakers[i].file_name, written.speakers[i].file_name);
        EXPECT_EQ(project.speakers[i].measurements.size(), written.speakers[i].measurements.size());
    }
}

TEST_F(DamagedProjects, TheirFileNamedAnotherWayIsAskedAboutByWhatASaveWouldLose) {
    const DamagedFile& damaged = damaged_files()[1];
    const std::filesystem::path file = write(damaged);
    const std::string bytes = read_file(file, 1 << 30).value();
    std::filesystem::create_directory(folder / "sub");
    std::filesystem::create_symlink(file, folder / "link.kvl");
    ok("open_project", sformat(R"({{"path":"{}"}})", file));
    edit([](Project& edited) { edited.speakers[0].gain = -3; });

    for (const std::filesystem::path& spelt : {folder / "sub" / ".." / "damaged.kvl", folder / "link.kvl"}) {
        SCOPED_TRACE(spelt);
        EXPECT_THAT(refused("save_project", sformat(R"({{"path":"{}"}})", spelt)),
                    StartsWith("asked: \u201CClaude\u201D wants to save the project over its file, which Korvel could "
                               "not read whole"));
        EXPECT_THAT(tr(pump.question()->details), HasSubstr(damaged.said));
        EXPECT_FALSE(refuse());
        EXPECT_EQ(read_file(file, 1 << 30).value(), bytes);
    }
}

} // namespace
} // namespace korvel::agent
