#include "agent/measurements/tests/support/measurement_rig.h"
#include "app/history/undo.h"
#include "base/scope_exit.h"
#include "engine/tests/support/loudspeakers.h"

#include <gmock/gmock.h>

namespace korvel::agent {
namespace {

namespace fixtures = engine::fixtures;
using testing::HasSubstr;
using testing::StartsWith;

/// Two measured drivers without SPL calibrations, on a computer with one sound card, and the measurement tools called
/// with their slice of it.
struct SplCalibrationTool : testing::Test, MeasurementRig {
    SplCalibrationTool() : MeasurementRig(fixtures::loudspeaker({fixtures::driver_at(0), fixtures::driver_at(0)})) {}

    std::string set(std::string_view keys) {
        return ok("set_spl_calibration", sformat(R"({{"driver": 1, {}}})", keys));
    }
    std::string refused_set(std::string_view keys) {
        return refused("set_spl_calibration", sformat(R"({{"driver": 1, {}}})", keys));
    }
    const std::optional<project::SplCalibration>& calibration(std::size_t index = 0) {
        return project.speakers[index].spl_calibration;
    }
};

TEST_F(SplCalibrationTool, RefusesWhatDoesNotFitAndChangesNothing) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"("reference_freq_hz": 1000)",
         "Driver 1 has no SPL calibration yet: give full_scale_spl_db (the SPL a full-scale sine reads), or "
         "reference_spl_db with measured_level_dbfs."},
        {R"("full_scale_spl_db": 120, "measured_level_dbfs": -20)",
         "Give full_scale_spl_db, or reference_spl_db with measured_level_dbfs (it is then their difference), not "
         "both."},
        {R"("remove": true, "show_in_spl": false)", "remove: alone."},
        {R"("remove": true)", "Driver 1 has no SPL calibration."},
        {R"("open_panel": true, "apply_to_all": true)", "open_panel: alone."},
        {R"("show_in_spl": false)", "Driver 1 has no SPL calibration: nothing to show in dB SPL."},
        {R"("apply_to_all": true)", "Driver 1 has no SPL calibration to give the others."},
        {R"("weighting": "b", "full_scale_spl_db": 120)", R"(weighting "B": "A", "C" or "Z".)"},
        {R"("method": "Mic", "full_scale_spl_db": 120)", R"(method "mic": "calibrator" or "sound_level_meter".)"},
        {R"("full_scale_spl_db": 50)", "full_scale_spl_db must be between 60 and 200 dB SPL (got 50)."},
    };
    for (const auto& [keys, refusal] : cases)
        EXPECT_EQ(refused_set(keys), refusal) << keys;
    EXPECT_FALSE(calibration(0) || calibration(1));
    EXPECT_FALSE(app::can_undo(this->history, this->edits));
}

TEST_F(SplCalibrationTool, SetsItFromKnownLevelsAndSharesIt) {
    EXPECT_THAT(set(R"("reference_spl_db": 94, "measured_level_dbfs": -26, "weighting": "c", "method": "Meter")"),
                HasSubstr("SPL"));
    ASSERT_TRUE(calibration());
    EXPECT_EQ(calibration()->full_scale_spl_db, 120.0);
    EXPECT_EQ(calibration()->method, project::SplCalibrationMethod::SoundLevelMeter);
    const std::string date = calibration()->date;
    EXPECT_FALSE(date.empty());

    set(R"("full_scale_spl_db": 110)");
    EXPECT_EQ(calibration()->measured_level_dbfs, -16.0);
    EXPECT_EQ(calibration()->date, date);

    set(R"("apply_to_all": true, "show_in_spl": false)");
    ASSERT_TRUE(calibration(1));
    EXPECT_EQ(calibration(1)->full_scale_spl_db, 110.0);
    EXPECT_FALSE(calibration(0)->enabled || calibration(1)->enabled);

    set(R"("remove": true)");
    EXPECT_FALSE(calibration());
    app::apply_undo(history_context());
    EXPECT_TRUE(calibration());
}

TEST_F(SplCalibrationTool, ACallThatChangesNothingStillRebuildsTheCalibrationFilters) {
    ASSERT_TRUE(engine.at_rest());
    EXPECT_THAT(ok("set_spl_calibration", R"({"driver": 2})"), StartsWith("## Driver 2 — measurement settings"));
    EXPECT_FALSE(engine.at_rest());
    run_until_at_rest();
    EXPECT_FALSE(app::can_undo(this->history, this->edits));
    EXPECT_THAT(toast_texts(), testing::IsEmpty());
}

TEST_F(SplCalibrationTool, SharingItTellsTheUserInTheirLanguage) {
    set(R"("full_scale_spl_db": 120)");
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    EXPECT_THAT(set(R"("apply_to_all": true)"), StartsWith("## Driver 1 — measurement settings"));
    EXPECT_THAT(toast_texts(),
                testing::Contains("Calibration SPL appliquée à tous les haut-parleurs\u00a0: 0 dBFS = 120,0 dB SPL"));
}

TEST_F(SplCalibrationTool, OpensThePanelForTheUser) {
    EXPECT_THAT(set(R"("open_panel": true, "apply_to_all": false)"),
                StartsWith("Korvel opened Driver 1's IR Management window with its SPL calibration panel"));
    EXPECT_TRUE(windows.speaker_ir_windows[0].is_open);
    EXPECT_TRUE(ir_sessions[0].spl_panel.open);
    EXPECT_FALSE(calibration());
}

} // namespace
} // namespace korvel::agent
