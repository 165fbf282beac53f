#include "app/state/app_state.h"
#include "records/state_text.h"

#include <gmock/gmock.h>

#include <cmath>
#include <map>

namespace korvel::app {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

/// The top-level entries of a state as it is written.
std::map<std::string, std::string> entries_of(const AppState& state) {
    const std::string text = write_korvel_app_state(state).value();
    const records::Members members = records::state_members(text).value();
    std::map<std::string, std::string> entries;
    for (const records::Member& member : members)
        entries.emplace(member.key, member.value);
    return entries;
}

/// Another value of the same kind, for a flag or a number.
std::optional<std::string> other_scalar(const std::string& value) {
    if (value == "true")
        return "false";
    if (value == "false")
        return "true";
    if (value.find_first_not_of("-.0123456789") != std::string::npos)
        return std::nullopt;
    return value.contains('.') ? "7.5" : "7";
}

TEST(AppState, TheEmptyRecordAndTheWrittenDefaultsReadAsTheDefaults) {
    EXPECT_EQ(read_korvel_app_state("KorvelApp() // Nothing yet.").value(), AppState{});
    EXPECT_EQ(read_korvel_app_state(write_korvel_app_state({}).value()).value(), AppState{});

    const auto entries = entries_of({});
    EXPECT_EQ(entries.size(), 109U);
    EXPECT_EQ(entries.at("rotation_table_spl"),
              "(max_speed:12.5,acceleration:3.1,inverted:false,settling_s:1.5,timeout_margin_s:8.0)");
    EXPECT_EQ(records::state_members(entries.at("audio_settings"))->size(), 23U) << "no legacy calibration";
}

TEST(AppState, EveryKeyHasAMemberOfItsOwn) {
    const std::map<std::string, std::string> composite{
        {"version", R"("1.6.0")"},
        {"sonogram_default_normalization", "NormalizeToAvgOnAxis"},
        {"default_display_mode", "FirIirFilters"},
        {"graph_order", "[Etc,THD]"},
        {"project_path", R"(Some("/home/a/\"é\".kvl"))"},
        {"recent_projects", R"(["/b.kvl","/a.kvl"])"},
        {"language", "French"},
        {"last_seen_version", R"("1.5.0")"},
        {"update_later", R"(Some("2.0.0"))"},
        {"bug_report_window", R"((reporter_email:"a@b.c",sending:true))"},
        {"hfd_version", "V52"},
        {"mic_calibrations",
         R"([(name:"m",sens_factor_db:-1.5,frequency_error_pairs:"AAAAAAAANEAAAAAAAAAAAA==",serial_number:None)])"},
        {"default_mic_calibration", R"(Some("m"))"},
        {"soundcard_calibrations", R"([(name:"s",raw_ir:"AAAAAAAA8D8=",sample_rate:48000.0,serial_number:Some("1"),)"
                                   R"(sweep_start_freq:2.0,sweep_end_freq:0.0)])"},
        {"default_soundcard_calibration", R"(Some("s"))"},
        {"homing_ir_windows",
         R"([(is_open:true,driver_index:3,ir_name:"w",capture:(sweep_params:(duration_seconds:2.0,level_db:-12.0,)"
         R"(start_freq:20.0,end_freq:900.0,averages:4,buffer_size:64),output_channel:5),)"
         R"(export_include_distortion:true,sync_delay_compensation:false,selected_axis_is_horizontal:false,)"
         R"(measurement_angle:-45,pending_txt_name_angle:Some("30"),auto_sweep_min_angle:-180,)"
         R"(auto_sweep_max_angle:170,auto_sweep_step_deg:5)])"},
        {"rotation_table_serial_controller", R"("Pololu Tic")"},
        {"rotation_table_comxim", "(speed:Some(0),inverted:true,settling_s:0.2,timeout_margin_s:80.0)"},
        {"rotation_table_comxim_address", R"("10.0.0.2:1")"},
    };
    const auto defaults = entries_of({});
    for (const auto& [key, usual] : defaults) {
        const auto other = composite.contains(key) ? composite.at(key) : other_scalar(usual);
        if (!other)
            continue;
        auto expected = defaults;
        expected[key] = *other;
        EXPECT_TRUE(entries_of(read_korvel_app_state("(" + key + ":" + *other + ")").value()) == expected) << key;
    }
}

TEST(AppState, NumbersThatAreNotFiniteAreKeptAsTheyWereStored) {
    // Their users clamp them, as they clamp any number out of range.
    const std::string spl = "(max_speed:inf,acceleration:-inf,inverted:false,settling_s:1.5,timeout_margin_s:NaN)";
    const AppState state = read_korvel_app_state("(rotation_table_spl:" + spl + ")").value();
    EXPECT_TRUE(std::isnan(state.settings.rotation_table_spl.timeout_margin_s));
    EXPECT_EQ(entries_of(state).at("rotation_table_spl"), spl);
    EXPECT_EQ(entries_of(read_korvel_app_state(write_korvel_app_state(state).value()).value()), entries_of(state));
}

TEST(AppState, WindowsGraphsAndAudioSettingsComeBack) {
    AppState state;
    state.windows.iir_wins_open[0] = state.windows.lp_wins_open[1] = true;
    state.windows.hp_wins_open[2] = state.windows.corr_wins_open[49] = true;
    state.windows.target_curve_windows.driver_phase_open[7] = true;
    state.windows.speaker_ir_windows[4].ir_name = "tweeter";
    state.graph_state[project::DisplayMode::IirFilters][project::GraphType::THD] = {{{1.3, 4.3}}, {}, false, true};
    project::AudioSettings& audio = state.settings.audio_settings;
    audio.timing_reference_mode = project::TimingReferenceMode::Acoustic;
    audio.host_devices = {{"ALSA", "hw:1", std::nullopt}};
    audio.calibration_data = {-2.0, {{20.0, 0.5}}};

    const std::string text = write_korvel_app_state(state).value();
    EXPECT_EQ(read_korvel_app_state(text).value(), state);
    EXPECT_THAT(entries_of(state).at("graph_state"),
                HasSubstr("thd:(saved_x:Some((1.3,4.3)),saved_y:None,auto_x:false"));
    EXPECT_FALSE(state.graph_state.iir.thd.auto_x);
    EXPECT_THAT(text, HasSubstr("calibration_data:Some((sens_factor_db:-2.0,frequency_error_pairs:[(20.0,0.5)]))"));
}

TEST(AppState, RefusesWhatIsIncomplete) {
    const std::pair<const char*, const char*> cases[] = {
        {"audio_settings:(sample_rate:1,input_channels:1)", "missing field named `buffer_size` in `AudioSettings`"},
        {"audio_settings:(input_channels:65536)", "Integer is out of bounds"},
        {"bug_report_window:()", "missing field named `sending` in `BugReportWindow`"},
        {"graph_state:(fir:(frequency:()))", "missing field named `phase` in `DisplayModeState`"},
        {"homing_ir_windows:[(capture:(sweep_params:()))]", "missing field named `output_channel` in `CaptureEngine`"},
        {"about_open:true,about_open:true", "duplicate field named `about_open` in `KorvelApp`"},
        {"rotation_table_serial_controller:3", "Expected string"},
        {"project:Driver()", "Expected struct `Project` but found `Driver`"},
    };
    for (const auto& [entries, message] : cases) {
        const auto state = read_korvel_app_state(std::string("(") + entries + ")");
        ASSERT_FALSE(state) << entries;
        EXPECT_THAT(state.error(), HasSubstr(message));
    }
    EXPECT_EQ(read_korvel_app_state(R"((rotation_table_serial_controller:"comxim"))").value(), AppState{});
}

TEST(AppState, ABadEntryCostsOnlyItsOwnKey) {
    const auto restored = read_app_state_by_sections(
        R"((language:German,recent_projects:["/a,(.kvl"],audio_settings:(sample_rate:1),cache_limit_gb:4.0,)"
        R"(project:(n_speakers:-1),later:{"a":[1,2]}))");
    AppState expected;
    expected.session.recent_projects = {"/a,(.kvl"};
    expected.settings.cache_limit_gb = 4.0;
    EXPECT_EQ(restored.value().state, expected);
    EXPECT_THAT(restored->reset_keys, ElementsAre("language", "audio_settings", "project"));

    EXPECT_FALSE(read_app_state_by_sections("(language:French"));
}

} // namespace
} // namespace korvel::app
