#include "agent/measurements/measurement_words.h"
#include "agent/measurements/tests/support/measurement_rig.h"
#include "app/history/undo.h"
#include "app/measurements/ir_window.h"
#include "app/measurements/measurement_list.h"
#include "base/files.h"
#include "base/scope_exit.h"
#include "base/unicode.h"
#include "engine/tests/support/loudspeakers.h"
#include "io/wav.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

namespace korvel::agent {
namespace {

namespace fixtures = engine::fixtures;
using testing::Contains;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// A woofer that is measured on axis at 48 kHz, and a second driver that is not measured, with the measurement tools
/// called with their slice of it.
struct MeasurementTools : testing::Test, MeasurementRig {
    MeasurementTools() : MeasurementRig(woofer_and_unmeasured()) {}

    static project::Project woofer_and_unmeasured() {
        project::Project opened = fixtures::loudspeaker({fixtures::driver_at(0), project::new_driver(1)});
        opened.speakers[0].file_name = "Woofer";
        return opened;
    }

    project::Driver& woofer() { return project.speakers[0]; }

    Json wav(std::string_view name, const dsp::Signal& samples = fixtures::pulse(100), std::uint32_t rate = 48000) {
        EXPECT_TRUE(io::write_wav_file(folder / name, samples, {rate}));
        return (folder / name).string();
    }

    Json text_file(std::string_view name, std::string_view text) {
        EXPECT_TRUE(write_file_atomically(folder / name, text));
        return (folder / name).string();
    }

    /// The arguments of an import into the woofer, with further keys as in `, "angle": 30`.
    static std::string files(Json::Array paths, std::string_view more = "") {
        return sformat(R"({{"driver": 1, "files": {}{}}})", Json(std::move(paths)).text(), more);
    }

    std::string set(std::string_view keys) {
        return ok("set_measurement_settings", sformat(R"({{"driver": 1, {}}})", keys));
    }

    /// Undoes the last step as the user would, and runs until its curves are computed.
    void undo() {
        ASSERT_TRUE(app::apply_undo(history_context()));
        run_until_at_rest();
    }

    TemporaryFolder folder;
};

TEST_F(MeasurementTools, RefusedCallsLeaveTheDriversAsTheyWere) {
    settings.audio_settings.sample_rate = 48000;
    settings.audio_settings.output_channels = 2;
    settings.audio_settings.timing_reference_mode = project::TimingReferenceMode::Electric;
    settings.audio_settings.timing_ref_electric_output_channel = 1;
    settings.soundcard_calibrations = {{.name = "Card", .sample_rate = 96000.0}};
    const std::vector<project::Driver> before = project.speakers;
    const Json good = wav("w_H30.wav");
    const Json unmarked = wav("w@30.wav");
    const std::string import = "import_measurements";
    const std::string change = "set_measurement_settings";
    const auto keys = [](std::string_view more) { return sformat(R"({{"driver": 1, "ir_window": true, {}}})", more); };
    const std::array<std::string, 3> cases[] = {
        {import, files({}), "files: a list of absolute paths"},
        {import, files({good, "a.wav", "/no.wav", text_file("a.flac", ""), wav("w_v10h10.wav")}),
         sformat("Nothing imported:\n- a.wav: not an absolute path\n- /no.wav: no such file\n- {}: not a WAV, TXT, FRD "
                 "or TMD file\n- w_v10h10.wav: an oblique angle",
                 folder / "a.flac")},
        {import, files({unmarked}), "Nothing imported:\n- w@30.wav: its name gives an angle (30°) but no plane"},
        {import, files({good, unmarked}, R"(, "unmarked_plane": " H ")"),
         "Nothing imported: two files go to the same angle (30° horizontal), w@30.wav among them."},
        {import, files({good, unmarked}, R"(, "angle": 5)"), "angle applies to a single file"},
        {import, files({good}, R"(, "angle": 12.5)"),
         "failed to deserialize parameters: `angle`: invalid value: floating point `12.5`, expected a whole number"},
        {import, files({good}, R"(, "frd": {"low_extrapolation": "Flat"})"), R"(frd.low_extrapolation "flat": )"},
        {import, files({good}, R"(, "frd": {"delay_ms": 150})"), "delay_ms must be between 0 and 100 ms (got 150)."},
        {import, files({wav("late.wav", fixtures::pulse(12000, 1.0, 16000))}),
         "Nothing imported:\n- late.wav: main peak at 250.0 ms"},
        {import, files({wav("weak.wav", fixtures::pulse(100, 0.01))}),
         "Nothing imported:\n- weak.wav: low level (-40.0"},
        {"delete_measurement", R"({"driver": 1})", "angle: the measurement's angle"},
        {"delete_measurement", R"({"driver": " ", "angle": 0})", "Say which driver"},
        {"delete_measurement", R"({"driver": 2, "angle": 0})", "Driver 2 has no measurement on axis: it has no meas"},
        {"delete_measurement", R"({"driver": 1, "all_off_axis": true, "plane": "x"})", "Woofer has no off-axis"},
        {"complete_by_symmetry", R"({"driver": 1, "plane": "x"})", R"(plane: "horizontal" or "vertical".)"},
        {change, R"({"driver": 2, "window_start_ms": 2})", "The driver has no measurement"},
        {change, keys(R"("window_stop_ms": 50)"), "window_stop_ms must be between 0 and 42.66"},
        {change, keys(R"("window_action": "Auto")"), R"(window_action "Auto": )"},
        {change, keys(R"("auto_detect_delay": true, "delay_compensation_ms": 0)"), "auto_detect_delay or delay_comp"},
        {change, keys(R"("mic_calibration": "M")"),
         R"(No microphone calibration is named "M": the available ones are none)"},
        {change, keys(R"("soundcard_calibration": "card")"), R"("Card" was measured at 96000 Hz)"},
        {change, keys(R"("sweep_averages": 2.5)"),
         "failed to deserialize parameters: `sweep_averages`: invalid value: floating point `2.5`, expected a whole "
         "number"},
        {change, keys(R"("sweep_start_hz": 1000, "sweep_end_hz": 1400)"),
         "sweep_end_hz 1400: 0 (auto, near Nyquist), or from 1414 Hz (half an octave above the start) to 23657 Hz."},
        {change, keys(R"("sweep_start_hz": 20, "sweep_end_hz": 30000)"),
         "sweep_end_hz 30000: 0 (auto, near Nyquist), or from 28 Hz (half an octave above the start) to 23657 Hz."},
        {change, keys(R"("output_channel": 3)"), "output_channel: 1 to 2 "},
        {change, keys(R"("output_channel": 2)"), "output_channel 2: the timing reference's output."},
        {change, keys(R"("harmonic_window": {"stop_ms": 2000})"), "stop_ms must be between -100 and 1000 ms"},
    };
    for (const auto& [tool, arguments, reason] : cases)
        EXPECT_THAT(refused(tool, arguments), StartsWith(reason)) << tool << arguments;

    settings.assistant_allow_changes = false;
    for (const auto& [tool, arguments] : {std::pair{import, files({good}, R"(, "plane": "h")")},
                                          {change, std::string(R"({"driver": 1, "level_offset_db": 1})")},
                                          {"delete_measurement", std::string(R"({"driver": 1, "plane": "h"})")},
                                          {"complete_by_symmetry", std::string(R"({"driver": 1, "plane": "h"})")}})
        EXPECT_THAT(refused(tool, arguments), StartsWith("The user does not allow")) << tool;
    ok("get_measurement_settings", R"({"driver": 1})");
    EXPECT_TRUE(project::eq_driver_records(project.speakers, before));
}

TEST_F(MeasurementTools, AFileAtAnotherRateIsResampledOffTheInterfacesThreadBeforeTheAnswer) {
    bool rebuilt_in_the_background = false;
    while_waiting = [&] { rebuilt_in_the_background |= engine.rebuild_progress().has_value(); };
    const std::string answer = ok("import_measurements", sformat(R"({{"driver": 2, "files": [{}]}})",
                                                                 wav("t.wav", fixtures::pulse(100), 96000).text()));
    EXPECT_THAT(answer, StartsWith("Imported into Driver 2:\n- t.wav → on axis (Wav, 96000 Hz)"));
    EXPECT_TRUE(rebuilt_in_the_background);
    EXPECT_FALSE(engine.recompute_busy());
    ASSERT_EQ(project.speakers[1].measurements.size(), 1U);
    EXPECT_FALSE(project.speakers[1].measurements[0].rebuilt_ir.empty());
    EXPECT_THAT(toast_texts(), Contains("Claude: Import of 1 measurement(s) into Driver 2"));
}

TEST_F(MeasurementTools, AnImportTakesWhatItCanOnAxisFirstAsOneUndoStep) {
    const std::vector<project::Driver> before = project.speakers;
    // The new on-axis file sets the rate that the others must have.
    EXPECT_EQ(ok("import_measurements", files({wav("w_H30.wav", fixtures::pulse(100, 0.01), 96000), wav("w_H60.wav"),
                                               wav("w@-15.WAV", fixtures::pulse(2400, 1.0, 4096), 96000),
                                               wav("w.wav", fixtures::pulse(100), 96000)},
                                              R"(, "plane": "vertical", "keep_low_level": true)")),
              "Imported into Woofer:\n- w.wav → on axis (Wav, 96000 Hz)\n- w_H30.wav → 30° horizontal (Wav, 96000 Hz)\n"
              "- w@-15.WAV → -15° vertical (Wav, 96000 Hz)\n\n"
              "Not imported:\n- w_H60.wav: at 48000 Hz while the driver's other measurements are at 96000 Hz: a "
              "driver's measurements share one sample rate\n\n"
              "Warnings:\n- w.wav: replaces the on axis measurement that was there (undo brings it back)\n"
              "- w_H30.wav: low level (-40.0 dB), kept\n- w@-15.WAV: main peak at 25.0 ms (over 20 ms): "
              "large phase rotations; a timing reference avoids them\n\n"
              "The driver now has 3 measurement(s) at 96000 Hz: on axis; horizontal 30°; vertical -15°.");
    EXPECT_THAT(toast_texts(), Contains("Claude: Import of 3 measurement(s) into Woofer"));
    undo();
    EXPECT_TRUE(project::eq_driver_records(project.speakers, before));
}

/// A file imported where the driver holds a measurement replaces it, and the answer says so; undo brings it back.
/// Where the driver holds nothing, nothing is said of a replacement.
TEST_F(MeasurementTools, AnImportOverAMeasurementSaysWhatItReplaced) {
    const std::string first = ok("import_measurements", files({wav("w_H30.wav")}));
    EXPECT_THAT(first, Not(HasSubstr("replaces")));
    const Samples on_axis = project.speakers[0].find_measurement(0, 0)->raw_spk_ir;
    const std::string again =
        ok("import_measurements", files({wav("again.wav", fixtures::pulse(200)), wav("new_H60.wav")}));
    EXPECT_THAT(again, HasSubstr("Warnings:\n- again.wav: replaces the on axis measurement that was there (undo "
                                 "brings it back)\n\n"));
    EXPECT_THAT(again, Not(HasSubstr("new_H60.wav: replaces")));
    EXPECT_FALSE(project.speakers[0].find_measurement(0, 0)->raw_spk_ir.same_buffer(on_axis));
    undo();
    EXPECT_TRUE(project.speakers[0].find_measurement(0, 0)->raw_spk_ir.same_buffer(on_axis));
    EXPECT_EQ(project.speakers[0].find_measurement(60, 0), nullptr);
}

/// The window lists why the files of the last import into its driver were not taken: once the assistant imports into
/// that driver, the last import is the assistant's, whose reply says what it did not take. A call refused before any
/// file is read (here for want of files) began no import, and the other driver's window keeps its own.
TEST_F(MeasurementTools, AnImportTakesDownTheWindowsAccountOfAnEarlierOne) {
    const auto failed_before = [&](std::size_t driver) {
        ir_sessions[driver].import_failures = {phrase("woofer_v: Error reading file: No such file or directory",
                                                      "woofer_v\u00a0: Erreur de lecture du fichier")};
        ir_sessions[driver].capture.failure_text = phrase("Capture failed", "Échec de la capture");
    };
    failed_before(0);
    failed_before(1);
    refused("import_measurements", R"({"driver": 1, "files": []})");
    EXPECT_EQ(ir_sessions[0].import_failures.size(), 1u);

    ok("import_measurements", files({wav("w_H30.wav")}));
    EXPECT_TRUE(ir_sessions[0].import_failures.empty());
    EXPECT_TRUE(ir_sessions[0].capture.failure_text.empty());
    EXPECT_EQ(ir_sessions[1].import_failures.size(), 1u);

    // Files read that were none to take make an import too: the reply, not the window, says why.
    failed_before(0);
    refused("import_measurements", files({text_file("broken_H30.wav", "not a wav")}));
    EXPECT_TRUE(ir_sessions[0].import_failures.empty());
}

/// A shorter file over a longer one leaves the time window within what the driver now holds, where a project read back
/// would hold it.
TEST_F(MeasurementTools, AShorterImportClosesTheWindowToWhatTheDriverHolds) {
    dsp::Signal long_decay(3 * 48000, 0.01);
    for (std::size_t i = 1; i < long_decay.size(); i += 2)
        long_decay[i] = -0.01;
    long_decay[10] = 1.0;
    ok("import_measurements", files({wav("long.wav", long_decay)}));
    const double long_stop_ms = woofer().window_stop_ms;
    ASSERT_GT(long_stop_ms, 2000.0);
    ok("import_measurements", files({wav("short.wav", fixtures::pulse(100))}));
    EXPECT_LT(woofer().window_stop_ms, long_stop_ms);
    EXPECT_EQ(woofer().window_stop_ms, app::held_ir_window_ends(woofer()).high_bounds.max);
}

/// A file that holds the very measurement that is there changes nothing: the answer says so and claims no replacement,
/// and no undo step is made, so that undo takes back the import before it. In one call, a different file replaces its
/// measurement and a new direction adds one, and undo takes back those alone.
TEST_F(MeasurementTools, AnImportOfTheMeasurementThatIsThereChangesNothingAndSaysSo) {
    ok("import_measurements", files({wav("w.wav"), wav("w_H30.wav")}));
    const Samples on_axis = project.speakers[0].find_measurement(0, 0)->raw_spk_ir;
    const Samples at_30 = project.speakers[0].find_measurement(30, 0)->raw_spk_ir;

    const std::string mixed =
        ok("import_measurements", files({wav("w.wav"), wav("w_H30.wav", fixtures::pulse(200)), wav("w_H60.wav")}));
    EXPECT_THAT(mixed, HasSubstr("Imported into Woofer:\n- w_H30.wav → 30° horizontal (Wav, 48000 Hz)\n- w_H60.wav → "
                                 "60° horizontal (Wav, 48000 Hz)\n\nUnchanged, the same as the measurements that were "
                                 "there:\n- w.wav → on axis\n\nWarnings:\n- w_H30.wav: replaces the 30° horizontal "
                                 "measurement that was there (undo brings it back)\n\n"));
    EXPECT_THAT(mixed, Not(HasSubstr("w.wav: replaces")));
    EXPECT_TRUE(project.speakers[0].find_measurement(0, 0)->raw_spk_ir.same_buffer(on_axis));
    undo();
    EXPECT_TRUE(project.speakers[0].find_measurement(30, 0)->raw_spk_ir.same_buffer(at_30));
    EXPECT_EQ(project.speakers[0].find_measurement(60, 0), nullptr);

    const std::string same = ok("import_measurements", files({wav("w.wav"), wav("w_H30.wav")}));
    EXPECT_EQ(same, "Nothing changed, so there is nothing to undo.\n\nUnchanged, the same as the measurements that "
                    "were there:\n- w.wav → on axis\n- w_H30.wav → 30° horizontal");
    undo();
    EXPECT_EQ(project.speakers[0].find_measurement(30, 0), nullptr) << "undo takes back the import before";
}

TEST_F(MeasurementTools, AnImportSaysWhereALoudspeakersResponseWasCut) {
    // At 48 kHz, a pulse at sample 100 and a tail 50 dB under it to `tail_end`: the response is kept to the tail's
    // last sample, at least 0.5 s long and at most 2 s after the peak.
    const auto response = [](std::size_t length, std::size_t tail_end) {
        dsp::Signal samples(length);
        samples[100] = 1.0;
        for (std::size_t i = 101; i < tail_end; ++i)
            samples[i] = std::pow(10.0, -50.0 / 20.0);
        return samples;
    };
    const std::string answer =
        ok("import_measurements",
           files({wav("w.wav", response(144000, 57601)), wav("w_H10.wav", response(144000, 144000)),
                  wav("w_H20.wav", response(144000, 0)), wav("w_H30.wav", response(19200, 19000))}));
    const std::string rule = " (a loudspeaker's response is kept up to its last sample above -60 dB under its peak, "
                             "from 0.5 s to at most 2 s after it)";
    EXPECT_THAT(answer, HasSubstr("- w.wav: cut from 3.000 s to 1.200 s" + rule));     // 57601 samples
    EXPECT_THAT(answer, HasSubstr("- w_H10.wav: cut from 3.000 s to 2.002 s" + rule)); // 100 + 96000 samples
    EXPECT_THAT(answer, HasSubstr("- w_H20.wav: cut from 3.000 s to 0.500 s" + rule));
    EXPECT_THAT(answer, Not(HasSubstr("w_H30.wav: cut"))); // 0.4 s, kept whole
    // What is stored is what the answer says.
    for (const auto& [horizontal, kept] :
         {std::pair(0, 57601UZ), std::pair(10, 96100UZ), std::pair(20, 24000UZ), std::pair(30, 19200UZ)}) {
        const project::OffAxisMeasurement* stored = woofer().find_measurement(horizontal, 0);
        ASSERT_NE(stored, nullptr) << horizontal;
        EXPECT_EQ(stored->raw_spk_ir.size(), kept) << horizontal;
    }
}

TEST_F(MeasurementTools, TextFilesTakeTheirRateAndTimingFromTheCall) {
    const Json samples = text_file("plain.txt", "0\n1\n0\n0\n0\n0\n");
    EXPECT_THAT(refused("import_measurements", files({samples})), EndsWith("give txt_sample_rate_hz"));
    EXPECT_THAT(ok("import_measurements", files({samples}, R"(, "txt_sample_rate_hz": 44100)")),
                HasSubstr("(Txt, 44100 Hz)"));

    std::string rows;
    for (double freq_hz = 20.0; freq_hz < 20000.0; freq_hz *= 1.5)
        sformat_to(rows, "{:.2} 0.0 0.0\n", freq_hz);
    const Json frd = text_file("flat.frd", rows);
    const std::pair<std::string_view, bool> timings[] = {{"", false},
                                                         {R"(, "frd": {"minimum_phase": true})", true},
                                                         {"", true},
                                                         {R"(, "frd": {"timing_removed": false})", false}};
    for (const auto& [more, rebuilt] : timings) {
        const std::string answer = ok("import_measurements", files({frd}, more));
        EXPECT_THAT(answer, HasSubstr("(Frd, 44100 Hz)"));
        EXPECT_THAT(answer, HasSubstr(rebuilt ? "FRD timing: rebuilt from" : "FRD timing: as in the files."));
        EXPECT_EQ(woofer().timing_rebuilt, rebuilt);
        const bool minimum_phase = more.contains("minimum_phase");
        EXPECT_EQ(answer.contains("Warnings:\n- flat.frd: no phase in the file: the minimum-phase option reads it "
                                  "exactly"),
                  !minimum_phase)
            << answer;
        EXPECT_EQ(toast_texts().back().contains("no phase in the file"), !minimum_phase);
    }

    // A driver without a measurement has no rate of its own.
    EXPECT_THAT(ok("import_measurements", sformat(R"({{"driver": 2, "files": ["{}"]}})", *frd.string())),
                HasSubstr("flat.frd → on axis (Frd, 96000 Hz)"));

    // The on-axis WAV comes first and sets the rate, which the FRD file then takes.
    const Json frd_off_axis = text_file("flat_H30.frd", rows);
    const std::string second = sformat(R"({{"driver": 2, "files": {}, "frd": {{"minimum_phase": true}}}})",
                                       Json(Json::Array{frd_off_axis, wav("w.wav")}).text());
    EXPECT_THAT(ok("import_measurements", second), HasSubstr("flat_H30.frd → 30° horizontal (Frd, 48000 Hz)"));
}

TEST_F(MeasurementTools, AResponseFileIsReadAsItIsWrittenOrRefusedWithItsLine) {
    std::string rising;
    for (double freq_hz = 20.0; freq_hz < 20000.0; freq_hz *= 1.5)
        sformat_to(rising, "{:.2} {:.2} 10.0\n", freq_hz, 80 + freq_hz / 10000);
    const std::vector<std::string_view> lines = split_lines(rising);
    const std::pair<std::string_view, std::string> readable[] = {
        {"rising_H10.frd", rising},
        {"falling_H20.frd", join(std::vector(lines.rbegin(), lines.rend()), "\n")},
        {"comma_H30.frd", "Hz;dB;deg\n" + replace_all(replace_all(rising, ",", ""), ".", ",")},
        {"thousands_H40.frd", "500 80 0\n1,000.5 81 0\n2,000.25 82 0\n4,000 80 0\n"},
    };
    const std::pair<std::string_view, std::string_view> unreadable[] = {
        {"several_H50.frd", "Hz dB0 deg0 dB10 deg10\n20 80 0 79 0\n40 80 0 79 0\n80 80 0 79 0\n"},
        {"repeated_H60.frd", "20 80 0\n40 80 0\n40 81 0\n80 80 0\n"},
        {"nan_H70.frd", "20 80 0\n40 nan 0\n80 80 0\n160 80 0\n"},
        {"mixed_H80.frd", "20 80 0\n40 80 0\n30 80 0\n80 80 0\n"},
        {"empty_H90.frd", ""},
        {"levels_H100.txt", "Hz dB\n20 80\n40 80\n80 80\n160 80\n"},
    };
    Json::Array paths;
    for (const auto& [name, text] : readable)
        paths.push_back(text_file(name, text));
    for (const auto& [name, text] : unreadable)
        paths.push_back(text_file(name, text));
    const std::string answer = ok("import_measurements", files(paths));
    for (const auto& [name, text] : readable)
        EXPECT_THAT(answer, HasSubstr(sformat("- {} → ", name)));
    EXPECT_THAT(answer,
                HasSubstr("several_H50.frd: it does not read as a frequency response: line 2 (\"20 80 0 79 0\"): "
                          "5 columns, where Korvel reads 3"));
    EXPECT_THAT(answer, HasSubstr("line 3 (\"40 81 0\"): 40 Hz again"));
    EXPECT_THAT(answer, HasSubstr("line 2 (\"40 nan 0\"): \"nan\" is not a finite number"));
    EXPECT_THAT(answer, HasSubstr("line 3 (\"30 80 0\"): 30 Hz after 40 Hz, where the frequencies rise"));
    EXPECT_THAT(answer, HasSubstr("- empty_H90.frd: Empty FRD: empty_H90.frd"));
    EXPECT_THAT(answer, HasSubstr("levels_H100.txt: it does not read as a frequency response: line 2 (\"20 80\"): 2 "
                                  "columns, where Korvel reads 3"));
    const std::vector<project::Driver> before = project.speakers;
    Json::Array refused_paths;
    for (const auto& [name, text] : unreadable)
        refused_paths.push_back(text_file(name, text));
    EXPECT_THAT(refused("import_measurements", files(refused_paths)), StartsWith("Nothing imported:\n- several_H50"));
    EXPECT_TRUE(project::eq_driver_records(project.speakers, before));
}

TEST_F(MeasurementTools, APositionInARoomHasOneMeasurementAndNoWindow) {
    open(fixtures::room({fixtures::pulse(100)}));
    // A room position lasts at least 90.5 ms, 4345 samples at 48 kHz.
    const Json file = wav("pos_v10h30.wav", fixtures::pulse(100, 1.0, 4800));
    EXPECT_THAT(ok("import_measurements", files({file})), HasSubstr("→ on axis"));
    EXPECT_THAT(refused("import_measurements", files({file}, R"(, "angle": 10)")), EndsWith("no angle."));
    EXPECT_THAT(refused("import_measurements", files({file, file})), HasSubstr("one measurement per position"));
    EXPECT_THAT(refused("complete_by_symmetry", R"({"driver": 9, "plane": "h"})"),
                EndsWith("symmetry does not apply."));
    EXPECT_THAT(refused("set_measurement_settings", R"({"driver": 1, "ir_window": true})"), StartsWith("In Room"));
    EXPECT_THAT(set(R"("sweep_level_db": -20)"), Not(HasSubstr("IR window")));
}

TEST_F(MeasurementTools, SymmetryAndDeletionEditTheList) {
    ok("import_measurements", files({wav("w_H30.wav"), wav("w_H15.wav"), wav("w_V30.wav")}));
    const std::string_view horizontal = R"({"driver": 1, "plane": "horizontal"})";
    EXPECT_EQ(ok("complete_by_symmetry", horizontal),
              "Added 2 measurement(s), copies of the opposite angles. Woofer now has 6 measurement(s) at 48000 Hz: on "
              "axis; horizontal -30°, -15°, 15°, 30°; vertical 30°.");
    EXPECT_THAT(ok("complete_by_symmetry", horizontal), StartsWith("Nothing to complete"));

    EXPECT_THAT(refused("delete_measurement", R"({"driver": 1, "angle": 0})"), StartsWith("The on-axis measurement"));
    EXPECT_THAT(ok("delete_measurement", R"({"driver": 1, "angle": 30, "plane": "v"})"), EndsWith("15°, 30°."));
    EXPECT_THAT(ok("delete_measurement", R"({"driver": 1, "all_off_axis": true})"), StartsWith("Deleted 4 "));
    EXPECT_THAT(ok("delete_measurement", R"({"driver": 1, "angle": 0})"), EndsWith("now has no measurement."));
    undo();
    EXPECT_TRUE(app::has_on_axis(woofer()));
}

TEST_F(MeasurementTools, SettingsReachTheDriverAndItsOpenWindow) {
    settings.audio_settings.sample_rate = 48000;
    settings.audio_settings.output_channels = 4;
    settings.mic_calibrations = {{.name = "Mic", .frequency_error_pairs = dsp::Curve{{20.0, 0.0}, {20000.0, 0.0}}}};
    app::open_driver_ir_window(parts.context(), 0);
    EXPECT_EQ(set(R"("ir_window": true, "adaptive_window": true, "window_action": "reset", "window_start_ms": 1,
                     "mic_calibration": "MIC", "sweep_start_hz": 800, "sweep_end_hz": 23656.5, "sweep_duration_s": 2,
                     "sweep_level_db": -20, "sweep_averages": 4, "output_channel": 3, "level_offset_db": -6,
                     "harmonic_window": {"start_ms": 2, "manual": false})"),
              "## Woofer — measurement settings\n\n"
              "Measurements: 1 measurement(s) at 48000 Hz: on axis.\n"
              "IR window: on, adaptive, start 1.000 ms, stop 42.667 ms (IR length 42.7 ms).\n"
              "Delay compensation: 0.000 ms (synced to every driver when changed).\n"
              "Timing: as measured.\n"
              "Microphone calibration: Mic (available: Mic).\n"
              "Soundcard calibration: none (available: none).\n"
              "Sweep: 800 Hz to auto (Nyquist), 2.0 s, -20.0 dBFS, 4 average(s); output channel 3.\n"
              "Harmonic window: by hand, 2.000 to 10.000 ms from each harmonic's peak.\n"
              "Level offset: -6.0 dB.\n"
              "SPL calibration: none (levels in digital units).\n");
    EXPECT_EQ(windows.speaker_ir_windows[0].capture, (project::CaptureSettings{woofer().sweep_params, 2}));
    // An end given alone is held above the higher start of the two sweeps that take it.
    windows.speaker_ir_windows[0].capture.sweep_params.start_freq = 2000;
    EXPECT_EQ(
        refused("set_measurement_settings", R"({"driver": 1, "sweep_end_hz": 2500})"),
        "sweep_end_hz 2500: 0 (auto, near Nyquist), or from 2828 Hz (half an octave above the start) to 23657 Hz.");

    ir_sessions[0].deferred_import.emplace();
    EXPECT_THAT(refused("set_measurement_settings", R"({"driver": 1, "sweep_level_db": -9})"), HasSubstr("is running"));
    EXPECT_THAT(refused("import_measurements", files({wav("w.wav")})), StartsWith("Woofer is being measured"));
    set(R"("mic_calibration": "NONE")");
    EXPECT_FALSE(woofer().mic_calibration_full);
}

TEST_F(MeasurementTools, AChangeThatLeavesAMeasurementWithoutCurvesSaysSoOnce) {
    // At 1 kHz, a minute between a first arrival and a louder one, which the window leaves out: the whole of it would
    // hold 11,520,192 samples at the project's 192 kHz, beyond what a measurement may hold.
    project::Project opened = fixtures::loudspeaker({fixtures::driver_at(0), fixtures::driver_at(1)});
    opened.fs_idx = 6;
    project::Driver& late = opened.speakers[1];
    late.init_fs = 1000;
    std::vector<double> arrivals(60001);
    arrivals.front() = 1.0;
    arrivals.back() = 2.0;
    late.measurements.resize(1);
    late.measurements[0] = {};
    late.measurements[0].raw_spk_ir = Samples(std::move(arrivals));
    late.ir_window_enabled = true;
    late.window_start_ms = 0.0;
    late.window_stop_ms = 100.0;
    open(std::move(opened));
    ASSERT_FALSE(project.speakers[1].measurements[0].rebuilt_ir.empty());

    const std::string said = sformat(
        "Measurement 1 of {} (H 0°, V 0°) has no curves at 192000 Hz: its 60001 samples at 1000 Hz would hold "
        "11520192 once resampled, beyond the 11520000 that a measurement may hold. Its samples are kept, and at its "
        "own rate of 1000 Hz it would have curves.",
        project::driver_display_name(project, 1));
    const std::string answer = ok("set_measurement_settings", R"({"driver": 2, "ir_window": false})");
    EXPECT_THAT(answer, HasSubstr("\n\nWarnings that Korvel shows:\n- " + said));
    EXPECT_THAT(toast_texts(), Contains(said));
    EXPECT_TRUE(project.speakers[1].measurements[0].rebuilt_ir.empty());

    // It is told with the change that left it so, not again with each change after it.
    for (const auto& [tool, arguments] :
         {std::pair{"set_measurement_settings", R"({"driver": 1, "level_offset_db": -3})"},
          std::pair{"delete_measurement", R"({"driver": 1, "angle": 0})"}})
        EXPECT_THAT(ok(tool, arguments), Not(HasSubstr("has no curves"))) << tool;
}

TEST_F(MeasurementTools, ALevelOffsetIsInTheResponseByTheTimeOfTheAnswer) {
    const double before = std::ranges::max(woofer().measurements[0].rebuilt_ir);
    set(R"("level_offset_db": -20)");
    EXPECT_NEAR(std::ranges::max(woofer().measurements[0].rebuilt_ir), before / 10.0, 1e-9);
}

TEST_F(MeasurementTools, TheDelayCompensationFollowsTheSyncSwitch) {
    const auto other_ms = [&] { return project.speakers[1].delay_compensation_ms; };
    set(R"("sync_delay_to_all": false)");
    EXPECT_THAT(toast_texts(), Not(Contains(StartsWith("Claude"))));
    // Nothing to announce, yet the calibration filters are designed afresh, outside the history.
    EXPECT_FALSE(engine.at_rest());
    run_until_at_rest();
    EXPECT_FALSE(app::can_undo(this->history, this->edits));
    set(R"("delay_compensation_ms": 1.5)");
    EXPECT_EQ(other_ms(), 0.0);
    EXPECT_THAT(set(R"("delay_compensation_ms": 2.5, "sync_delay_to_all": true)"),
                StartsWith("Delay compensation 2.500 ms given to every driver (sync on).\n\n##"));
    EXPECT_EQ(other_ms(), 2.5);
    EXPECT_THAT(set(R"("auto_detect_delay": true)"), StartsWith("Auto-detected delay compensation: 2.083 ms"));
    EXPECT_NEAR(other_ms(), 100 / 48.0, 1e-12);

    ok("delete_measurement", R"({"driver": 1, "angle": 0})");
    EXPECT_THAT(refused("set_measurement_settings", R"({"driver": 1, "auto_detect_delay": true})"),
                StartsWith("No driver has a measurement"));
}

/// The assistant speaks English whatever the window's language: a clipped file's refusal, advice and all, too.
TEST(ImportRefusalText, AClippedFileIsRefusedInOneLanguage) {
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    EXPECT_EQ(import_refusal_text(app::ClippedResponse{.at_ms = 3.0, .samples = 1}),
              "clipped: a sample at full scale, under where its sides lead, at 3.0 ms; measure again with less level");
    EXPECT_THAT(import_refusal_text(app::ClippedResponse{.at_ms = 10.0, .samples = 10, .level_db = -6.0}),
                EndsWith("; measure again with less level where it was clipped, before it was scaled (its top stands "
                         "under full scale: the interface's input or a program that processed it cut it)"));
}

} // namespace
} // namespace korvel::agent
