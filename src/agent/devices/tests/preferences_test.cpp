#include "agent/devices/tests/support/device_rig.h"
#include "agent/tool_table.h"
#include "app/settings/settings_table.h"
#include "app/state/restore.h"
#include "base/files.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

namespace korvel::agent {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

struct Preferences : testing::Test, DeviceRig {
    std::string set(std::string_view keys) { return ok("set_preferences", sformat("{{{}}}", keys)); }

    TemporaryFolder folder;
};

TEST_F(Preferences, RefusedChangesLeaveEverySettingAsItWas) {
    settings.freq_axis_min_hz = 20;
    settings.freq_axis_max_hz = 100.5;
    settings.show_fir_manual_delay_compensation = false;
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"("auto_save": true, "freq_axis_min_hz": 100)",
         "The frequency axis goes from 100 Hz to 100.5 Hz: the lowest frequency must be at least 1 Hz under the "
         "highest."},
        {R"("clipping_threshold_db": 3)", "clipping_threshold_db 3: -5 to 2 dB."},
        {R"("language": "pseudo")", R"(language "pseudo": one of auto, english, french.)"},
        {R"("plot_resolution": " 8k ")", R"(plot_resolution "8k": one of 16k, 32k, 64k.)"},
        {R"("truncation_thresholds_db": {"fir_gd": -130})", "fir_gd -130: -120 to 0 dB."},
        {R"("spectrogram_detail": 3000)", "spectrogram_detail 3000: 2048, 4096 or 8192."},
        {R"("spectrogram_detail": 0)", "spectrogram_detail 0: a whole number from 1 to 1048576."},
        {R"("new_project_sample_rate_hz": 44000)",
         "new_project_sample_rate_hz 44000: one of [44100, 48000, 88200, 93750, 96000, 176400, 192000] Hz."},
        {R"("new_project_taps": 16)", "new_project_taps 16: a whole number from 32 to 65536."},
        // A value that the setting would round is refused, quoting it, by the server and by the window alike.
        {R"("drivers_range_db": 66.2)",
         "failed to deserialize parameters: `drivers_range_db`: invalid value: floating point `66.2`, expected a "
         "whole number"},
        {R"("sonogram_lower_bound_db": -30.5)",
         "failed to deserialize parameters: `sonogram_lower_bound_db`: invalid value: floating point `-30.5`, expected "
         "a whole number"},
        {R"("truncation_thresholds_db": {"fir_gd": -20.4})",
         "failed to deserialize parameters: `truncation_thresholds_db.fir_gd`: invalid value: floating point `-20.4`, "
         "expected a whole number"},
        {R"("ir_margin_before_ms": 12.34)", "ir_margin_before_ms 12.34: in steps of 0.1 ms."},
        {R"("auto_causal_alignment": false)",
         "Auto causal alignment stays on while the manual FIR delay compensation is hidden "
         "(show_fir_manual_delay_compensation: true first)."},
    };
    const project::Settings before = settings;
    for (const auto& [keys, refusal] : cases)
        EXPECT_EQ(refused("set_preferences", sformat("{{{}}}", keys)), refusal) << keys;
    EXPECT_THAT(refused("set_preferences", R"({"new_project_graphs": []})"), StartsWith("failed to deserialize"));
    // The server refuses a key that no setting has, at any depth, rather than answer without it.
    EXPECT_THAT(refused("set_preferences", R"({"theme": "dark"})"),
                StartsWith("failed to deserialize parameters: unknown field `theme`, expected one of `auto_save`, "));
    EXPECT_THAT(refused("set_preferences", R"({"new_project_graphs": {"thd": true}})"),
                StartsWith("failed to deserialize parameters: unknown field `new_project_graphs.thd`, expected one of "
                           "`frequency`, `phase`, "));
    EXPECT_EQ(call_unchecked("set_preferences", json(R"({"drivers_range_db": 66.2})")).error(),
              "drivers_range_db 66.2: a whole number of dB.");
    EXPECT_EQ(call_unchecked("set_preferences", json(R"({"truncation_thresholds_db": {"fir_gd": -20.5}})")).error(),
              "fir_gd -20.5: a whole number of dB.");
    // What a window gets from a client that is not checked by the server.
    EXPECT_EQ(call_unchecked("set_preferences", json(R"({"new_project_graphs": {"thd": true}})")).error(),
              "new_project_graphs: nothing named thd (one of frequency, phase, group_delay, hd, impulse, step, etc).");
    EXPECT_EQ(
        call_unchecked("set_preferences", json(R"({"new_project_overlays": {"sum": null, "er_bounces": 1}})")).error(),
        "new_project_overlays.er_bounces: true or false.");
    EXPECT_EQ(call_unchecked("set_preferences", json(R"({"truncation_thresholds_db": {"drivers": -20}})")).error(),
              "truncation_thresholds_db: no threshold named drivers (one of drivers_gd, drivers_phase, drivers_hd, "
              "iir_gd, iir_phase, fir_gd, fir_phase, fir_iir_gd, fir_iir_phase).");
    EXPECT_EQ(call_unchecked("set_preferences", json(R"({"truncation_thresholds_db": []})")).error(),
              "truncation_thresholds_db: an object, e.g. {\"drivers_gd\": -20}.");
    EXPECT_EQ(settings, before);

    settings.assistant_allow_changes = false;
    EXPECT_THAT(refused("set_preferences", R"({"auto_causal_alignment": true})"),
                StartsWith("The user does not allow the assistant"));
    EXPECT_THAT(set(R"("auto_save": false)"), StartsWith("Changed: auto-save.\n\n## Korvel settings\n"));
}

/// Every setting that is stored in whole steps is an integer in the tool's schema, so that the one reader of
/// integers refuses a fraction that storing would round.
TEST(PreferenceFields, AreWholeWhereTheSettingIsStoredInWholeSteps) {
    const Tool* tool = find_tool("set_preferences");
    ASSERT_TRUE(tool);
    std::size_t whole = 0;
    for (const app::Setting& row : app::preferences()) {
        if (row.kind != app::SettingKind::Number)
            continue;
        const auto field = std::ranges::find(tool->fields, row.key, &Field::key);
        ASSERT_NE(field, tool->fields.end()) << row.key;
        const Field* member = &*field;
        if (!row.member.empty()) {
            const std::span<const Field> members = field->kind.record->fields;
            member = &*std::ranges::find(members, row.member, &Field::key);
        }
        EXPECT_EQ(member->kind.base != Kind::Base::Number, row.whole() || row.key.ends_with("_taps"))
            << row.key << " " << row.member;
        whole += row.whole();
    }
    EXPECT_GE(whole, 15U);
}

TEST_F(Preferences, ChangesAreStoredAsGivenAndNamedOnce) {
    settings.freq_axis_max_hz = 100.5;
    EXPECT_THAT(set(R"("freq_axis_min_hz": 99.0, "truncation_thresholds_db": {"drivers_gd": -21, "fir_gd": null})"),
                StartsWith("Changed: frequency axis, truncation thresholds.\n\n"));
    EXPECT_EQ(settings.freq_axis_min_hz, 99);
    EXPECT_EQ(settings.freq_axis_max_hz, 101);
    EXPECT_EQ(settings.threshold_gd_speakers_db, -21);

    const std::string report =
        set(R"("ir_margin_before_ms": 12.3, "new_project_sample_rate_hz": 93750, "language": " FRENCH ",)"
            R"("new_project_graphs": {"hd": true, "etc": false}, "spectrogram_detail": 4096)");
    EXPECT_THAT(report,
                StartsWith("Changed: language, spectrogram detail, IR margin before, new projects' sample rate, "
                           "new projects' graphs.\n\n"));
    EXPECT_EQ(settings.ir_margin_before_ms, 12.3);
    EXPECT_EQ(settings.default_fs_idx, 3u);
    EXPECT_EQ(settings.language, project::LanguagePreference::French);
    EXPECT_TRUE(settings.default_show_thd);
    EXPECT_FALSE(settings.default_show_etc);
    EXPECT_THAT(report, HasSubstr("- Language: french; colour scheme: red\n"));
    EXPECT_THAT(report, HasSubstr("margins 12.3 ms before"));
    EXPECT_THAT(report, HasSubstr("- Sample rate 93750 Hz;"));
    EXPECT_THAT(report, HasSubstr("hd on, impulse on, step off, etc off\n"));
    EXPECT_THAT(report, HasSubstr("detail 4096\n"));
    EXPECT_THAT(report, HasSubstr("thresholds (dB below max): drivers_gd -21, "));
}

/// A change that the settings file cannot keep holds for this run only, and the reply says so and why.
TEST_F(Preferences, AChangeThatCannotBeSavedIsSaidToHoldForThisRunOnly) {
    ASSERT_TRUE(write_file_atomically(folder / "file", "in the place of a folder"));
    store.file = app::StateFile(folder / "file" / "app.ron");
    const std::string reply = set(R"("auto_save": false, "color_scheme": "blue")");
    EXPECT_THAT(reply, StartsWith("Changed for this run only: auto-save, colour scheme. The settings file cannot be "
                                  "written ("));
    EXPECT_THAT(reply, HasSubstr("Not a directory"));
    EXPECT_FALSE(settings.auto_save_enabled);

    store.file = app::StateFile(folder / "app.ron");
    EXPECT_THAT(set(R"("auto_save": true)"), StartsWith("Changed: auto-save.\n\n"));
    EXPECT_TRUE(app::load_app_state(app::StateFile(folder / "app.ron"), 0).state.settings.auto_save_enabled);
}

TEST_F(Preferences, HidingTheManualFirDelayClearsItAndKeepsCausalAlignment) {
    edit([](project::Project& project) { project.speakers[0].fir_comp_delay_ms = 2.0; });
    settings.enable_auto_causal_alignment = false;
    EXPECT_THAT(set(R"("show_fir_manual_delay_compensation": false, "auto_causal_alignment": true)"),
                StartsWith("Changed: manual FIR delay compensation, auto causal alignment.\n\n"));
    EXPECT_EQ(project.speakers[0].fir_comp_delay_ms, 0.0);
    EXPECT_TRUE(settings.enable_auto_causal_alignment);
}

} // namespace
} // namespace korvel::agent
