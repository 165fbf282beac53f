#include "app/filters/target_dsp.h"
#include "app/filters/target_files.h"
#include "base/files.h"
#include "dsp/design/tests/support/design_fixtures.h"
#include "platform/tests/support/scripted_dialogs.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace korvel::app {
namespace {

using dsp::design_fixtures::peak;

/// A project at 48 kHz whose first driver holds windowed measurements of these lengths at 1 kHz, as if rebuilt.
project::Project measured_at_1_khz(const std::vector<std::size_t>& lengths) {
    project::Project project = project::default_project();
    project.fs_idx = 1;
    project.need_update = false;
    project::Driver& driver = project.speakers[0];
    driver.init_fs = 1000;
    driver.measurements.resize(lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        driver.measurements[i].horizontal_angle = static_cast<std::int32_t>(5 * i);
        driver.measurements[i].windowed_ir = Samples(std::vector<double>(lengths[i]));
    }
    return project;
}

TEST(SampleRate, IsRefusedWhenAMeasurementOrAllTogetherWouldHoldMoreThanARebuildMayResample) {
    // 1 kHz to 192 kHz multiplies by 192: 60,000 samples make the 11,520,000 of the bound, sixteen of them the budget.
    const std::string too_long = "The sample rate stays 48000 Hz: measurement 1 of Driver 1, 60001 samples at 1000 Hz, "
                                 "would hold 11520192 samples at 192000 Hz, beyond the 11520000 that a measurement "
                                 "may hold.";
    const std::string over_budget =
        "The sample rate stays 48000 Hz: at 192000 Hz the measurements would hold 195840000 samples together, beyond "
        "the 184320000 that a project's measurements may hold once resampled; 1 of them would have no curves, the first "
        "being measurement 17 of Driver 1.";
    for (const auto& [name, lengths, fs_idx, refusal] : {
             std::tuple{"under the bound", std::vector<std::size_t>{59999}, std::size_t{6}, std::string()},
             std::tuple{"at the bound", std::vector<std::size_t>{60000}, std::size_t{6}, std::string()},
             std::tuple{"over the bound", std::vector<std::size_t>{60001}, std::size_t{6}, too_long},
             std::tuple{"at the budget", std::vector<std::size_t>(16, 60000), std::size_t{6}, std::string()},
             std::tuple{"over the budget", std::vector<std::size_t>(17, 60000), std::size_t{6}, over_budget},
             std::tuple{"within the budget at a lower rate", std::vector<std::size_t>(17, 60000), std::size_t{4},
                        std::string()},
         }) {
        SCOPED_TRACE(name);
        project::Project project = measured_at_1_khz(lengths);
        const PhraseResult<project::Change> set = set_sample_rate(project, fs_idx);
        EXPECT_EQ(set ? std::string() : set.error().en, refusal);
        EXPECT_EQ(project.fs_idx, refusal.empty() ? fs_idx : 1u) << "a refused rate is kept";
        EXPECT_EQ(set.value_or(project::Change::None),
                  refusal.empty() ? project::Change::Filters | project::Change::Processing : project::Change::None);
    }
}

TEST(TargetRules, EachKindEditsARecordOfItsOwn) {
    project::Project project = project::default_project();
    std::set<const dsp::TargetCurveConfig*> records;
    for (int kind = 0; kind <= static_cast<int>(TargetCurveKind::GlobalPhase); ++kind) {
        const TargetCurveWindowKind target{static_cast<TargetCurveKind>(kind)};
        records.insert(&target_config_mut(project, target));
        EXPECT_EQ(target_is_in_use(project, target), target.kind == TargetCurveKind::SystemPhase);
    }
    EXPECT_EQ(records.size(), 7u);
    EXPECT_FALSE(target_is_in_use(project, {TargetCurveKind::DriverAutoEq, 3}));
}

TEST(TargetRules, FiltersComeAsHighPassThenLowPassThenPeak) {
    std::vector<dsp::IIRFilter> filters;
    for (const auto& [side, freq_hz] :
         {std::pair{dsp::PassType::HighPass, 40}, {dsp::PassType::LowPass, 19845}, {dsp::PassType::Peak, 1000}}) {
        filters.push_back(next_target_filter(filters, TargetRole::AutoEq, 22050));
        EXPECT_EQ(filters.back().pass_type, side);
        EXPECT_EQ(filters.back().freq, freq_hz);
    }
    EXPECT_EQ(next_target_filter(filters, TargetRole::SystemPhase, 22050).filter_type, dsp::FilterType::LinkwitzRiley);
}

TEST(TargetFiles, AnImportReplacesTheFiltersOnlyWhenItHasSomeAndNothingWhenItFails) {
    const TemporaryFolder folder;
    dsp::TargetCurveConfig config{.filters = {peak(100, 3, 1)}};
    const auto import = [&](std::string_view text) {
        EXPECT_TRUE(write_file_atomically(folder / "t.txt", text));
        return import_target_curve(config, folder / "t.txt");
    };

    ASSERT_TRUE(import("1000 -2,5\n30 4\n"));
    EXPECT_EQ(config, (dsp::TargetCurveConfig{.points = {{30, 4}, {1000, -2.5}}, .filters = {peak(100, 3, 1)}}));

    const dsp::TargetCurveConfig before = config;
    EXPECT_TRUE(import("30 4\n40 nan\n#filter type=peak freq=50\n").error().en.contains("contains 1 valid point(s)"));
    EXPECT_TRUE(import("30 4\n40 5\xff").error().en.starts_with("Cannot read"));
    EXPECT_EQ(config, before);

    ASSERT_TRUE(import("#filter type=peak freq=50 q=0\n"));
    ASSERT_EQ(config.filters.size(), 1u);
    EXPECT_EQ(std::pair(config.filters[0].freq, config.filters[0].q), std::pair(50.0, 0.707));
}

TEST(TargetFiles, AnAddedExtensionNeverReplacesAFileUnasked) {
    const TemporaryFolder folder;
    platform::ScriptedDialogs dialogs;
    const auto chosen_path = [&] {
        std::optional<std::filesystem::path> chosen;
        pick_target_export_path(dialogs, [&](std::filesystem::path path) { chosen = std::move(path); });
        return chosen;
    };
    dialogs.answer({folder / "room"});
    ASSERT_EQ(chosen_path(), folder / "room.txt");
    ASSERT_TRUE(export_target_curve({}, TargetRole::SystemPhase, folder / "room.txt"));
    EXPECT_TRUE(read_file(folder / "room.txt")->starts_with("# Korvel phase target\n"));

    dialogs.answer({folder / "room"});
    EXPECT_FALSE(chosen_path());
    EXPECT_EQ(dialogs.shown.back().folder / dialogs.shown.back().file_name, folder / "room.txt");

    EXPECT_TRUE(
        export_target_curve({}, TargetRole::AutoEq, folder / "none" / "t.txt").error().en.starts_with("Export failed"));
}

} // namespace
} // namespace korvel::app
