#include "project/repair.h"

#include "base/language.h"
#include "base/scope_exit.h"
#include "project/field_names.h"
#include "project/tables.h"
#include "project/tests/support/repair_warning.h"
#include "project/tests/support/sample_projects.h"
#include "records/json.h"

#include <gmock/gmock.h>

namespace korvel::project {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

TEST(Repair, BringsCountsAndIndicesInLine) {
    for (const auto& [in_file, installed] : {std::pair{0U, 1U}, {3U, 3U}, {60U, 50U}}) {
        Project project = project_of(in_file);
        project.n_speakers = 7;
        project.fs_idx = 9;
        project.smooth_idx = 12;
        project.fmt_type_idx = 15;
        project._format_version.clear();
        EXPECT_THAT(
            repair_warning(repair_project(project)).value(),
            HasSubstr(
                "project: sampling frequency unknown (entry 10 of its list), using 192000 Hz; project: smoothing unknown "
                "(entry 13 of its list), using entry 7; project: FIR file format unknown (entry 16 of its list), using "
                "entry 15"));
        EXPECT_EQ(project.n_speakers, installed);
        EXPECT_EQ(project.speakers.size(), installed);
        EXPECT_EQ(project.speakers.back().uid, installed);
        EXPECT_EQ(project.speakers.back().enclosure_id, 1U);
        EXPECT_EQ(project.fs_idx, 6U);
        EXPECT_EQ(project.smooth_idx, 6U);
        EXPECT_EQ(project.fmt_type_idx, 14U);
        EXPECT_EQ(project._format_version, "project-v1");
    }
}

/// A project with the given value in every length, order and delay that sizes a buffer or a loop.
Project project_sized(std::uint32_t taps, std::uint32_t order, double delay_ms) {
    const std::vector<dsp::IIRFilter> filters{{.order = order}};
    const dsp::CrossoverSettings crossover{.order = order, .n_taps = taps};
    Project project = project_of(2);
    project.n_taps = project.pad_taps = project.global_fir_n_taps = taps;
    project.global_iir.filters = project.phase_target.filters = filters;
    project.auto_eq.filters = project.auto_eq.params.target_curve_config.filters = filters;
    project.global_cor.target_curve_config.filters = project.global_cor.phase_target_config.filters = filters;
    project.global_cor.mag_n_taps = project.global_cor.phase_n_taps = project.global_cor.pad_taps = taps;
    project.global_cor.fir_comp_delay_ms = delay_ms;
    project.crossover_links = {{.filters = {{1, CrossoverSide::Lp}, {2, CrossoverSide::Hp}},
                                .slope = false,
                                .taps = false,
                                .values = {crossover}}};
    for (Driver& driver : project.speakers) {
        driver.n_taps = driver.pad_taps = taps;
        driver.lp = {crossover};
        driver.hp = {crossover};
        driver.cor = project.global_cor;
        driver.iir_filters.filters = filters;
        driver.auto_eq = project.auto_eq;
        driver.time_delay_ms = driver.fir_comp_delay_ms = delay_ms;
        driver.delay_compensation_ms = -delay_ms;
    }
    return project;
}

TEST(Repair, LimitsAbsurdValuesAndKeepsTheOthers) {
    const auto becomes = [](Project project, const Project& expected) {
        project.mode = RoomCalibration{}; // Keeps enclosures out of the comparison.
        repair_project(project);
        return project.settings() == expected.settings() && eq_driver_records(project.speakers, expected.speakers);
    };
    EXPECT_TRUE(becomes(project_sized(4'000'000'000, 100'000, 1e300), project_sized(65536, 32, 10000.0)));
    EXPECT_TRUE(becomes(project_sized(65535, 31, -9999.0), project_sized(65535, 31, -9999.0)));
}

TEST(Repair, RepairsWhatWouldMakeAResponseOfNoNumbersAndSaysSo) {
    Project project = project_of(3);
    project.speakers[0].gain = 1e308;
    project.speakers[1].gain = -61;
    project.speakers[2].gain = 40;
    project.speakers[2].measurements[0].raw_spk_ir = {0.5, NAN, INFINITY, -INFINITY, 0.25, -1e30};
    project.fs_idx = 1'000'000'000;
    EXPECT_EQ(
        repair_warning(repair_project(project)).value(),
        "Values that the project cannot hold were repaired: project: sampling frequency unknown (entry 1000000001 of "
        "its list), using 192000 Hz; "
        "Driver 1: gain (dB) = 1e308 is out of range, using 40; Driver 2: gain (dB) = -61 is out of range, using -60; "
        "Driver 3: impulse response: 4 samples that are not numbers or beyond ±1000000, set to 0.");
    EXPECT_EQ(project.speakers[2].gain, 40);
    EXPECT_EQ(project.speakers[2].measurements[0].raw_spk_ir.to_vector(), (std::vector{0.5, 0.0, 0.0, 0.0, 0.25, 0.0}));

    for (Driver& driver : project.speakers)
        driver.measurements[0].raw_spk_ir = driver.measurements[0].dist_spk_ir = {NAN};
    EXPECT_THAT(repair_warning(repair_project(project)).value(), HasSubstr("; and 2 more."));
}

/// A driver without a name of its own is named in the language in use, as every window names it; a name that the
/// user gave stays as they typed it, even one that reads as another driver's default. Each road by which a repair
/// names its driver (a value held to its range, samples set to 0, an order replaced), for every kind of name, in both
/// modes and both languages: the repair names the driver as the side panel does.
TEST(Repair, NamesEachDriverAsTheWindowsDoWhateverItsName) {
    const std::vector<std::optional<std::string>> names{
        std::nullopt, "", "  ", "Driver 1", "Driver 2", "HP 2", "Measurement 2", "Mesure 1", "Woofer"};
    for (const bool room : {false, true})
        for (const Language language : {Language::English, Language::French})
            for (const std::optional<std::string>& name : names) {
                set_language(language);
                const ScopeExit english([] { set_language(Language::English); });
                Project project = project_of(2);
                if (room)
                    project.mode = RoomCalibration{};
                // The named driver is the second: a default name of the first reads "Driver 1" or "HP 1".
                project.speakers[1].file_name = name;
                project.speakers[1].gain = 1e308;
                project.speakers[1].measurements[0].raw_spk_ir = {NAN, 0.5};
                project.speakers[1].cor =
                    records::from_json<dsp::COR>(R"({"calculation_order":["Phase","Phase","Iir"]})").value();
                const std::string shown = driver_display_name(project, 1);
                SCOPED_TRACE(sformat("{} {} \"{}\"", room ? "room" : "loudspeaker", tr("English", "French"),
                                     name.value_or("none")));
                const RepairNotes notes = repair_project(project);
                ASSERT_EQ(notes.repairs.size(), 3U);
                for (const Repair& repair : notes.repairs)
                    EXPECT_THAT(repair.told(), StartsWith(shown + tr(":", "\u00A0:")));
            }
}

TEST(Repair, NamesTheSampleRateThatAFileOfAnUnknownOneOpensAtInTheUsersLanguage) {
    for (const auto& [language, said] :
         {std::pair{Language::English, "project: sampling frequency unknown (entry 100 of its list), using 192000 Hz"},
          {Language::French,
           "projet\u00A0: fréquence d'échantillonnage inconnue (entrée 100 de sa liste), 192000\u00A0Hz utilisés"}}) {
        set_language(language);
        const ScopeExit english([] { set_language(Language::English); });
        Project project = project_of(1);
        project.fs_idx = 99;
        EXPECT_THAT(repair_warning(repair_project(project)).value(), HasSubstr(said));
        EXPECT_EQ(project.sample_rate(), 192000U);
    }
}

TEST(Repair, NamesACrossoverLinksValueByItsLinkAndItsPanel) {
    for (const auto& [language, said] :
         {std::pair{Language::English, "project: crossover link 1, order = 1000000000 is out of range, using 32"},
          {Language::French,
           "projet\u00A0: lien de filtres 1, ordre = 1000000000 hors limites, valeur utilisée\u00A0: 32"}}) {
        set_language(language);
        const ScopeExit english([] { set_language(Language::English); });
        Project project = project_of(2);
        project.crossover_links = {{.filters = {{1, CrossoverSide::Lp}, {2, CrossoverSide::Hp}},
                                    .values = {dsp::CrossoverSettings{.order = 1'000'000'000}}}};
        EXPECT_THAT(repair_warning(repair_project(project)).value(), HasSubstr(said));
    }
}

TEST(Repair, NamesTheCorrectionsWhoseOrderChangedMeaning) {
    Project project = project_of(4);
    const dsp::COR contradictory{
        .calc_mode_mg = 0, .phase_enabled = true, .phase_first = true, .calculation_order = {}};
    const dsp::COR before_iir{.calc_mode_mg = 0, .calculation_order = {}};
    project.speakers[0].cor = contradictory; // But switched off.
    project.speakers[1].cor = project.speakers[2].cor = before_iir;
    project.speakers[3].cor = project.global_cor = contradictory;
    for (const std::size_t i : {1U, 2U, 3U})
        project.speakers[i].has_corr_filter = true;
    project.has_global_corr_filter = true;
    project.speakers[2].iir_filter_tab = auto_eq_tab;
    project.speakers[3].file_name = "Tweeter";

    EXPECT_THAT(repair_warning(repair_project(project)).value(),
                HasSubstr("settings of Driver 3, Tweeter, Global were not"));
    using enum dsp::Stage;
    EXPECT_EQ(project.speakers[0].cor.calculation_order, (dsp::CalculationOrder{Phase, Magnitude, Iir}));
    EXPECT_EQ(repair_warning(repair_project(project)), std::nullopt);
}

TEST(Repair, TheReferencePointFollowsTheAimedConeAndALostAimIsNamed) {
    Project project = project_of(2);
    project.speaker_geometry.enclosures = {{.id = 1, .name = "Box", .shape = Parallelepiped{250, 400, 300}},
                                           {.id = 2, .shape = Parallelepiped{250, 400, 300}}};
    project.speakers[0].enclosure_id = 1;
    project.speakers[0].radiators = {{.id = 1, .position = OnFace{EnclosureFace::Front, 10.0, -60.0}, .sd_cm2 = 200}};
    project.speakers[1].enclosure_id = 2;
    project.speaker_geometry.enclosures[0].aim_driver = project.speakers[0].uid;
    // A damaged reference point is derived again from the cone, as nothing of the user's is lost.
    project.speaker_geometry.enclosures[0].reference_u_mm = 1e9;
    RepairNotes notes = repair_project(project);
    EXPECT_EQ(project.speaker_geometry.enclosures[0].reference_u_mm, 10.0);
    EXPECT_EQ(project.speaker_geometry.enclosures[0].reference_v_mm, -60.0);
    EXPECT_THAT(notes.repairs, testing::IsEmpty());

    // Aimed at a driver that sits in the other enclosure: the aim that the user set is gone, and said so.
    project.speaker_geometry.enclosures[0].aim_driver = project.speakers[1].uid;
    notes = repair_project(project);
    EXPECT_FALSE(project.speaker_geometry.enclosures[0].aim_driver);
    EXPECT_EQ(project.speaker_geometry.enclosures[0].reference_u_mm, 10.0) << "where it was";
    ASSERT_EQ(notes.repairs.size(), 1U);
    EXPECT_EQ(notes.repairs[0].told(),
              "enclosure \u00ABBox\u00BB: the driver that the microphone aims at is not in it or "
              "has no cone on the front; the reference point stays where it was");
}

TEST(Repair, NamesACalculationOrderThatDoesNotNameEachStageOnce) {
    for (
        const auto& [language, said, kept_driver] :
        {std::tuple{Language::English,
                    "Driver 2: calculation order does not name each stage once, using IIR, Magnitude, Phase",
                    "Driver 1"},
         {Language::French,
          "HP 2\u00A0: l'ordre de calcul ne nomme pas chaque étape une fois, ordre utilisé\u00A0: IIR, Magnitude, Phase",
          "HP 1"}}) {
        set_language(language);
        const ScopeExit english([] { set_language(Language::English); });
        Project project = project_of(3);
        using enum dsp::Stage;
        const dsp::CalculationOrder kept{Phase, Iir, Magnitude};
        project.speakers[0].cor.calculation_order = project.global_cor.calculation_order = kept;
        project.speakers[1].cor =
            records::from_json<dsp::COR>(R"({"calculation_order":["Phase","Phase","Iir"]})").value();
        const std::string warning = repair_warning(repair_project(project)).value();
        EXPECT_THAT(warning, HasSubstr(said));
        EXPECT_THAT(warning, Not(HasSubstr(kept_driver)));
        EXPECT_EQ(project.speakers[1].cor.calculation_order, dsp::standard_calculation_order);
        EXPECT_EQ(project.speakers[0].cor.calculation_order, kept);
        EXPECT_EQ(project.global_cor.calculation_order, kept);
        EXPECT_EQ(repair_warning(repair_project(project)), std::nullopt);
    }
}

TEST(Repair, TellsAHeldValueToSixSignificantDigitsAndKeepsItExact) {
    std::vector<Repair> repairs;
    note_held(repairs, project_owner, "n_taps", 1e308, 128.0 / 3);
    EXPECT_EQ(repairs[0].used, 128.0 / 3);
    for (const auto& [stored, used, said] : {
             std::tuple{1e308, 128.0 / 3, "= 1e308 is out of range, using 42.6667"},
             {-1.0 / 3, 0.05, "= -0.333333 is out of range, using 0.05"},
             {1234567890.0, 16.0, "= 1234567890 is out of range, using 16"},
             {1.0e20 / 3, 2e-7, "= 3.33333e19 is out of range, using 2e-7"},
         }) {
        EXPECT_THAT((Repair{.owner = project_owner, .key = "n_taps", .stored = stored, .used = used}.told()),
                    HasSubstr(said));
    }
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    EXPECT_THAT((Repair{.owner = project_owner, .key = "n_taps", .stored = 1e308, .used = 128.0 / 3}.told()),
                HasSubstr("hors limites, valeur utilisée\u00A0: 42,6667"));
}

TEST(Repair, CutsOnlyResponsesLongerThanFiveAndAHalfSeconds) {
    Driver driver;
    driver.init_fs = 1000;
    driver.measurements[0].raw_spk_ir = ramp(5500, -1e6);
    EXPECT_FALSE(migrate_driver_ir_truncation(driver));

    driver.measurements[0].raw_spk_ir = ramp(5501, -1e6);
    EXPECT_TRUE(migrate_driver_ir_truncation(driver));
    EXPECT_EQ(driver.measurements[0].raw_spk_ir.size(), 2000U);

    Project project;
    project.speakers = {driver, driver};
    project.speakers[0].uid = 1;
    project.speakers[1].uid = 2;
    project.speakers[1].measurements[0].raw_spk_ir = ramp(5501, -1e6);
    EXPECT_EQ(migrate_ir_truncation(project), Change::stale_driver(2)) << "the installation marks the one it cut";
}

} // namespace
} // namespace korvel::project
