#include "base/files.h"
#include "base/format.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "project/file/project_file.h"
#include "project/file/tolerant_loader.h"
#include "project/repair.h"
#include "project/tables.h"
#include "project/tests/support/json_edit.h"
#include "project/tests/support/repair_warning.h"
#include "project/tests/support/sample_projects.h"
#include "records/json.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <regex>

#include <functional>

namespace korvel::project {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

/// A loudspeaker of two drivers measured every 10° from 0° to 60°, in a room, with every other record filled too.
Project example_project() {
    Project project = full_project();
    project.mode = RoomCalibration{};
    for (std::size_t i = 0; i < project.speakers.size(); ++i) {
        std::vector<OffAxisMeasurement>& measurements = project.speakers[i].measurements;
        measurements.clear();
        for (int angle = 0; angle <= 60; angle += 10) {
            OffAxisMeasurement& measurement = measurements.emplace_back();
            measurement.horizontal_angle = angle;
            measurement.raw_spk_ir = ramp(16, static_cast<double>(100 * i + angle));
            if (i == 1)
                measurement.source_file_name = sformat("tweeter @{}.wav", angle);
        }
    }
    project.speakers[0].measurements.push_back(full_measurement());
    project.speakers[1].file_name = "Tweeter";
    // Values that differ from their defaults, so that a reset shows.
    project.speakers[0].lp.order = project.speakers[1].hp.order = 8;
    project.speakers[1].lp.order = 6;
    project.show_impulse = !Project{}.show_impulse;
    project.show_phase = !project.show_thd;
    project.speaker_geometry.enclosures[0].shape = Parallelepiped{333, 500, 350, 0.0, 0.0};
    project.speaker_geometry.calculation_distance_mm = 3000.0;
    repair_project(project); // As every project is before it is saved.
    return project;
}

/// One damage of a saved file, and what opening it must give.
struct Damage {
    std::string name;
    std::function<std::string(const std::string&)> damage;
    std::function<void(Project&)> expect; ///< What becomes of the saved project; everything else comes back.
    std::string said;                     ///< Part of what the user is told.
};

Damage value(std::string name, std::vector<JsonStep> path, std::string text, std::function<void(Project&)> expect,
             std::string said) {
    return {std::move(name), [path, text](const std::string& file) { return replaced(file, path, text); },
            std::move(expect), std::move(said)};
}

std::vector<Damage> damages() {
    using M = std::vector<OffAxisMeasurement>;
    const auto drop = [](std::size_t driver, std::size_t index) {
        return [=](Project& p) {
            M& measurements = p.speakers[driver].measurements;
            measurements.erase(measurements.begin() + static_cast<std::ptrdiff_t>(index));
        };
    };
    const std::string woofer = "Woofer \"8\\\"\n";
    return {
        value(
            "a bad enum", {"iir_q_platform"}, R"("Nonsense")",
            [](Project& p) { p.iir_q_platform = Project{}.iir_q_platform; },
            "project: PEQ Q could not be read and has its default"),
        value(
            "a bad mode", {"mode"}, R"("Speakers")", [](Project& p) { p.mode = LoudspeakerDesign{}; },
            "project: mode could not be read and has its default"),
        // The two crossovers are linked: the link gives back the value that it shares.
        value(
            "a negative order in driver 1", {"speakers", 0UZ, "lp", "order"}, "-1", [](Project&) {},
            woofer + ", low-pass: order could not be read and takes the value of its crossover link"),
        value(
            "a negative order in driver 2", {"speakers", 1UZ, "hp", "order"}, "-1", [](Project&) {},
            "Tweeter, high-pass: order could not be read and takes the value of its crossover link"),
        value(
            "a negative order of a crossover without a link", {"speakers", 1UZ, "lp", "order"}, "-1",
            [](Project& p) { p.speakers[1].lp.order = dsp::LP{}.order; },
            "Tweeter, low-pass: order could not be read and has its default"),
        value(
            "a bad cutoff of a crossover without a link", {"speakers", 1UZ, "lp", "freq"}, R"("high")",
            [](Project& p) { p.speakers[1].lp.freq = dsp::LP{}.freq; },
            "Tweeter, low-pass: cutoff could not be read and has its default"),
        value("a bad sample text", {"speakers", 1UZ, "measurements", 3UZ, "raw_spk_ir"}, R"("AAAA")", drop(1, 3),
              "Tweeter: the measurement at 30° horizontal, 0° vertical could not be read and was left out"),
        value("an empty sample text", {"speakers", 1UZ, "measurements", 2UZ, "raw_spk_ir"}, R"("")", drop(1, 2),
              "Tweeter: the measurement at 20° horizontal, 0° vertical holds no samples and was left out"),
        value("a duplicate angle", {"speakers", 0UZ, "measurements", 4UZ, "horizontal_angle"}, "30", drop(0, 4),
              woofer +
                  ": two measurements at 30° horizontal, 0° vertical: the first in the file is kept, the second was "
                  "left out"),
        // An angle that does not read is taken back where the file tells it, or else the measurement has no place.
        value(
            "a bad angle that the file name tells", {"speakers", 1UZ, "measurements", 3UZ, "horizontal_angle"},
            R"("x")", [](Project&) {},
            "Tweeter, the measurement at 30° horizontal, 0° vertical: horizontal angle (°) could not be read and is "
            "30°, as the name of its file \u00ABtweeter @30.wav\u00BB tells"),
        value(
            "a bad vertical angle where every other lies at 0",
            {"speakers", 0UZ, "measurements", 2UZ, "vertical_angle"}, "null", [](Project&) {},
            woofer + ", the measurement at 20° horizontal, 0° vertical: vertical angle (°) could not be read and is "
                     "0°, as every other measurement of the driver lies at 0°"),
        value("a bad angle that nothing tells", {"speakers", 0UZ, "measurements", 3UZ, "horizontal_angle"}, "2.5",
              drop(0, 3), woofer + ": measurement 4 could not be read and was left out"),
        // A filter keeps the values that read.
        value(
            "a bad filter type", {"global_iir", "filters", 1UZ, "filter_type"}, R"("Bogus")",
            [](Project& p) { p.global_iir.filters[1].filter_type = dsp::IIRFilter{}.filter_type; },
            "global filters, IIR filter 2: type could not be read and has its default"),
        value(
            "a bad filter of a driver", {"speakers", 0UZ, "iir_filters", "filters", 0UZ, "q"}, "true",
            [](Project& p) { p.speakers[0].iir_filters.filters[0].q = dsp::IIRFilter{}.q; },
            woofer + ", IIR filter 1: Q could not be read and has its default"),
        value(
            "a filter that is no record", {"speakers", 0UZ, "iir_filters", "filters", 0UZ}, "true",
            [](Project& p) { p.speakers[0].iir_filters.filters.erase(p.speakers[0].iir_filters.filters.begin()); },
            woofer + ": IIR filter 1 could not be read and was left out"),
        value(
            "a bad measurement field", {"speakers", 1UZ, "measurements", 1UZ, "sweep_averages"}, "-1",
            [](Project& p) { p.speakers[1].measurements[1].sweep_averages = OffAxisMeasurement{}.sweep_averages; },
            "Tweeter, the measurement at 10° horizontal, 0° vertical: sweep averages could not be read and has its "
            "default"),
        value(
            "a bad derived filter", {"speakers", 0UZ, "fir_lp_ir"}, "7",
            [](Project& p) { p.speakers[0].fir_lp_ir = {}; },
            woofer + ": low-pass FIR could not be read and is computed again"),
        // The distortion of a measurement without its distortion response is only what the file keeps.
        value(
            "a bad kept distortion", {"speakers", 0UZ, "measurements", 1UZ, "thd_curve"}, "7", [](Project&) {},
            woofer +
                ", the measurement at 10° horizontal, 0° vertical: THD curve could not be read and has its default"),
        value(
            "a bad derived distortion", {"speakers", 0UZ, "measurements", 7UZ, "thd_curve"}, "7", [](Project&) {},
            woofer + ", the measurement at -30° horizontal, 0° vertical: THD curve could not be read and is computed "
                     "again"),
        value(
            "a non-finite number", {"speakers", 1UZ, "time_delay_ms"}, "NaN",
            [](Project& p) { p.speakers[1].time_delay_ms = Driver{}.time_delay_ms; },
            "Tweeter: delay (ms) could not be read and has its default"),
        value(
            "a bad enclosure shape", {"speaker_geometry", "enclosures", 1UZ, "shape"}, R"("Cube")",
            [](Project& p) { p.speaker_geometry.enclosures[1].shape = Enclosure{}.shape; },
            "enclosure 2: shape could not be read and has its default"),
        value(
            "a bad enclosure name", {"speaker_geometry", "enclosures", 0UZ, "name"}, "7",
            [](Project& p) { p.speaker_geometry.enclosures[0].name.clear(); },
            "enclosure 1: name could not be read and has its default"),
        value(
            "a bad enclosure height", {"speaker_geometry", "enclosures", 0UZ, "floor_mm"}, R"("x")",
            [](Project& p) { p.speaker_geometry.enclosures[0].floor_mm.reset(); },
            "enclosure \u00ABCaisson « grave »\u00BB: floor height (mm) could not be read and has its default"),
        value(
            "a bad radiator area", {"speakers", 0UZ, "radiators", 0UZ, "sd_cm2"}, R"("big")",
            [](Project& p) { p.speakers[0].radiators[0].sd_cm2 = Radiator{}.sd_cm2; },
            woofer + ", radiator \u00ABPort\u00BB: Sd (cm²) could not be read and has its default"),
        value(
            "a bad radiator position", {"speakers", 0UZ, "radiators", 1UZ, "position"}, "7",
            [](Project& p) { p.speakers[0].radiators[1].position = Radiator{}.position; },
            woofer + ", radiator 2: position could not be read and has its default"),
        value(
            "a radiator that is no record", {"speakers", 0UZ, "radiators", 0UZ}, "7",
            [](Project& p) { p.speakers[0].radiators.erase(p.speakers[0].radiators.begin()); },
            woofer + ": radiator 1 could not be read and was left out"),
        value(
            "a bad calculation distance", {"speaker_geometry", "calculation_distance_mm"}, R"("far")",
            [](Project& p) { p.speaker_geometry.calculation_distance_mm.reset(); },
            "project: calculation distance (mm) could not be read and has its default"),
        // A link without its members means nothing: the repair removes it.
        value(
            "a bad link", {"crossover_links", 0UZ, "filters"}, "7", [](Project& p) { p.crossover_links.clear(); },
            "crossover link 1: filters could not be read and has its default"),
        value(
            "a bad link value", {"crossover_links", 0UZ, "kaiser_beta"}, R"("x")",
            [](Project& p) { p.crossover_links[0].kaiser_beta = CrossoverLink{}.kaiser_beta; },
            "crossover link 1: Kaiser β could not be read and has its default"),
        value(
            "a bad room", {"room_geometry", "dimensions_m"}, "[5.2,4.1]",
            [](Project& p) { p.room_geometry.dimensions_m.reset(); },
            "project: room dimensions (m) could not be read and has its default"),
        value(
            "a bad view setting", {"show_impulse"}, "3", [](Project& p) { p.show_impulse = Project{}.show_impulse; },
            "project: Impulse graph switch could not be read and has its default"),
        // Told once, though the repair brings it in line with the drivers too.
        value(
            "a bad driver count", {"n_speakers"}, "-1", [](Project&) {},
            "project: driver count could not be read and is the number of drivers, 2"),
        value(
            "a bad distortion graph setting", {"show_thd"}, "4", [](Project& p) { p.show_thd = p.show_phase; },
            "project: THD graph switch could not be read and takes the value of the Phase graph switch"),
        // The older key of the distortion graph is read for it too, and named once.
        value(
            "a bad phase graph setting", {"show_phase"}, "3", [](Project& p) { p.show_phase = Project{}.show_phase; },
            "project: Phase graph switch could not be read and has its default"),
        value(
            "a bad analysis setting", {"spectrogram", "window_type"}, R"("Round")",
            [](Project& p) { p.spectrogram->window_type = SpectrogramSettings{}.window_type; },
            "project: spectrogram window could not be read and has its default"),
        value(
            "a bad calibration", {"speakers", 0UZ, "mic_calibration_full", "sens_factor_db"}, R"("loud")",
            [](Project& p) { p.speakers[0].mic_calibration_full->sens_factor_db = MicCalibration{}.sens_factor_db; },
            woofer + ": microphone sensitivity (dB) could not be read and has its default"),
        value(
            "a bad splice", {"speakers", 0UZ, "nearfield_splice", "wizard_step"}, "null",
            [](Project& p) { p.speakers[0].nearfield_splice->wizard_step = SpliceProject{}.wizard_step; },
            woofer + ": near-field splice step could not be read and has its default"),
    };
}

/// The keys at which two projects' texts differ, for a readable failure.
std::vector<std::string> differing_keys(const Project& a, const Project& b) {
    const std::string text_a = records::to_json(a).value(), text_b = records::to_json(b).value();
    const records::Members members_a = records::json_members(text_a).value().value();
    const records::Members members_b = records::json_members(text_b).value().value();
    std::vector<std::string> keys;
    for (const records::Member& member : members_a) {
        const std::string_view* other = records::find_member(members_b, member.key);
        if (!other || *other != member.value)
            keys.push_back(member.key);
    }
    return keys;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

struct DamagedFile : testing::Test {
    /// What opening gives: the project as repaired, and everything that the user is told.
    std::pair<Project, std::string> open(const fs::path& file) {
        PhraseResult<LoadedProject> loaded = load_project_file(file);
        EXPECT_TRUE(loaded) << loaded.error().en;
        Project project = std::move(loaded->project);
        const RepairNotes notes = repair_project(project);
        std::vector<std::string> told = in_use(loaded->warnings);
        if (std::optional<std::string> warning = repair_warning(notes))
            told.push_back(*warning);
        return {std::move(project), join(told, "\n")};
    }

    TemporaryFolder folder;
    const fs::path saved = folder / "saved.kvl";
    const fs::path damaged = folder / "damaged.kvl";
};

TEST_F(DamagedFile, LosesOnlyTheDamagedItemAndNamesIt) {
    Project example = example_project();
    example.version = app_version;
    ASSERT_TRUE(write_project_file(saved, example));
    const std::string text = read_project_file(saved).value();
    const auto [sound, said_of_sound] = open(saved);
    ASSERT_THAT(said_of_sound, IsEmpty());

    for (const Damage& row : damages()) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(write_file_atomically(damaged, row.damage(text), {.durable = false}));
        auto [opened, said] = open(damaged);

        Project expected = sound;
        row.expect(expected);
        repair_project(expected);
        EXPECT_THAT(differing_keys(opened, expected), IsEmpty());
        EXPECT_THAT(said, HasSubstr(row.said));
        EXPECT_EQ(occurrences(said, row.said), 1U) << said;
        EXPECT_TRUE(std::holds_alternative<RoomCalibration>(opened.mode) || row.name == "a bad mode");
        // The user reads the names of the windows in either language, never a key of the file.
        const std::regex key("[a-z0-9]+_[a-z0-9_]+");
        EXPECT_FALSE(std::regex_search(said, key)) << said;
        set_language(Language::French);
        const std::string said_in_french = open(damaged).second;
        set_language(Language::English);
        EXPECT_FALSE(std::regex_search(said_in_french, key)) << said_in_french;
    }
}

TEST(UselessMeasurements, TheSlotOfANewDriverIsNeitherLeftOutNorToldUntilAMeasurementOnAxisTakesIt) {
    Project project = project_of(1);
    OffAxisMeasurement& off_axis = project.speakers[0].measurements.emplace_back();
    off_axis.horizontal_angle = 10;
    off_axis.raw_spk_ir = ramp(8);
    RepairNotes notes = repair_project(project);
    EXPECT_THAT(in_use(notes.measurements_left_out), IsEmpty());
    EXPECT_EQ(project.speakers[0].measurements.size(), 2U);

    project.speakers[0].measurements.emplace_back().raw_spk_ir = ramp(4);
    notes = repair_project(project);
    EXPECT_THAT(in_use(notes.measurements_left_out), IsEmpty());
    ASSERT_EQ(project.speakers[0].measurements.size(), 2U);
    EXPECT_EQ(project.speakers[0].measurements[1].raw_spk_ir.size(), 4U);

    // Any other measurement without samples, on axis too, is one that the file lost.
    project.speakers[0].measurements.emplace_back().sweep_level_db = -12.0;
    notes = repair_project(project);
    EXPECT_THAT(in_use(notes.measurements_left_out),
                testing::ElementsAre(HasSubstr("the measurement at 0° horizontal, 0° vertical holds no samples")));

    // Several at the same angles are told once.
    for (int copy = 0; copy < 2; ++copy)
        project.speakers[0].measurements.emplace_back().horizontal_angle = 10;
    notes = repair_project(project);
    EXPECT_THAT(in_use(notes.measurements_left_out),
                testing::ElementsAre("Driver 1: 2 measurements at 10° horizontal, 0° vertical hold no samples and were "
                                     "left out"));
    EXPECT_EQ(project.speakers[0].measurements.size(), 2U);
}

TEST_F(DamagedFile, CutShortIsRefusedSayingSo) {
    ASSERT_TRUE(write_project_file(saved, example_project()));
    const std::string bytes = read_file(saved, 1 << 30).value();
    const std::string text = read_project_file(saved).value();
    for (const std::string& cut : {bytes.substr(0, bytes.size() / 2), text.substr(0, text.size() / 2)}) {
        ASSERT_TRUE(write_file_atomically(damaged, cut, {.durable = false}));
        const PhraseResult<LoadedProject> loaded = load_project_file(damaged);
        ASSERT_FALSE(loaded);
        EXPECT_THAT(loaded.error().en, HasSubstr("the file ends too early: it was cut short"));
    }
}

TEST_F(DamagedFile, NamesTheKeysThatItLacksOrDoesNotKnow) {
    std::string text = records::to_json(example_project()).value();
    const std::string required = sformat(R"(,"global_fir_n_taps":{})", INIT_TAPS);
    text.replace(text.find(required), required.size(), R"(,"future_key":1)");
    text = replaced(text, {"speakers", 0UZ, "sweep_params", "level_db"}, R"("x")");
    const SalvagedProject salvaged = load_project_resilient(text).value();
    EXPECT_THAT(salvaged.defaulted,
                testing::IsSupersetOf({"speakers[0].sweep_params.level_db (invalid value, default used)",
                                       "global_fir_n_taps (field missing, default used)"}));
    EXPECT_THAT(salvaged.loaded, testing::Contains("speaker_geometry"));
    EXPECT_THAT(salvaged.left_out, testing::ElementsAre("future_key"));
    EXPECT_THAT(tr(salvage_notice(salvaged)),
                HasSubstr("project: future_key is not known to this version of Korvel; it is not kept when you save"));
}

/// A key given twice is read as its last value, and named in the words of its window, wherever it lies.
TEST_F(DamagedFile, NamesAKeyGivenTwice) {
    const std::string text = records::to_json(example_project()).value();
    const auto doubled = [&](const std::string& after, std::string_view again) {
        std::string damaged = text;
        damaged.insert(damaged.find(after) + after.size(), again);
        return load_project_resilient(damaged).value();
    };
    const std::string low_pass = R"("lp":{)";
    SalvagedProject salvaged = doubled(low_pass, R"("freq":2001,"freq":2002,)");
    EXPECT_TRUE(eq_driver_records(salvaged.project.speakers, example_project().speakers))
        << "the file's own comes last";
    EXPECT_THAT(tr(salvage_notice(salvaged)),
                HasSubstr(", low-pass: cutoff is given more than once in the file; its last "
                          "value is used"));
    EXPECT_EQ(occurrences(tr(salvage_notice(salvaged)), "more than once"), 1U) << tr(salvage_notice(salvaged));
    salvaged = doubled("{", R"("n_taps":1024,)");
    EXPECT_EQ(salvaged.project.n_taps, example_project().n_taps);
    EXPECT_THAT(tr(salvage_notice(salvaged)), HasSubstr("project: "));
    EXPECT_THAT(tr(salvage_notice(salvaged)), HasSubstr(" is given more than once in the file"));
}

TEST_F(DamagedFile, TellsInFrench) {
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    const std::string text = records::to_json(example_project()).value();
    const SalvagedProject salvaged =
        load_project_resilient(replaced(text, {"speakers", 1UZ, "measurements", 3UZ, "raw_spk_ir"}, R"("AAAA")"))
            .value();
    EXPECT_THAT(tr(salvage_notice(salvaged)),
                HasSubstr("Tweeter\u00A0: la mesure à 30° horizontal, 0° vertical est illisible et a été laissée de "
                          "côté"));

    const std::string damaged_link = replaced(text, {"speakers", 1UZ, "hp", "order"}, "-1");
    EXPECT_THAT(tr(salvage_notice(load_project_resilient(damaged_link).value())),
                HasSubstr("Tweeter, passe-haut\u00A0: ordre illisible, la valeur de son lien de filtres est reprise"));
    const std::string damaged_radiator = replaced(text, {"speakers", 0UZ, "radiators", 0UZ}, "7");
    EXPECT_THAT(tr(salvage_notice(load_project_resilient(damaged_radiator).value())),
                HasSubstr("\u00A0: élément émissif 1 est illisible et a été laissé de côté"));

    Project doubled = example_project();
    doubled.speakers[1].measurements[2].horizontal_angle = 10;
    doubled.speakers[1].measurements[3].horizontal_angle = 10;
    EXPECT_THAT(in_use(repair_project(doubled).measurements_left_out),
                testing::ElementsAre("Tweeter\u00A0: 3 mesures à 10° horizontal, 0° vertical\u00A0: la première du "
                                     "fichier est gardée, les 2 suivantes ont été laissées de côté"));
}

// A key path of the file named as its window names it: its owner and parts, and the value by its own name, the
// variant's alternative and the file's keys left out.
TEST_F(DamagedFile, NamesAKeyPathInTheWindowsWords) {
    const Project project = example_project();
    const std::string woofer = driver_display_name(project, 0), tweeter = driver_display_name(project, 1);
    ASSERT_FALSE(project.speaker_geometry.enclosures.empty());
    const std::string enclosure = sformat("enclosure \u00AB{}\u00BB", project.speaker_geometry.enclosures[0].name);
    const struct {
        std::string_view path;
        std::string where;
        std::string what;
    } rows[] = {
        {"speakers[1].hp.freq", tweeter + ", high-pass", "cutoff"},
        {"speakers[0].cor.f_min", woofer, "correction start frequency (Hz)"},
        {"speakers[0].cor.target_curve_config.filters[0].q", woofer + ", target curve's filter 1", "Q"},
        {"speakers[0].auto_eq.params.q_max", woofer, "Auto EQ maximum Q"},
        {"speakers[0].auto_eq.filters[2].freq", woofer + ", Auto EQ filter 3", "frequency (Hz)"},
        {"speakers[0].fir_comp_delay_ms", woofer, "FIR offset delay (ms)"},
        {"speakers[0].nearfield_splice.elements[0].sd_cm2", woofer + ", near-field element 1", "Sd (cm²)"},
        {"speakers[0].nearfield_splice.geometry.Parallelepiped.width_mm", woofer, "splice enclosure width (mm)"},
        {"speaker_geometry.enclosures[0].shape.Parallelepiped.depth_mm", enclosure, "depth (mm)"},
        {"speaker_geometry.enclosures[0].baffle_edge.ChamferEdge.depth_mm", enclosure, "chamfer depth (mm)"},
        {"speakers[1].measurements[3]", tweeter, "the measurement at 30° horizontal, 0° vertical"},
        {"speakers[1]", "project", tweeter},
        {"global_iir.filters[1].q", "global filters, IIR filter 2", "Q"},
        {"global_cor.phase_f_max", "global filters", "phase correction end frequency (Hz)"},
        {"global_cor.fir_comp_delay_ms", "global correction", "FIR offset delay (ms)"},
        {"global_final_window_beta", "global correction", "final window β"},
        {"crossover_links[0].values.order", "crossover link 1", "order"},
        {"n_speakers", "project", "driver count"},
    };
    for (const auto& row : rows) {
        const NamedPlace named = named_key_path(row.path, project);
        EXPECT_EQ(named.where, row.where) << row.path;
        EXPECT_EQ(named.what.name, row.what) << row.path;
    }
    // An element left out of a list that has no part of its own is counted in it.
    const NamedPlace left_out = named_key_path("crossover_links[0].filters[1]", project, true);
    EXPECT_EQ(left_out.where, "crossover link 1");
    EXPECT_EQ(left_out.what.name, "item 2 of filters");
}

} // namespace
} // namespace korvel::project
