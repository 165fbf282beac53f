#include "app/driver_list.h"
#include "app/history/undo.h"
#include "app/measurements/driver_calibrations.h"
#include "app/measurements/driver_capture.h"
#include "app/measurements/import_batch.h"
#include "app/measurements/import_checks.h"
#include "app/measurements/import_gate.h"
#include "app/measurements/ir_export.h"
#include "app/measurements/ir_window.h"
#include "app/measurements/measurement_list.h"
#include "app/measurements/sweep_rules.h"
#include "app/measurements/tests/support/measurement_files.h"
#include "app/tests/support/commit_rig.h"
#include "app/tests/support/finish_reading.h"
#include "app/tests/support/ir_window_parts.h"
#include "app/tests/support/measured_project.h"
#include "app/tests/support/repeat_until.h"
#include "base/files.h"
#include "base/language.h"
#include "base/numeric.h"
#include "base/scope_exit.h"
#include "dsp/signal/response_text.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"
#include "engine/rebuild/auto_window.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <tuple>

namespace korvel::app {
namespace {

using namespace fixtures;
using std::filesystem::path;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;
using enum MeasurementAxis;

TEST(MeasurementInfo, WritesItsNumbersAsTheLanguageOfTheWindowDoes) {
    project::Driver driver = project::new_driver(0);
    project::MeasuredInput measured{.ir_captured_via_software = true,
                                    .ess_start_freq_hz = 20.0,
                                    .ess_end_freq_hz = 20000.0,
                                    .ess_duration_seconds = 2.5,
                                    .sweep_level_db = -12.5};
    const std::pair<Language, const char*> cases[] = {
        {Language::English, "Sweep: 20 – 20000 Hz, 2.5 s @ -12.5 dBFS"},
        {Language::French, "Balayage\u00a0: 20 – 20000 Hz, 2,5 s @ -12,5 dBFS"},
    };
    for (const auto& [language, sweep] : cases) {
        set_language(language);
        EXPECT_THAT(measurement_info_text(driver, measured), HasSubstr(sweep));
    }
    set_language(Language::English);
}

/// The first driver's impulse-response window, over whatever holds the parts that it works on.
class IrWindowTest : public testing::Test {
protected:
    virtual IrWindowContext context() = 0;

    IrWindow window() { return {context(), 0}; }
    project::Driver& driver() { return context().project.speakers.front(); }
    IrSession& session() { return context().sessions[0]; }
    project::OffAxisMeasurement& at(int horizontal, int vertical) {
        return driver().measurement_at_or_insert(horizontal, vertical);
    }
};

/// The window's imports, exports and conversions, on its own parts over the commit rig.
class Measurements : public IrWindowTest {
protected:
    Measurements() { open_driver_ir_window(parts.context(), 0); }

    IrWindowContext context() override { return parts.context(); }
    MeasurementExport exporting() {
        return {rig.project, parts.ir_sessions, rig.windows, parts.dialogs, rig.toasts, parts.context().when_computed};
    }

    /// Imports as the window does, and waits for the files to be read.
    void import(std::vector<path> files) {
        import_ir_files(window(), files);
        finish_reading(parts.reading, rig.frames, rig.toasts);
    }
    path wav(std::string_view name, std::size_t peak = 100, double height = 1.0) {
        return wav_file(folder.path(), name, spike(peak, height));
    }
    path text(std::string_view name, std::string_view contents) { return text_file(folder.path(), name, contents); }

    CommitRig rig;
    IrWindowParts parts{rig};
    const TemporaryFolder folder;
};

/// The window's captures, which the frames poll the sound card for as time passes.
class Captures : public IrWindowTest {
protected:
    Captures() { open_driver_ir_window(rig.parts.context(), 0); }

    IrWindowContext context() override { return rig.parts.context(); }

    void measure(MeasurementAxis axis, int angle) {
        window().record.capture.sweep_params.duration_seconds = 1.0;
        start_measurement(window(), axis, angle);
        repeat_until([&] {
            rig.clock.advance(std::chrono::milliseconds(20));
            rig.frame();
            return !session().capture.measuring();
        });
    }

    CaptureRig rig;
};

TEST_F(Measurements, ABatchGoesToTheAnglesInItsNamesAndIsOneUndoStep) {
    import({wav("x_h30.wav", 30), wav("x_v-15.wav", 15), wav("x_v0h0.wav", 1), wav("x_h30v15.wav"),
            text("broken_h60.wav", "RIFF"), wav_file(folder.path(), "silent_h65.wav", {}),
            text("bare_h70.txt", "0\n1\n0\n")});
    EXPECT_THAT(measured_angles(driver(), Horizontal), ElementsAre(0, 30));
    EXPECT_THAT(measured_angles(driver(), Vertical), ElementsAre(-15, 0));
    EXPECT_EQ(at(30, 0).raw_spk_ir[30], 1.0);
    EXPECT_EQ(at(0, -15).raw_spk_ir[15], 1.0);
    EXPECT_EQ(at(0, -15).source_file_name, "x_v-15.wav");
    EXPECT_EQ(driver().window_stop_ms, 500.0);
    // The graphs stay on axis, though the first file stored lies 30 degrees off it.
    EXPECT_EQ(rig.settings.display_horizontal_angle, 0);
    EXPECT_EQ(rig.settings.display_vertical_angle, 0);
    // A batch sums up in one toast, which names each file that it did not take, and why.
    EXPECT_THAT(rig.toast_texts(),
                ElementsAre(StartsWith("Not imported (oblique angle: H and V both non-zero): x_h30v15"),
                            "Imported 3 of 6 files.\nNot imported:\nbroken_h60: Error reading WAV: Not a valid WAV "
                            "file\nsilent_h65: Empty WAV file\nbare_h70: TXT file bare_h70 has no sample rate "
                            "metadata - skipped in batch mode"));
    // Each file's reason is kept in both languages, so the summary on screen follows a switch of language whole.
    const ScopeExit english{[] { set_language(Language::English); }};
    set_language(Language::French);
    EXPECT_EQ(rig.toasts.list().back().shown_text(),
              "3 fichiers importés sur 6.\nNon importés\u00a0:\nbroken_h60\u00a0: Erreur de lecture du WAV\u00a0: "
              "Fichier WAV invalide\nsilent_h65\u00a0: Fichier WAV vide\nbare_h70\u00a0: Le fichier TXT bare_h70 "
              "n'indique pas de fréquence d'échantillonnage - ignoré en import par lot");
    set_language(Language::English);

    rig.run_until_at_rest();
    EXPECT_FALSE(at(30, 0).rebuilt_ir.empty());
    apply_undo(rig.history_context());
    EXPECT_FALSE(has_ir(driver()));
}

TEST_F(Measurements, AMistypedPathSaysTheFileIsMissingAndAFolderSaysItIsOne) {
    // The reason names no file: the notice and the window's list of failures put the file's name before it, once.
    const std::filesystem::path other_kind = text("woofer.xyz", "0\n1\n");
    constexpr std::string_view a_folder = "Error reading file: it is a folder, not a file";
    for (const std::string_view name : {"woofer", "woofer.wav", "woofer.txt", "woofer.frd", "woofer.tmd"})
        std::filesystem::create_directory(folder.path() / name);
    const struct {
        std::filesystem::path path;
        std::string_view reason;
    } cases[] = {
        {folder.path() / "woofer_v", "Error reading file: No such file or directory"},
        {folder.path() / "woofer_v0.wav", "Error reading WAV: No such file or directory"},
        {other_kind, "Error reading file: it is no WAV, TXT, FRD or TMD file"},
        {folder.path() / "woofer", a_folder},
        {folder.path() / "woofer/", a_folder},
        {folder.path() / "woofer.wav", a_folder},
        {folder.path() / "woofer.txt", a_folder},
        {folder.path() / "woofer.frd", a_folder},
        {folder.path() / "woofer.tmd", a_folder},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path.string());
        import({path});
        const std::string name = (path.has_filename() ? path : path.parent_path()).stem().string();
        EXPECT_EQ(rig.toast_texts().back(), name + ": " + std::string(reason));
        ASSERT_EQ(session().import_failures.size(), 1u);
        EXPECT_EQ(session().import_failures.front().en, name + ": " + std::string(reason));
    }
    import({folder.path() / "woofer"});
    EXPECT_EQ(session().import_failures.front().fr,
              "woofer\u00a0: Erreur de lecture du fichier\u00a0: c'est un dossier, pas un fichier");
    EXPECT_FALSE(has_ir(driver()));
}

TEST_F(Measurements, ALoneFileGoesOnAxisFirstAndThenToTheChosenDirection) {
    import({wav("x_h30.wav")});
    EXPECT_THAT(measured_angles(driver(), Horizontal), ElementsAre(0));

    window().record.selected_axis_is_horizontal = false;
    window().record.measurement_angle = 20;
    driver().window_start_ms = driver().delay_compensation_ms = 1.0;
    import({wav("plain.wav")});
    EXPECT_THAT(measured_angles(driver(), Vertical), ElementsAre(0, 20));
    EXPECT_EQ(driver().delay_compensation_ms, 1.0);

    import({wav("x_h0.wav")});
    EXPECT_EQ(driver().window_start_ms, 0.0);
    EXPECT_EQ(driver().delay_compensation_ms, 0.0);
}

TEST_F(Measurements, ARoomPositionsDialogTakesOneFileAndKeepsItOnAxis) {
    rig.project.mode = project::RoomCalibration{};
    // Were the dialog to hand back two files, a position would keep only one of them.
    parts.dialogs.answer({wav("b_h30v15.wav", 7), wav("a@10.wav", 5)});
    pick_ir_files(window());
    finish_reading(parts.reading, rig.frames, rig.toasts);
    ASSERT_EQ(driver().measurements.size(), 1u);
    EXPECT_EQ(at(0, 0).raw_spk_ir[7], 1.0);
    EXPECT_THAT(rig.toast_texts(), Not(Contains(HasSubstr("of 2 files"))));
}

TEST_F(Measurements, AnImportsToastNamesARoomPositionAndALoudspeakersAngles) {
    // Each road of a single file to its toast: a WAV picked in the dialog, and a text file whose rate is asked for.
    const auto toast_of = [&](const path& file) {
        rig.toasts.dismiss_all();
        driver().measurements.clear();
        parts.dialogs.answer({file});
        pick_ir_files(window());
        finish_reading(parts.reading, rig.frames, rig.toasts);
        if (session().pending_txt) {
            session().txt_dialog_sample_rate = 48000.0;
            import_pending_txt(window());
        }
        const std::vector<std::string> texts = rig.toast_texts();
        return texts.empty() ? std::string() : texts.back();
    };
    const ScopeExit english{[] { set_language(Language::English); }};
    for (const Language language : {Language::English, Language::French}) {
        set_language(language);
        const bool french = language == Language::French;
        rig.project.mode = project::LoudspeakerDesign{};
        EXPECT_EQ(toast_of(wav("seat_h30.wav")),
                  french ? "WAV importé\u00a0: seat_h30 (H0° V0°)" : "Imported WAV: seat_h30 (H0° V0°)");

        rig.project.mode = project::RoomCalibration{};
        driver().file_name.reset();
        // A room position lasts at least 90.5 ms (4345 samples at 48 kHz).
        std::string seat = "0\n1\n";
        for (int n = 0; n < 4400; ++n)
            seat += "0\n";
        for (const path& file : {wav("seat_h30.wav"), text("seat.txt", seat)}) {
            const std::string kind = file.extension() == ".wav" ? "WAV" : "TXT";
            EXPECT_EQ(toast_of(file), french ? sformat("{} importé\u00a0: {} (Mesure 1)", kind, file.stem().native())
                                             : sformat("Imported {}: {} (Measurement 1)", kind, file.stem().native()));
        }
        driver().file_name = "Sofa";
        EXPECT_EQ(toast_of(wav("seat_h30.wav")),
                  french ? "WAV importé\u00a0: seat_h30 (Sofa)" : "Imported WAV: seat_h30 (Sofa)");
    }
}

/// A file imported where the driver holds a measurement replaces it, and says so, alone or in a batch, from the
/// dialog, the rate's question or the low level's, in either language; the import's undo step brings it back. Where
/// the driver holds nothing, nothing is said of a replacement.
TEST_F(Measurements, AnImportOverAMeasurementSaysWhatItReplacedAndUndoBringsItBack) {
    import({wav("set_h0.wav", 10), wav("set_h30.wav", 30), wav("set_h60.wav", 60)});
    rig.run_until_at_rest();
    const Samples on_axis = at(0, 0).raw_spk_ir;
    const auto last_toast = [&] { return rig.toasts.list().back(); };

    // One file without an angle goes where the window stands: on axis, over the set's 0°.
    rig.toasts.dismiss_all();
    import({wav("plain.wav", 80)});
    EXPECT_EQ(last_toast().shown_text(),
              "Imported WAV: plain (H0° V0°) - it replaces the measurement that was there: Edit > "
              "Undo brings it back");
    EXPECT_EQ(last_toast().kind, view::ToastKind::Warning);
    EXPECT_EQ(last_toast().seconds, std::optional(10.0)) << "long enough to read, then gone: Edit > Undo stays";
    EXPECT_EQ(at(0, 0).raw_spk_ir[80], 1.0);
    EXPECT_EQ(driver().measurements.size(), 3u);
    rig.run_until_at_rest();
    apply_undo(rig.history_context());
    rig.run_until_at_rest();
    EXPECT_TRUE(at(0, 0).raw_spk_ir.same_buffer(on_axis)) << "the import is one undo step";
    EXPECT_EQ(at(30, 0).raw_spk_ir[30], 1.0);

    // Where nothing was, nothing was replaced.
    window().record.measurement_angle = 90;
    rig.toasts.dismiss_all();
    import({wav("plain.wav", 90)});
    EXPECT_EQ(last_toast().shown_text(), "Imported WAV: plain (H90° V0°)");
    EXPECT_EQ(last_toast().kind, view::ToastKind::Info);

    // A batch names every direction that it replaced, in its summary.
    rig.toasts.dismiss_all();
    import({wav("again_h30.wav", 31), wav("new_h45.wav", 45), wav("again_h60.wav", 61)});
    EXPECT_EQ(last_toast().shown_text(),
              "Imported 3 of 3 files.\nReplaced the measurements that were at H30° V0°, H60° "
              "V0°: Edit > Undo brings them back.");
    EXPECT_EQ(last_toast().kind, view::ToastKind::Warning);
    rig.run_until_at_rest();
    apply_undo(rig.history_context());
    rig.run_until_at_rest();
    EXPECT_EQ(at(30, 0).raw_spk_ir[30], 1.0);
    EXPECT_EQ(at(60, 0).raw_spk_ir[60], 1.0);
    EXPECT_EQ(driver().find_measurement(45, 0), nullptr);

    // The text whose rate is asked for, and the weak file kept at the user's word, say it too.
    window().record.measurement_angle = 30;
    rig.toasts.dismiss_all();
    import({text("bare.txt", "0\n1\n0\n")});
    ASSERT_TRUE(session().pending_txt);
    session().txt_dialog_sample_rate = 48000.0;
    import_pending_txt(window());
    EXPECT_THAT(last_toast().shown_text(), StartsWith("Imported TXT: bare (H30° V0°) - it replaces the measurement"));
    rig.toasts.dismiss_all();
    import({wav("weak.wav", 100, 0.01)});
    check_import_signal_level(window(), true);
    EXPECT_EQ(last_toast().shown_text(),
              "Import kept despite low signal level (-40.0 dB). Filter quality may be degraded. - "
              "it replaces the measurement that was there: Edit > Undo brings it back");

    const ScopeExit english{[] { set_language(Language::English); }};
    set_language(Language::French);
    rig.toasts.dismiss_all();
    import({wav("plain.wav", 70)});
    EXPECT_EQ(last_toast().shown_text(), "WAV importé\u00a0: plain (H30° V0°) - elle remplace la mesure qui s'y "
                                         "trouvait\u00a0: Édition > Annuler la rétablit");
    set_language(Language::English);
    EXPECT_EQ(last_toast().shown_text(), "Imported WAV: plain (H30° V0°) - it replaces the measurement that was "
                                         "there: Edit > Undo brings it back")
        << "a message up follows the language in use";
}

TEST_F(Measurements, TheChecksRefuseAndWarnAtTheirLimits) {
    import({wav("axis.wav")});
    const auto outcome = [&](dsp::Signal samples, std::size_t rate = 48000, AnglePair angles = {10, 0},
                             bool ours = false, ResponseUse use = ResponseUse::Loudspeaker) -> std::string {
        ImportedIr ir{ImportKind::Wav, std::move(samples), rate};
        if (ours)
            ir.sweep.emplace();
        const auto verdict = check_imported_measurement(driver(), angles, ir, use);
        if (!verdict)
            return check_ir_content(verdict.error());
        std::string text =
            sformat("peak {:.2}, level {:.1}", verdict->late_peak_ms.value_or(0), verdict->low_level_db.value_or(0));
        if (verdict->dc_offset)
            sformat_to(text, ", offset {:.4} at {:.1} dB", verdict->dc_offset->amplitude, verdict->dc_offset->level_db);
        return text;
    };
    const auto clipped = [](std::size_t run, double level, double first = 1.0) {
        dsp::Signal samples = spike(0, first);
        for (std::size_t i = 100; i < 100 + run; ++i)
            samples[i] = level;
        return samples;
    };
    const auto with_offset = [](double offset) {
        dsp::Signal samples = spike(10);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] += offset + 1e-6 * std::sin(0.37 * static_cast<double>(i));
        return samples;
    };
    const auto room = ResponseUse::RoomPosition;
    // Weak in energy but not at the top of its spectrum: 100 samples of 0.001 sum to -20 dB.
    const dsp::Signal narrow(100, 0.001);
    const std::pair<std::string, const char*> cases[] = {
        {outcome(spike(960)), "peak 0.00, level 0.0"},
        {outcome(spike(961)), "peak 20.02,"},
        {outcome(spike(9600)), "peak 200.00,"},
        {outcome(spike(9605)), "Import rejected: Main peak detected at 200.1 ms"},
        {outcome(spike(0, dsp::db_to_amplitude(-24.99))), "peak 0.00, level 0.0"},
        {outcome(spike(0, dsp::db_to_amplitude(-25.1))), "peak 0.00, level -25.1"},
        {outcome(narrow), "peak 0.00, level 0.0"},
        {outcome(spike(0), 44100), "Refused: this impulse response is at 44100 Hz but"},
        {outcome(spike(0), 44100, {0, 0}), "peak 0.00, level 0.0"},
        {outcome(spike(0), 999), "Import refused: the impulse response's sample rate, 999 Hz, is outside the 1000 to "
                                 "768000 Hz that Korvel imports."},
        {outcome(spike(0), 768001, {0, 0}), "Import refused: the impulse response's sample rate, 768001 Hz"},
        {outcome(spike(0), 1000, {0, 0}), "peak 0.00"},
        {outcome(spike(0, std::nan(""))), "Import refused: the impulse response contains invalid"},
        // The bound that a loaded project holds its samples to, so that what is imported opens again whole.
        {outcome(spike(0, 1e30)),
         "Import refused: the impulse response contains invalid samples (NaN, infinite or beyond \u00B11000000)."},
        {outcome(spike(0, -1e6), 48000, {10, 0}), "peak 0.00, level 0.0"},
        {outcome(spike(20000, 0.001), 48000, {10, 0}, true), "peak 0.00, level 0.0"},
        {outcome(spike(0), 44100, {10, 0}, true), "Refused"},
        {outcome(dsp::Signal(48000)), "Import refused: the impulse response is silent"},
        {outcome(dsp::Signal(48000), 48000, {10, 0}, true), "Import refused: the impulse response is silent"},
        {outcome(clipped(3, -1.0)), "Import refused: the impulse response is clipped (3 samples in a row at full "
                                    "scale from 2.1 ms)"},
        // An integer's top is one code under its bottom: both count.
        {outcome(clipped(5, 32767.0 / 32768.0, -1.0)), "Import refused: the impulse response is clipped (5 samples"},
        {outcome(clipped(2, 1.0)), "Import refused: the impulse response is clipped (2 samples in a row at full "
                                   "scale from 2.1 ms)"},
        // A fast arrival clipped at both its lobes leaves single samples at the top, apart.
        {outcome(clipped(1, -1.0)), "Import refused: the impulse response is clipped (2 samples at full scale, apart, "
                                    "from 0.0 ms)"},
        {outcome(clipped(1, -0.9)), "peak 0.00, level 0.0"},
        {outcome(clipped(4, 0.9)), "peak 0.00, level 0.0"},
        {outcome(clipped(3, -1.0), 48000, {10, 0}, true), "peak 0.00, level 0.0"},
        {outcome(clipped(8, 2.5), 48000, {10, 0}),
         "Import refused: the impulse response is clipped (8 samples in a row flat at its peak, 8.0 dB re full scale, "
         "from 2.1 ms)."},
        {outcome(spike(0, 2.5), 48000, {10, 0}), "peak 0.00, level 0.0"},
        {outcome(spike(961), 48000, {10, 0}, false, room), "peak 0.00,"},
        {outcome(spike(10, 1.0, 30 * 48000 + 1), 48000, {0, 0}, false, room),
         "Import refused: the impulse response lasts 30.0 s (1440001 samples); a room position keeps at most 30 s "
         "(1440000 samples)."},
        {outcome(spike(10, 1.0, 30 * 48000), 48000, {0, 0}, false, room), "peak 0.00"},
        {outcome(spike(10, 1.0, 30 * 48000 + 1)), "peak 0.00"},
        {outcome(with_offset(0.1)), "peak 0.00, level 0.0, offset 0.1000 at -20.8 dB"},
        {outcome(with_offset(1e-3)), "peak 0.00, level 0.0, offset 0.0010 at -60.0 dB"},
        {outcome(with_offset(1e-5)), "peak 0.00, level 0.0"}, // under -80 dB
        {outcome(with_offset(1e-7)), "peak 0.00, level 0.0"}, // under the noise's spread
    };
    for (const auto& [actual, expected] : cases)
        EXPECT_THAT(actual, StartsWith(expected));
    EXPECT_THAT(outcome(with_offset(1e-5)), Not(HasSubstr("offset")));
    EXPECT_THAT(outcome(with_offset(1e-7)), Not(HasSubstr("offset")));
}

TEST(AutoIrWindow, MovesTheEdgesWhereTheEngineFindsThemAndMarksTheDriverOnlyThen) {
    project::Project project = measured_project(1);
    project::Driver& driver = project.speakers[0];
    const std::optional<engine::TimeWindowEdges> found = engine::auto_ir_window(driver);
    ASSERT_TRUE(found);
    driver.uid = 7;
    EXPECT_EQ(set_auto_ir_window(driver), project::Change::stale_driver(7));
    EXPECT_EQ(driver.window_start_ms, found->start_ms);
    EXPECT_EQ(driver.window_stop_ms, found->stop_ms);

    EXPECT_EQ(set_auto_ir_window(driver), project::Change::None) << "the window is there already";
    driver.measurements[0].raw_spk_ir = {};
    EXPECT_EQ(set_auto_ir_window(driver), project::Change::None) << "nothing to find it in";
    EXPECT_EQ(driver.window_stop_ms, found->stop_ms);
}

TEST(DcOffsets, AnOffsetIsToldFromTheSlowTailOfAShortResponse) {
    constexpr double fs = 48000.0;
    // A direct sound, a room's diffuse decay (T60 0.3 s) over a floor 90 dB down, and what lies under them.
    const auto response = [&](double length_s, double offset, double tail_freq_hz, double tail_t60_s, double tail) {
        std::mt19937 random(3);
        std::normal_distribution<double> gauss;
        dsp::Signal samples(static_cast<std::size_t>(length_s * fs));
        samples[10] = 1.0;
        for (std::size_t i = 11; i < samples.size(); ++i) {
            const double t = static_cast<double>(i) / fs;
            const double diffuse = 0.02 * std::pow(10.0, -3.0 * t / 0.3) + 3e-5;
            // A low mode, or for 0 Hz the slow decay that a high-pass filter leaves.
            const double slow =
                tail * std::pow(10.0, -3.0 * t / tail_t60_s) * std::cos(2.0 * std::numbers::pi * tail_freq_hz * t);
            samples[i] = offset + diffuse * gauss(random) + slow;
        }
        return samples;
    };
    struct Case {
        const char* what;
        dsp::Signal samples;
        std::optional<double> offset;
    };
    const Case cases[] = {
        {"an offset 20 dB down, 2 s", response(2.0, 0.1, 0.0, 1.0, 0.0), 0.1},
        {"an offset 26 dB down, 80 ms", response(0.08, -0.05, 0.0, 1.0, 0.0), -0.05},
        {"an offset under a low mode that dies away", response(2.0, 0.01, 25.0, 0.5, 0.3), 0.01},
        {"80 ms ending on a 25 Hz mode", response(0.08, 0.0, 25.0, 1.0, 0.3), std::nullopt},
        {"80 ms ending on a 12 Hz mode", response(0.08, 0.0, 12.0, 1.0, 0.3), std::nullopt},
        {"80 ms ending on a high-pass filter's decay", response(0.08, 0.0, 0.0, 0.2, 0.3), std::nullopt},
        {"an offset under a high-pass filter's decay, 80 ms", response(0.08, 0.05, 0.0, 0.2, 0.3), std::nullopt},
    };
    for (const Case& each : cases) {
        const std::optional<DcOffset> found = dc_offset(each.samples);
        ASSERT_EQ(found.has_value(), each.offset.has_value()) << each.what;
        if (found) {
            EXPECT_NEAR(found->amplitude / *each.offset, 1.0, 0.01) << each.what;
            EXPECT_NEAR(found->level_db, 20.0 * std::log10(std::abs(*each.offset)), 0.1) << each.what;
        }
    }
}

TEST(ClippedImports, AFlatTopIsToldFromTheBroadTopOfASlowResponse) {
    constexpr double fs = 96000.0;
    // A 2nd-order Butterworth low-pass's impulse response (its closed form) from 10 ms, scaled to peak at `level`:
    // at 20 Hz its top holds 13 samples within one 16-bit code, at 5 Hz 59.
    const auto low_pass = [](double corner_hz, double level) {
        const double a = 2.0 * std::numbers::pi * corner_hz / std::numbers::sqrt2;
        dsp::Signal samples(static_cast<std::size_t>(fs));
        for (std::size_t n = 960; n < samples.size(); ++n) {
            const double t = static_cast<double>(n - 960) / fs;
            samples[n] = std::exp(-a * t) * std::sin(a * t);
        }
        const double top = std::ranges::max(samples);
        for (double& sample : samples)
            sample *= level / top;
        return samples;
    };
    // What a converter of `bits` hands back for these samples: rounded to its codes, held to its full scale.
    const auto converted = [](dsp::Signal samples, int bits) {
        const double full_scale = std::ldexp(1.0, bits - 1);
        for (double& sample : samples)
            sample = std::clamp(std::round(sample * full_scale), -full_scale, full_scale - 1.0) / full_scale;
        return samples;
    };
    const auto scaled = [](dsp::Signal samples, double gain) {
        for (double& sample : samples)
            sample *= gain;
        return samples;
    };
    dsp::Signal diffuse(48000);
    std::mt19937 random(5);
    std::normal_distribution<double> gauss;
    for (std::size_t n = 0; n < diffuse.size(); ++n)
        diffuse[n] = 0.05 * gauss(random) * std::exp(-6.9 * static_cast<double>(n) / 24000.0);
    diffuse[480] = 1.0;
    struct Case {
        const char* what;
        dsp::Signal samples;
        std::optional<double> clipped_db;
    };
    const Case cases[] = {
        {"16 bits, 20 Hz, at full scale", converted(low_pass(20.0, 1.0), 16), std::nullopt},
        {"16 bits, 5 Hz, at full scale", converted(low_pass(5.0, 1.0), 16), std::nullopt},
        {"16 bits, 20 Hz, inverted", converted(low_pass(20.0, -1.0), 16), std::nullopt},
        {"24 bits, 20 Hz, at full scale", converted(low_pass(20.0, 1.0), 24), std::nullopt},
        {"16 bits, 20 Hz, 0.02 dB into clipping", converted(low_pass(20.0, 1.002), 16), 0.0},
        {"16 bits, 20 Hz, 6 dB into clipping", converted(low_pass(20.0, 2.0), 16), 0.0},
        {"16 bits, 20 Hz, inverted, 6 dB into clipping", converted(low_pass(20.0, -2.0), 16), 0.0},
        {"16 bits, a diffuse decay clipped", converted(scaled(diffuse, 20.0), 16), 0.0},
        {"floats, 20 Hz, at full scale", low_pass(20.0, 1.0), std::nullopt},
        {"floats past full scale, not flat", scaled(diffuse, 4.0), std::nullopt},
        {"16-bit codes as floats, 20 Hz at -6 dB", converted(low_pass(20.0, 0.5), 16), std::nullopt},
        {"16-bit codes as floats, clipped, scaled to -6 dB", scaled(converted(low_pass(20.0, 2.0), 16), 0.5), -6.0},
        {"floats clipped at 1, scaled to -6 dB", scaled(converted(scaled(diffuse, 20.0), 16), 0.5), -6.0},
        {"floats clipped at 1, scaled to +12 dB", scaled(converted(scaled(diffuse, 20.0), 16), 4.0), 12.0},
    };
    const project::Driver driver;
    for (const Case& each : cases) {
        ImportedIr ir{ImportKind::Wav, each.samples, static_cast<std::size_t>(fs)};
        const auto verdict = check_imported_measurement(driver, {0, 0}, ir);
        const auto* clipped = verdict ? nullptr : std::get_if<ClippedResponse>(&verdict.error());
        ASSERT_EQ(clipped != nullptr, each.clipped_db.has_value())
            << each.what << ": " << (verdict ? "accepted" : check_ir_content(verdict.error()));
        if (clipped) {
            EXPECT_NEAR(clipped->level_db, *each.clipped_db, 0.05) << each.what;
        }
    }
}

TEST_F(Measurements, AWeakImportWaitsAndTheOneThatMakesRoomIsReported) {
    import({wav("x_h10.wav", 100, 0.01), wav("x_h20.wav", 100, 0.01)});
    EXPECT_FALSE(has_ir(driver()));
    EXPECT_THAT(rig.toast_texts(), ElementsAre(HasSubstr("Import discarded: signal too low.")));

    check_import_signal_level(window(), true);
    EXPECT_THAT(measured_angles(driver(), Horizontal), ElementsAre(20));
    EXPECT_THAT(rig.toast_texts().back(), StartsWith("Import kept despite low signal level (-40.0 dB)"));

    import({wav("x_h30.wav", 100, 0.01)});
    driver().init_fs = 96000;
    check_import_signal_level(window(), true);
    EXPECT_THAT(rig.toast_texts().back(), StartsWith("x_h30: Refused")) << "a refusal names its file";
    EXPECT_THAT(measured_angles(driver(), Horizontal), ElementsAre(20));
}

TEST_F(Measurements, ATextWithoutAUsableRateAsksForOne) {
    for (const char* header : {"", "# fs=0\n", "# fs=-48000\n", "# fs=1e30\n", "# fs=nan\n"}) {
        import({text("x_h30.txt", header + std::string("0\n1\n0\n"))});
        ASSERT_TRUE(session().pending_txt) << header;
        EXPECT_EQ(window().record.pending_txt_name_angle, "H30°");
        cancel_pending_txt(window());
    }
    EXPECT_FALSE(has_ir(driver()));
}

TEST_F(Measurements, NewDataKeepsNothingOfAMirrorCopy) {
    import({wav("x_h0.wav"), wav("x_h15.wav"), wav("x_h-30.wav"), wav("x_h30.wav"), wav("x_v10.wav")});
    at(15, 0).measured_angle_deg = 15.2;
    EXPECT_EQ(mirror_measurements_by_symmetry(driver(), Horizontal), 1u);
    EXPECT_EQ(mirror_measurements_by_symmetry(driver(), Horizontal), 0u);
    EXPECT_TRUE(at(-15, 0).mirrored_by_symmetry);
    EXPECT_EQ(at(-15, 0).measured_angle_deg, 15.2);

    std::ignore = delete_measurement(driver(), {15, 0});
    mirror_measurements_by_symmetry(driver(), Horizontal);
    EXPECT_FALSE(at(15, 0).mirrored_by_symmetry);

    import({wav("x_h-15.wav")});
    EXPECT_FALSE(at(-15, 0).mirrored_by_symmetry);
    EXPECT_FALSE(at(-15, 0).measured_angle_deg);
}

TEST_F(Measurements, TheGraphsLeaveADirectionThatIsGone) {
    import({wav("x_h-15.wav"), wav("x_h30.wav")});
    EXPECT_EQ(rig.settings.display_horizontal_angle, -15);
    import({wav("x_h0.wav")});
    std::ignore = delete_measurement(driver(), {-15, 0});
    rig.project.need_update = false;
    // The measurements are processed again, and the graphs show another direction: both are for the commit to raise.
    EXPECT_EQ(mark_measurements_changed({rig.project, rig.settings}),
              project::Change::Processing | project::Change::Measurements | project::Change::Filters);
    EXPECT_EQ(rig.settings.display_horizontal_angle, 0);
    EXPECT_EQ(mark_measurements_changed({rig.project, rig.settings}),
              project::Change::Processing | project::Change::Measurements);
    EXPECT_FALSE(rig.project.need_update);
}

TEST_F(Measurements, AnExportComesBackWithItsDistortionAndSweep) {
    project::OffAxisMeasurement original;
    original.raw_spk_ir = {0.001, -0.25, 0.0, 1.0 / 3.0};
    original.dist_spk_ir = {1e-5, 2e-5};
    original.ess_start_freq_hz = 0.5;
    original.ess_end_freq_hz = 20000;
    original.ess_duration_seconds = 5;

    const path file = folder.path() / "capture.txt";
    ASSERT_TRUE(write_ir_file(file, driver(), original, {IrFileFormat::Txt}));
    EXPECT_THAT(*read_file(file), StartsWith("# fs=44100\n# IR data:\n1.000000000000000021e-3\n"
                                             "-2.500000000000000000e-1\n0.000000000000000000e0\n"));

    for (const IrFileFormat format : {IrFileFormat::Txt, IrFileFormat::Wav}) {
        const IrExportOptions options{format, true, true};
        const path written = folder.path() / export_file_name(rig.project, 0, original, options);
        ASSERT_TRUE(write_ir_file(written, driver(), original, options));
        import({written});
        const project::MeasuredInput& back = at(0, 0);
        ASSERT_EQ(back.raw_spk_ir.size(), 4u);
        for (std::size_t n = 0; n < 4; ++n)
            EXPECT_EQ(back.raw_spk_ir[n],
                      format == IrFileFormat::Txt ? original.raw_spk_ir[n] : double(float(original.raw_spk_ir[n])));
        EXPECT_EQ(back.truncation_offset, 2u);
        EXPECT_EQ(back.ess_start_freq_hz, 0.5);
        EXPECT_TRUE(back.ir_captured_via_software);
    }
}

TEST_F(Measurements, AnExportWaitsForTheRebuildThatAnEditStarted) {
    import({wav("x_h0.wav")});
    const path file = folder.path() / "one.txt";
    rig.project.need_update = rig.project.need_rebuild = true;
    rig.frame();
    ASSERT_TRUE(rig.engine.recompute_busy());
    open_measurement_export(rig.project, parts.ir_sessions, rig.toasts, 0, AnglePair{0, 0});
    parts.dialogs.answer({file});
    run_measurement_export(exporting(), 0, IrFileFormat::Txt);
    EXPECT_FALSE(exists(file));
    rig.run_until_at_rest();
    EXPECT_TRUE(exists(file));
}

TEST_F(Measurements, ExportAllStaysInItsFolderWhateverTheDriverIsCalled) {
    import({wav("x_h0.wav"), wav("x_v-15.wav")});
    at(0, -15).spliced_ir = {1.0};
    driver().file_name = "../up";
    const path out = folder.path() / "out";
    ASSERT_TRUE(create_folders(out));
    const auto export_as = [&](IrFileFormat format) {
        run_measurement_export(exporting(), 0, format);
        rig.run_until_at_rest();
    };
    open_measurement_export(rig.project, parts.ir_sessions, rig.toasts, 0, std::nullopt);
    parts.dialogs.answer({out});
    export_as(IrFileFormat::Wav);
    EXPECT_TRUE(exists(out / ".._up_v0h0.wav"));
    EXPECT_TRUE(exists(out / ".._up_spliced_v-15h0.wav"));
    EXPECT_EQ(rig.toast_texts().back(), sformat("Exported 2 measurements to {}", out));

    open_measurement_export(rig.project, parts.ir_sessions, rig.toasts, 0, std::nullopt);
    parts.dialogs.answer({out / "missing"});
    export_as(IrFileFormat::Txt);
    EXPECT_EQ(rig.toast_texts().back(), sformat("Exported 0 measurements to {} (2 errors)", out / "missing"));

    open_measurement_export(rig.project, parts.ir_sessions, rig.toasts, 0, AnglePair{0, -15});
    parts.dialogs.answer({out / "one.txt"});
    export_as(IrFileFormat::Txt);
    EXPECT_EQ(rig.toast_texts().back(), sformat("TXT export successful: exported to {}", out / "one.txt"));

    driver().file_name = " ";
    open_measurement_export(rig.project, parts.ir_sessions, rig.toasts, 0, std::nullopt);
    parts.dialogs.answer({out});
    export_as(IrFileFormat::Wav);
    EXPECT_TRUE(exists(out / "Driver 1_v0h0.wav")) << "a blank name is no name";
}

TEST_F(Measurements, AFrequencyResponseComesBackWithinATenthOfADecibel) {
    const std::vector<dsp::FrdPoint> rows = dsp::read_frequency_response_text(high_pass_frd()).value();
    for (const bool minimum_phase : {false, true}) {
        const FrdConversionOptions options{.sample_rate = 48000, .minimum_phase = minimum_phase};
        const dsp::Signal ir = convert_frd_rows(rows, options).samples;
        EXPECT_EQ(last_argmax(ir, absolute), 240u);
        double worst_db = 0.0;
        for (const auto& [freq_hz, magnitude] : dsp::magnitude_spectrum(ir, 48000, 0))
            if (freq_hz >= 20 && freq_hz <= 20000)
                worst_db = std::max(worst_db, std::abs(dsp::amplitude_to_db(magnitude) - high_pass_db(freq_hz)));
        EXPECT_LT(worst_db, 0.1) << minimum_phase;
    }
}

TEST_F(Measurements, AFrequencyResponseWithItsPhaseComesBackWithinATenthOfADecibelDownToItsLowestPoint) {
    struct Case {
        int order;
        double corner_hz;
        double lowest_hz;
        int points_per_octave;
        double within_db;
    };
    // Butterworth high-passes with 0.3 ms of flight, as a file that carries its phase gives them. A roll-off that the
    // file gives from its corner down, or from far below it, still loses a little to what rings before the delay.
    for (const Case& file :
         {Case{2, 50, 20, 24, 0.1}, Case{4, 55, 20, 12, 0.1}, Case{6, 40, 10, 24, 0.12}, Case{2, 20, 20, 24, 0.15}}) {
        const auto response = [&](double freq_hz) {
            const std::complex<double> s(0.0, freq_hz / file.corner_hz);
            std::complex<double> h = std::polar(1.0, -2 * std::numbers::pi * freq_hz * 0.0003);
            for (int k = 0; k < file.order / 2; ++k) {
                const double damping = 2 * std::sin((2 * k + 1) * std::numbers::pi / (2 * file.order));
                h *= s * s / (s * s + damping * s + 1.0);
            }
            return h;
        };
        std::vector<dsp::FrdPoint> rows;
        for (double freq_hz = file.lowest_hz; freq_hz <= 20000; freq_hz *= std::exp2(1.0 / file.points_per_octave))
            rows.push_back({freq_hz, dsp::amplitude_to_db(std::abs(response(freq_hz))),
                            std::arg(response(freq_hz)) * dsp::degrees_per_radian});
        const dsp::Signal ir = convert_frd_rows(rows, {}).samples;
        double worst_db = 0.0;
        for (const auto& [freq_hz, magnitude] : dsp::magnitude_spectrum(ir, 96000, 1 << 21))
            if (freq_hz >= file.lowest_hz && freq_hz <= 20000 && std::abs(response(freq_hz)) > 1e-3)
                worst_db = std::max(worst_db, std::abs(dsp::amplitude_to_db(magnitude / std::abs(response(freq_hz)))));
        EXPECT_LT(worst_db, file.within_db)
            << file.order << " at " << file.corner_hz << " Hz from " << file.lowest_hz << " Hz";
    }
}

TEST_F(Measurements, TheConverterTakesTheOnAxisFileAndItsOptionsServeTheRest) {
    import({text("x_h30.frd", high_pass_frd()), text("x_h0.frd", high_pass_frd())});
    ASSERT_TRUE(session().frd_converter);
    EXPECT_FALSE(has_ir(driver()));
    FrdConverter& converter = *session().frd_converter;
    EXPECT_EQ(converter.quality.expected_points, 65536u);
    const std::size_t first_length = converter.ir.size();
    converter.options = {.sample_rate = 48000, .delay_ms = 10, .minimum_phase = true};
    // The window converts beside the frames, and shows the last result until the new one lands.
    start_frd_conversion(converter, {});
    EXPECT_EQ(converter.ir.size(), first_length);

    use_converted_ir(window());
    finish_reading(parts.reading, rig.frames, rig.toasts);
    EXPECT_EQ(driver().init_fs, 48000u);
    EXPECT_TRUE(driver().timing_rebuilt);
    EXPECT_EQ(last_argmax(at(0, 0).raw_spk_ir, absolute), 480u);
    EXPECT_EQ(last_argmax(at(30, 0).raw_spk_ir, absolute), 480u);
    EXPECT_THAT(rig.toast_texts(), ElementsAre("Imported 2 of 2 files."));
    // Each measurement keeps the name of its file, which the reports give.
    EXPECT_EQ(at(0, 0).source_file_name, "x_h0.frd");
    EXPECT_EQ(at(30, 0).source_file_name, "x_h30.frd");

    import({text("x_h60.frd", high_pass_frd())});
    EXPECT_TRUE(session().frd_converter->sample_rate_fixed);
    EXPECT_EQ(session().frd_converter->options.sample_rate, 48000);

    // A response converted over a measurement says that it replaced it.
    rig.toasts.dismiss_all();
    import({text("x_h0.frd", high_pass_frd())});
    ASSERT_TRUE(session().frd_converter);
    use_converted_ir(window());
    finish_reading(parts.reading, rig.frames, rig.toasts);
    EXPECT_THAT(rig.toast_texts(), ElementsAre("Imported FRD: x_h0 (H0° V0°) - it replaces the measurement that was "
                                               "there: Edit > Undo brings it back"));
}

/// However many notices the imports before it left, a refusal takes the corner first, and the newest of the rest after
/// it. A notice of a replacement goes in its time rather than piling up until the user closes it, and what was said
/// of a response goes when another replaces it.
TEST_F(Measurements, ARefusalAfterManyReplacementsIsShownFirstAndTheReplacementsGoInTime) {
    for (const int angle : {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}) {
        window().record.measurement_angle = angle;
        import({wav(sformat("first{}.wav", angle), 10)});
        for (std::size_t i = 0; i < 3; ++i)
            import({wav(sformat("again{}_{}.wav", angle, i), 20 + i)});
    }
    ASSERT_THAT(rig.toasts.list(), testing::SizeIs(10)) << "one for each direction, of its last response";
    for (const view::Toast& toast : rig.toasts.list()) {
        EXPECT_THAT(toast.shown_text(), HasSubstr("_2 (H")) << "of the last response";
        EXPECT_TRUE(toast.seconds) << toast.shown_text();
    }

    dsp::Signal clipped = spike(0);
    for (std::size_t i = 100; i < 103; ++i)
        clipped[i] = -1.0;
    import({wav_file(folder.path(), "clipped.wav", clipped)});
    import({wav("later.wav", 40)});
    const auto shown = [&](std::size_t place) {
        return rig.toasts.shown().at(rig.toasts.showing_order().at(place)).toast.shown_text();
    };
    EXPECT_THAT(shown(0), StartsWith("clipped: Import refused: the impulse response is clipped"));
    EXPECT_THAT(shown(1), StartsWith("Imported WAV: later (H90° V0°)"));
    EXPECT_THAT(shown(2), StartsWith("Imported WAV: again80_2 (H80° V0°)"));
}

/// A shorter response over a longer one closes the window's stop to its own end, and the window then lets through the
/// new response whole, no more: what IR Information and the window's card say.
TEST_F(Measurements, TheWindowedDurationOfAShorterResponseOverALongerOneIsItsOwn) {
    constexpr std::size_t rate = 48000;
    dsp::Signal long_decay = spike(10, 1.0, 5 * rate / 2);
    for (std::size_t i = 11; i < long_decay.size(); ++i)
        long_decay[i] = 0.01 * (i % 2 == 0 ? 1.0 : -1.0);
    import({wav_file(folder.path(), "long.wav", long_decay)});
    driver().ir_window_enabled = true;
    const double long_ms = ir_length_ms(driver()); // Cut 2 s after its peak.
    ASSERT_GT(long_ms, 2000.0);
    EXPECT_NEAR(windowed_duration_ms(driver()), long_ms, 1e-9);
    for (const std::size_t samples : {rate / 5, rate / 2, 3 * rate / 2}) {
        SCOPED_TRACE(samples);
        driver().window_stop_ms = long_ms;
        driver().window_start_ms = 1.0;
        import({wav_file(folder.path(), sformat("short{}.wav", samples), spike(10, 1.0, samples))});
        const double length_ms = ir_length_ms(driver()); // At most the file's, at least 0.5 s of it.
        ASSERT_NEAR(length_ms, std::min(500.0, static_cast<double>(samples) * 1000.0 / rate), 1e-9);
        EXPECT_NEAR(driver().window_stop_ms, length_ms, 1e-9) << "the window's stop closes to the response";
        EXPECT_NEAR(windowed_duration_ms(driver()), length_ms, 1e-9) << "on axis, the window opens at 0";
        driver().window_start_ms = 5.0;
        EXPECT_NEAR(windowed_duration_ms(driver()), length_ms - 5.0, 1e-9);
    }
}

/// The on-axis response of a driver with a near-field splice is its far field, which must last one period of the
/// highest transition the splice may take; elsewhere a loudspeaker's response needs no least length. The import's
/// hover says so where it holds.
TEST_F(Measurements, AnOnAxisImportIntoADriverWithASpliceMustLastOnePeriodOfItsHighestTransition) {
    for (const std::size_t rate : {44100u, 48000u, 96000u, 192000u}) {
        const auto least = static_cast<std::size_t>(std::ceil(static_cast<double>(rate) / 1000.0));
        for (const std::size_t samples : {std::size_t{16}, least - 1, least, least + 1}) {
            for (const bool spliced : {false, true}) {
                for (const AnglePair angles : {AnglePair{}, AnglePair{30, 0}}) {
                    SCOPED_TRACE(sformat("{} Hz, {} samples, {}, H{}", rate, samples, spliced ? "spliced" : "plain",
                                         angles.horizontal));
                    project::Driver plain = project::new_driver(0);
                    if (spliced)
                        plain.nearfield_splice.emplace();
                    ImportedIr ir{ImportKind::Wav, spike(samples / 2, 0.5, samples), rate};
                    const auto verdict = check_imported_measurement(plain, angles, ir);
                    const bool refused = spliced && angles == AnglePair{} && samples < least;
                    EXPECT_EQ(!verdict, refused) << (verdict ? "taken" : check_ir_content(verdict.error()));
                    if (refused) {
                        EXPECT_THAT(check_ir_content(verdict.error()),
                                    HasSubstr("less than one period of the lowest frequency read of it, 1000 Hz"));
                    }
                }
            }
        }
    }
}

/// A file that holds the very measurement that is there, alone or in a batch, changes nothing and says so: it claims
/// no replacement and makes no undo step, so that Undo takes back the edit before it, as the text leads one to expect.
/// A different file in that direction, in the same batch, replaces its measurement, and a new direction adds one.
TEST_F(Measurements, AnImportOfTheMeasurementThatIsThereChangesNothingAndSaysSo) {
    import({wav("set_h0.wav", 10), wav("set_h30.wav", 30)});
    rig.run_until_at_rest();
    const Samples on_axis = at(0, 0).raw_spk_ir;
    const auto last_toast = [&] { return rig.toasts.list().back(); };

    rig.toasts.dismiss_all();
    import({wav("set_h0.wav", 10)});
    EXPECT_EQ(last_toast().shown_text(), "Imported WAV: set_h0 (H0° V0°) - the same as the measurement that was there: "
                                         "unchanged");
    EXPECT_EQ(last_toast().kind, view::ToastKind::Info);
    EXPECT_TRUE(at(0, 0).raw_spk_ir.same_buffer(on_axis)) << "the driver is left as it was";
    rig.run_until_at_rest();
    apply_undo(rig.history_context());
    rig.run_until_at_rest();
    EXPECT_EQ(driver().find_measurement(30, 0), nullptr) << "Undo takes back the import before";

    import({wav("set_h0.wav", 10), wav("set_h30.wav", 30)});
    rig.run_until_at_rest();
    rig.toasts.dismiss_all();
    import({wav("set_h0.wav", 10), wav("set_h30.wav", 31), wav("set_h45.wav", 45)});
    EXPECT_EQ(last_toast().shown_text(),
              "Imported 2 of 3 files.\nReplaced the measurements that were at H30° V0°: Edit > "
              "Undo brings them back.\nUnchanged, the same as the measurements that were there: "
              "set_h0 (H0° V0°).");
    EXPECT_EQ(at(0, 0).raw_spk_ir[10], 1.0);
    rig.run_until_at_rest();
    apply_undo(rig.history_context());
    rig.run_until_at_rest();
    EXPECT_EQ(at(30, 0).raw_spk_ir[30], 1.0);
    EXPECT_EQ(driver().find_measurement(45, 0), nullptr);
    EXPECT_EQ(at(0, 0).raw_spk_ir[10], 1.0) << "only the batch is taken back";

    rig.toasts.dismiss_all();
    import({wav("set_h0.wav", 10), wav("set_h30.wav", 30)});
    EXPECT_EQ(last_toast().shown_text(),
              "Imported 0 of 2 files.\nUnchanged, the same as the measurements that were there: "
              "set_h0 (H0° V0°), set_h30 (H30° V0°).");
    EXPECT_EQ(last_toast().kind, view::ToastKind::Info);

    const ScopeExit english{[] { set_language(Language::English); }};
    set_language(Language::French);
    rig.toasts.dismiss_all();
    import({wav("set_h0.wav", 10)});
    EXPECT_EQ(last_toast().shown_text(),
              "WAV importé\u00a0: set_h0 (H0° V0°) - identique à la mesure qui s'y trouvait\u00a0: inchangée");
    rig.toasts.dismiss_all();
    import({wav("set_h0.wav", 10), wav("set_h30.wav", 30)});
    EXPECT_EQ(last_toast().shown_text(), "0 fichiers importés sur 2.\nInchangées, identiques aux mesures qui s'y "
                                         "trouvaient\u00a0: set_h0 (H0° V0°), set_h30 (H30° V0°).");
}

TEST_F(Measurements, AnOffAxisFrequencyResponseTakesTheRateOfTheFileBeforeIt) {
    import({wav("x_h0.wav"), text("x_h30.frd", high_pass_frd())});
    EXPECT_EQ(last_argmax(at(30, 0).raw_spk_ir, absolute), 240u);
}

TEST_F(Measurements, AResponseFileThatDoesNotReadIsRefusedWithItsLine) {
    import({wav("x_h0.wav")});
    const std::vector<project::Driver> before = rig.project.speakers;
    import({text("x_h30.frd", "Freq SPL Phase\n20 80 0\n40 81 0\n80 81 0\n1,000.49 82 0 83 0\n")});
    EXPECT_FALSE(session().frd_converter);
    EXPECT_TRUE(project::eq_driver_records(rig.project.speakers, before));
    EXPECT_THAT(rig.toast_texts(), ElementsAre(StartsWith("Imported WAV"),
                                               StartsWith("x_h30: it does not read as a frequency response: line 5 "
                                                          "(\"1,000.49 82 0 83 0\"): 5 columns, where")));
}

TEST_F(Measurements, AResponseWithoutPhaseSaysWhatReadsItExactly) {
    import({wav("x_h0.wav")});
    import({text("x_h30.frd", "20 80 0\n200 81 0\n2000 82 0\n20000 80 0\n"), text("x_h60.frd", high_pass_frd())});
    EXPECT_THAT(rig.toast_texts(),
                ElementsAre(StartsWith("Imported WAV"),
                            "Imported 2 of 2 files.\nNotes:\nx_h30: Imported FRD: x_h30 (H30° V0°) - no phase in the "
                            "file: the minimum-phase option reads it exactly"));
}

TEST_F(Measurements, AFailedConversionLeavesTheMeasurementAlone) {
    import({wav("axis.wav")});
    session().frd_converter = make_frd_converter(rig.project, driver(), {{1000, 0, 0}}, "one row", {});
    use_converted_ir(window());
    finish_reading(parts.reading, rig.frames, rig.toasts);
    EXPECT_EQ(at(0, 0).raw_spk_ir[100], 1.0);
}

TEST_F(Measurements, AConverterKnowsTheFlightFromTheDriversConesToTheReferencePoint) {
    struct Case {
        project::EnclosureGeometry shape;
        project::ElementPosition cone;
        double distance_mm;
    };
    const std::array cases = {
        Case{project::Parallelepiped{.width_mm = 200, .height_mm = 350, .depth_mm = 250}, project::OnFace{.v_mm = -75},
             75.0},
        Case{project::Sphere{.radius_mm = 100}, project::OnSphere{.theta_deg = 90}, 100.0 * std::numbers::sqrt2},
        Case{project::Sphere{.radius_mm = 100}, project::OnSphere{.theta_deg = 180}, 200.0},
    };
    ASSERT_TRUE(driver().enclosure_id);
    project::Enclosure& enclosure = *rig.project.speaker_geometry.find_enclosure(*driver().enclosure_id);
    for (const Case& each : cases) {
        enclosure.shape = each.shape;
        driver().radiators = {{.id = 99, .position = each.cone, .sd_cm2 = 50.0}};
        const FrdConverter converter = make_frd_converter(rig.project, driver(), {{1000, 0, 0}}, "one row", {});
        EXPECT_NEAR(converter.driver_offset_ms, each.distance_mm / 343.0, 1e-9) << each.distance_mm;
    }
}

TEST_F(Measurements, ASoundcardCalibrationOfAnotherRateIsDropped) {
    driver().soundcard_calibration_full = {.name = "Card", .sample_rate = 48000.5};
    EXPECT_EQ(drop_unfit_soundcard_calibration({rig.project, rig.settings}, rig.toasts, driver()),
              project::Change::None);
    EXPECT_THAT(rig.toast_texts(), IsEmpty());
    import({wav("axis.wav")});
    EXPECT_TRUE(project::has_any(drop_unfit_soundcard_calibration({rig.project, rig.settings}, rig.toasts, driver()),
                                 project::Change::Processing));
    EXPECT_FALSE(driver().soundcard_calibration_full);
}

TEST_F(Captures, ACaptureLandsInTheDirectionOfItsStart) {
    measure(Vertical, 30);
    ASSERT_THAT(measured_angles(driver(), Vertical), ElementsAre(30)) << tr(session().capture.failure_text);
    EXPECT_TRUE(at(0, 30).ir_captured_via_software);
    EXPECT_EQ(at(0, 30).sweep_level_db, -6.0);
    EXPECT_EQ(driver().init_fs, 48000u);
    EXPECT_GT(driver().window_stop_ms, 0.0) << "the first measurement is still empty";

    rig.settings.audio_settings.sample_rate = 96000;
    measure(Horizontal, 0);
    EXPECT_FALSE(has_on_axis(driver()));
    EXPECT_THAT(rig.toast_texts(), Contains(StartsWith("Refused")));
}

TEST_F(Captures, OnlyAnOnAxisCaptureIsHeldBackForItsLevel) {
    window().record.capture.sweep_params.level_db = -40;
    measure(Horizontal, 60);
    EXPECT_TRUE(has_off_axis(driver()));

    measure(Horizontal, 0);
    ASSERT_TRUE(session().busy());
    EXPECT_FALSE(has_on_axis(driver()));
    check_import_signal_level(window(), true);
    EXPECT_TRUE(has_on_axis(driver()));
    EXPECT_TRUE(session().idle());
}

/// The second of two drivers measured on axis while the user edits: the capture, with its distortion response and the
/// analysis of its harmonics that it takes in as it lands, lands in the driver that it was started for, wherever that
/// moved, or nowhere once that is gone; an undo of another edit made meanwhile leaves it to land in the driver
/// restored.
TEST(CaptureLandings, ACaptureLandsInTheDriverItWasStartedForWhateverCameMeanwhile) {
    struct Case {
        const char* what;
        std::function<void(CaptureRig&)> edit; ///< Made in a frame while the capture runs.
        std::optional<std::size_t> lands_in;   ///< Where the capture lands, by the drivers' order after the edit.
    };
    const Case cases[] = {
        {"nothing", [](CaptureRig&) {}, 1},
        {"the driver before it removed",
         [](CaptureRig& rig) { rig.editing.changed |= remove_driver(rig.driver_list(), 0); }, 0},
        {"its driver removed", [](CaptureRig& rig) { rig.editing.changed |= remove_driver(rig.driver_list(), 1); },
         std::nullopt},
        {"an undo of another edit", [](CaptureRig& rig) { ASSERT_TRUE(apply_undo(rig.history_context())); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureRig rig;
        rig.open(measured_project(2));
        rig.edit([](project::Project& project) { project.speakers[0].gain = -2.0; });
        const std::uint64_t measured_uid = rig.project.speakers[1].uid;
        open_driver_ir_window(rig.parts.context(), 1);
        const IrWindow window{rig.parts.context(), 1};
        window.record.capture.sweep_params.duration_seconds = 1.0;
        const Samples before = rig.project.speakers[1].measurements.front().raw_spk_ir;
        start_measurement(window, Horizontal, 0);
        rig.clock.advance(std::chrono::milliseconds(20));
        rig.frame();
        ASSERT_TRUE(rig.parts.ir_sessions[1].capture.measuring());
        c.edit(rig);
        repeat_until([&] {
            rig.clock.advance(std::chrono::milliseconds(20));
            rig.frame();
            return !rig.parts.ir_sessions[0].capture.measuring() && !rig.parts.ir_sessions[1].capture.measuring();
        });
        rig.run_until_at_rest();
        for (std::size_t index = 0; index < rig.project.speakers.size(); ++index) {
            const project::Driver& driver = rig.project.speakers[index];
            const project::OffAxisMeasurement* on_axis = driver.find_measurement(0, 0);
            ASSERT_NE(on_axis, nullptr);
            const bool captured = on_axis->ir_captured_via_software;
            EXPECT_EQ(captured, c.lands_in == index) << index;
            if (!captured)
                continue;
            EXPECT_EQ(driver.uid, measured_uid);
            EXPECT_FALSE(on_axis->raw_spk_ir.same_buffer(before));
            EXPECT_FALSE(on_axis->dist_spk_ir.empty());
        }
    }
}

TEST(SweepRules, TheSweepAvoidsTheOutputOfTheTimingReference) {
    project::AudioSettings audio;
    EXPECT_EQ(usable_sweep_channel(1, audio), 1u);
    EXPECT_EQ(usable_sweep_channel(2, audio), 0u);
    audio.timing_reference_mode = project::TimingReferenceMode::Electric;
    EXPECT_EQ(usable_sweep_channel(1, audio), 0u);
    audio.timing_ref_electric_output_channel = 0;
    EXPECT_EQ(usable_sweep_channel(0, audio), 1u);
    EXPECT_EQ(usable_sweep_channel(5, audio), 1u);
}

} // namespace
} // namespace korvel::app

namespace korvel::app {
namespace {

TEST(ClippedImports, AFastResponseClippedAtAnyLevelIsRefusedAndUnclippedIsTaken) {
    // A room's direct sound through a loudspeaker's second-order 18 kHz low-pass (RBJ's biquad), then its decay; driven
    // until 2, 3 or 6 of its samples pass the level, and held there, as floats at 1 or at half scale or as 16 bits
    // at full scale. The clipped samples lie at each lobe that passed, in short runs and apart.
    constexpr double fs = 48000.0;
    std::mt19937 random(5);
    std::normal_distribution<double> gauss;
    dsp::Signal room(48000);
    for (std::size_t n = 480; n < room.size(); ++n)
        room[n] = 0.05 * gauss(random) * std::exp(-6.9 * static_cast<double>(n - 480) / 24000.0);
    room[480] += 1.0;
    const dsp::Signal direct = fixtures::loudspeaker_low_pass(room, fs);
    const double peak = std::ranges::max(direct, {}, [](double v) { return std::abs(v); });
    const auto past = [&](double gain) {
        return std::ranges::count_if(direct, [&](double v) { return std::abs(v) * gain > peak; });
    };
    struct Level {
        const char* what;
        double level;
        std::uint16_t bits;
    };
    for (const Level& level : {Level{"floats at 1", 1.0, 0}, Level{"floats at half scale", 0.5, 0},
                               Level{"16 bits at full scale", 32767.0 / 32768.0, 16}})
        for (const std::ptrdiff_t count : {2, 3, 6}) {
            double gain = 1.0;
            while (past(gain) < count)
                gain *= 1.001;
            dsp::Signal clipped = direct, unclipped = direct;
            for (std::size_t n = 0; n < direct.size(); ++n) {
                clipped[n] = std::clamp(direct[n] * gain / peak * level.level, -level.level, level.level);
                unclipped[n] = direct[n] / peak * level.level;
                if (level.bits != 0) {
                    clipped[n] = std::round(clipped[n] * 32768.0) / 32768.0;
                    unclipped[n] = std::round(unclipped[n] * 32768.0) / 32768.0;
                }
            }
            ImportedIr ir{ImportKind::Wav, clipped, static_cast<std::size_t>(fs)};
            const auto verdict = check_imported_measurement(project::Driver{}, {0, 0}, ir, ResponseUse::RoomPosition);
            ASSERT_FALSE(verdict) << level.what << ", " << count << " samples";
            EXPECT_TRUE(std::holds_alternative<ClippedResponse>(verdict.error())) << level.what << ", " << count;
            ir.samples = Samples(unclipped);
            EXPECT_TRUE(check_imported_measurement(project::Driver{}, {0, 0}, ir, ResponseUse::RoomPosition))
                << level.what << ", " << count << " samples, unclipped";
        }
}

} // namespace
} // namespace korvel::app

namespace korvel::app {
namespace {

/// A room position must last one period of the lower edge of the 16 Hz octave band, the lowest the room analysis reads
/// (15.625 / sqrt 2 Hz, 90.5 ms): one sample short of it is refused with the length it needs, in English and French.
/// A loudspeaker's gated response is taken however short.
TEST(RoomImports, APositionShorterThanAPeriodOfTheLowestBandEdgeIsRefused) {
    const ScopeExit english([] { set_language(Language::English); });
    // What the room import states before a file is chosen is what it holds the file to.
    const Phrase stated = least_length_note(lowest_read_hz(ResponseUse::RoomPosition));
    EXPECT_EQ(stated.en,
              "The response must last at least 90.5 ms, one period of the lowest frequency read of it, 11 Hz.");
    EXPECT_EQ(stated.fr,
              "La réponse doit durer au moins 90,5 ms, une période de la plus basse fréquence qui en est lue, 11 Hz.");
    struct Case {
        std::size_t fs;
        std::size_t least;
    };
    for (const Case c : {Case{44'100, 3992}, Case{48'000, 4345}, Case{96'000, 8689}}) {
        const dsp::Signal whole = loudspeaker_low_pass(spike(c.fs / 200, 0.5, c.least + 1), static_cast<double>(c.fs));
        for (const std::size_t length : {c.least - 1, c.least, c.least + 1}) {
            const ImportedIr ir{ImportKind::Wav, Samples(dsp::Signal(whole.begin(), whole.begin() + length)), c.fs};
            const auto verdict = check_imported_measurement(project::Driver{}, {0, 0}, ir, ResponseUse::RoomPosition);
            ASSERT_EQ(verdict.has_value(), length >= c.least) << c.fs << " Hz, " << length << " samples";
            if (verdict)
                continue;
            const auto* shorter = std::get_if<TooShortResponse>(&verdict.error());
            ASSERT_TRUE(shorter) << c.fs;
            EXPECT_EQ(shorter->least_samples, c.least);
            if (c.fs != 48'000)
                continue;
            EXPECT_EQ(check_ir_content(verdict.error()),
                      "Import refused: the impulse response lasts 90.50 ms (4344 samples), less than one period of "
                      "the lowest frequency read of it, 11 Hz: it needs at least 90.5 ms (4345 samples).");
            set_language(Language::French);
            EXPECT_EQ(check_ir_content(verdict.error()),
                      "Import refusé\u00a0: la réponse impulsionnelle dure 90,50 ms (4344 échantillons), moins d'une "
                      "période de la plus basse fréquence qui en est lue, 11 Hz\u00a0: il lui faut au moins 90,5 ms "
                      "(4345 échantillons).");
            set_language(Language::English);
        }
    }
    const dsp::Signal gated = loudspeaker_low_pass(spike(10, 0.5, 240), 48'000.0);
    EXPECT_TRUE(check_imported_measurement(
        project::Driver{}, {0, 0}, ImportedIr{ImportKind::Wav, Samples(gated), 48'000}, ResponseUse::Loudspeaker));
}

TEST(StereoImports, TheFirstChannelIsReadAndSaidAndASilentOneIsRefusedForIt) {
    const ScopeExit english([] { set_language(Language::English); });
    ImportedIr ir{ImportKind::Wav, Samples(dsp::Signal(4800)), 48000};
    ir.channels = 2;
    ir.other_channels_sound = true;
    const auto silent = check_imported_measurement(project::Driver{}, {0, 0}, ir, ResponseUse::RoomPosition);
    ASSERT_FALSE(silent);
    ASSERT_TRUE(std::holds_alternative<SilentFirstChannel>(silent.error()));
    EXPECT_EQ(check_ir_content(silent.error()),
              "Import refused: the first channel of this 2-channel file, the one Korvel reads, is silent (every sample "
              "is zero), while another is not. Save the response as the first (left) channel, or as a mono file.");
    set_language(Language::French);
    EXPECT_EQ(
        check_ir_content(silent.error()),
        "Import refusé\u00a0: le premier canal de ce fichier à 2 canaux, celui que Korvel lit, est muet (tous ses "
        "échantillons sont nuls), alors qu'un autre ne l'est pas. Enregistrez la réponse sur le premier canal "
        "(gauche), ou en mono.");
    EXPECT_EQ(first_channel_notice(2), "Le fichier contient 2 canaux\u00a0: Korvel lit le premier (gauche).");
    set_language(Language::English);
    EXPECT_EQ(first_channel_notice(2), "The file holds 2 channels: Korvel reads the first (left) one.");

    // Silent all through: silent, whatever the channels; a sounding first channel is read, and said to be.
    ir.other_channels_sound = false;
    EXPECT_TRUE(std::holds_alternative<SilentResponse>(
        check_imported_measurement(project::Driver{}, {0, 0}, ir, ResponseUse::RoomPosition).error()));
    ir.samples = Samples(spike(100));
    const auto read = check_imported_measurement(project::Driver{}, {0, 0}, ir, ResponseUse::RoomPosition);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->channels, std::optional<std::uint16_t>(2));
    ir.channels = 1;
    EXPECT_FALSE(check_imported_measurement(project::Driver{}, {0, 0}, ir, ResponseUse::RoomPosition)->channels);
}

} // namespace
} // namespace korvel::app
