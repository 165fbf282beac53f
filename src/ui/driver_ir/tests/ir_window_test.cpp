#include "app/history/undo.h"
#include "app/measurements/import_batch.h"
#include "app/measurements/tests/support/measurement_files.h"
#include "app/project_files/opening.h"
#include "app/project_files/saving.h"
#include "app/tests/support/finish_reading.h"
#include "base/language.h"
#include "base/numeric.h"
#include "base/scope_exit.h"
#include "engine/tests/support/loudspeakers.h"
#include "ui/capture/capture_status.h"
#include "ui/hosting/window_hosting.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

namespace korvel::ui {
namespace {

using namespace app::fixtures;
using app::MeasurementAxis;
using std::filesystem::path;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

class IrWindow : public testing::Test {
protected:
    IrWindow() { open(); }

    void open() {
        app::open_driver_ir_window(korvel.app.ir_window_context(), 0);
        korvel.frame();
        use(windows::driver_ir);
    }
    void use(const WindowRow& row) { korvel.use_window(Window{row}.id()); }
    bool shown(const WindowRow& row) const { return korvel.has_window(Window{row}.id()); }
    project::Driver& driver() { return korvel.app.project.speakers.front(); }
    app::IrSession& session() { return korvel.app.ir_sessions[0]; }

    path wav(std::string_view name, double height = 1.0) {
        return wav_file(korvel.app.folder.path(), name, spike(100, height));
    }
    void import(std::vector<path> files) {
        korvel.app.dialogs.answer(std::move(files));
        use(windows::driver_ir);
        korvel.click(tr("📁 Import", "📁 Importer"));
        read_files();
    }
    /// Confirms a measurement and lets the virtual interface play and record it to its end.
    void measure_to_the_end() {
        korvel.click("🎤 Measure");
        use(windows::measurement_confirmation);
        korvel.click(korvel.find("Start Measurement"));
        app::repeat_until([&] {
            korvel.advance(0.05);
            korvel.frame();
            return !session().capture.measuring();
        });
    }
    /// Lands the files that are being read, as a later frame does.
    void read_files() {
        app::finish_reading(korvel.app.reading, korvel.app.frames, korvel.app.toasts);
        korvel.frame();
    }
    void settle() {
        korvel.advance(1);
        korvel.run_until_at_rest();
    }
    /// Lets the notices of an import go, which lie over the lower right of the window in use.
    void let_notices_go() {
        korvel.move_to({0, 0});
        korvel.advance(*view::default_toast_seconds);
    }

    TestWindow korvel;
};

TEST_F(IrWindow, ImportWindowAndUndo) {
    EXPECT_FALSE(korvel.has("Auto Set Window"));
    dsp::Signal reflected = spike(480);
    reflected[720] = 0.3;
    import({wav_file(korvel.app.folder.path(), "woofer.wav", reflected)});
    settle();
    EXPECT_TRUE(korvel.has("10.000 ms")) << "the peak's time";

    korvel.click("Auto Set Window");
    EXPECT_TRUE(korvel.app.graphs.ir_window_highlight);
    settle();
    EXPECT_NEAR(driver().window_start_ms, 7.0, 1e-9);
    EXPECT_NEAR(driver().window_stop_ms, 14.5, 1e-9);
    const std::uint64_t revision = driver().data_revision();
    korvel.app.graphs.ir_window_highlight.reset();
    korvel.click("Auto Set Window");
    EXPECT_TRUE(korvel.app.graphs.ir_window_highlight) << "shown again";
    EXPECT_EQ(driver().data_revision(), revision) << "nothing moved, so nothing is computed again";
    const Samples windowed = driver().measurements.front().windowed_ir;
    ASSERT_GT(windowed.size(), 480u);
    EXPECT_TRUE(windowed.size() <= 720 || windowed[720] == 0.0);

    korvel.key(gui::Key::Z, {.ctrl = true});
    settle();
    EXPECT_EQ(driver().window_stop_ms, 500.0);
    EXPECT_NEAR(driver().measurements.front().windowed_ir[720], 0.3, 1e-6);
}

/// A window set over only the noise after the response is windowed as asked, and the window section says that it lets
/// nothing of the response through; over the response again, it says nothing.
TEST_F(IrWindow, AWindowOverOnlyNoiseIsToldOfInItsSection) {
    import({wav("woofer.wav")});
    settle();
    constexpr std::string_view told = "The window lets nothing of the on-axis response through, only noise or silence: "
                                      "move it over the direct sound.";
    EXPECT_FALSE(korvel.shows(told));
    korvel.app.frame([&] {
        driver().window_start_ms = 100.0;
        driver().window_stop_ms = 400.0;
        korvel.app.editing.changed |= project::stale_results(driver());
    });
    settle();
    EXPECT_TRUE(korvel.shows(told));
    korvel.app.frame([&] {
        driver().window_start_ms = 0.0;
        korvel.app.editing.changed |= project::stale_results(driver());
    });
    settle();
    EXPECT_FALSE(korvel.shows(told));
}

TEST_F(IrWindow, ShowsTheToastsWhileItIsInFront) {
    korvel.app.toasts.error(Phrase::same("Capture rejected"), view::until_closed);
    korvel.frame();
    EXPECT_EQ(korvel.find("Capture rejected").window, Window{windows::driver_ir}.id());
    korvel.use_window(gui::main_window);
    EXPECT_EQ(korvel.find("Capture rejected").window, gui::main_window);
}

TEST_F(IrWindow, TheDelayCompensationReachesEveryDriverWhileSyncIsOn) {
    korvel.open(engine::fixtures::two_way());
    open();
    korvel.enter("Delay Compensation", "1,5");
    EXPECT_EQ(korvel.app.project.speakers[1].delay_compensation_ms, 1.5);
    korvel.toggle("Sync");
    korvel.enter("Delay Compensation", "0.5");
    EXPECT_EQ(korvel.app.project.speakers[1].delay_compensation_ms, 1.5);
    korvel.toggle("Sync");
    EXPECT_EQ(driver().delay_compensation_ms, korvel.app.project.speakers[1].delay_compensation_ms);
}

TEST_F(IrWindow, TheNameAndTheSweepGoToTheDriver) {
    korvel.enter("Driver Name", " Woofer");
    EXPECT_EQ(driver().file_name, " Woofer");
    korvel.enter("Driver Name", " ");
    EXPECT_FALSE(driver().file_name);
    EXPECT_EQ(korvel.control("Driver Name").value, "Driver 1");

    for (const auto& [typed, stored_hz] :
         {std::pair{"18,5 kHz", 18500.0}, {" AUTO ", 0.0}, {"900 Hz", 900.0}, {"23656.5", 0.0}}) {
        korvel.enter("End Freq", typed);
        EXPECT_EQ(driver().sweep_params.end_freq, stored_hz) << typed;
    }
    EXPECT_EQ(korvel.control("End Freq").value, "Auto");
}

// A project saved and opened again finds its window open as it was left: each setting that the window keeps as it
// was, and polar mode as the window's opening sets it, on for a driver measured off its axis, whichever it was left in.
TEST_F(IrWindow, AProjectOpenedAgainFindsItsWindowAsItWasLeft) {
    import({wav("x_h0.wav"), wav("x_h20.wav")});
    settle();
    ASSERT_TRUE(app::has_off_axis(driver()));
    driver().file_name = "Woofer";
    app::DriverIRWindow& record = korvel.app.windows.speaker_ir_windows[0];
    record.ir_name = "Woofer";
    record.capture.sweep_params.duration_seconds = 7.0;
    record.capture.output_channel = 3;
    record.export_include_distortion = true;
    record.sync_delay_compensation = false;
    record.auto_sweep_min_angle = -60;
    record.auto_sweep_max_angle = 80;
    record.auto_sweep_step_deg = 5;
    const path file = korvel.app.folder.path() / "woofer.kvl";
    for (const bool polar : {true, false})
        for (const bool vertical : {false, true}) {
            SCOPED_TRACE(testing::Message() << "polar " << polar << ", vertical " << vertical);
            session().polar_mode = polar;
            record.selected_axis_is_horizontal = !vertical;
            record.measurement_angle = vertical ? -20 : 20;
            korvel.frame();
            const app::DriverIRWindow left = record;
            ASSERT_TRUE(app::save_as_path(korvel.app.save_context(), file));
            ASSERT_TRUE(app::load_project_from_path(korvel.app.project_replacement(), file));
            korvel.run_until_at_rest();
            EXPECT_TRUE(shown(windows::driver_ir));
            EXPECT_TRUE(session().polar_mode);
            use(windows::driver_ir);
            EXPECT_TRUE(korvel.has("⚖ Symmetry")) << "the polar layout is drawn";
            EXPECT_EQ(record, left);
        }
}

TEST_F(IrWindow, AnglesAreListedMirroredAndDeleted) {
    import({wav("x@0.wav"), wav("x@20.wav")});
    use(windows::axis_selection);
    korvel.click("Vertical");
    korvel.click("Continue");
    read_files();
    EXPECT_THAT(app::measured_angles(driver(), MeasurementAxis::Vertical), ElementsAre(0, 20));

    use(windows::driver_ir);
    let_notices_go();
    korvel.click("Polar mode");
    korvel.click("⚖ Symmetry", 1);
    EXPECT_THAT(app::measured_angles(driver(), MeasurementAxis::Vertical), ElementsAre(-20, 0, 20));
    EXPECT_FALSE(korvel.find("❌", 0).enabled);
    korvel.click("❌", 3);
    korvel.click("❌", 1);
    EXPECT_TRUE(korvel.find("❌", 0).enabled);
    EXPECT_FALSE(app::has_off_axis(driver()));
}

TEST_F(IrWindow, MeasurementsOffTheAxisAloneLoadNoIrInTheWindowNorOnTheCard) {
    import({wav("x@20.wav"), wav("x@30.wav")});
    use(windows::axis_selection);
    korvel.click("Vertical");
    korvel.click("Continue");
    read_files();
    ASSERT_THAT(app::measured_angles(driver(), MeasurementAxis::Vertical), ElementsAre(20, 30));
    EXPECT_TRUE(korvel.has("None loaded") && korvel.has("No IR loaded"));
    EXPECT_FALSE(korvel.has("✅ Loaded"));

    import({wav("woofer.wav")});
    EXPECT_TRUE(korvel.has("✅ Loaded") && korvel.has("✅ IR loaded"));
    EXPECT_FALSE(korvel.has("None loaded"));
}

TEST_F(IrWindow, EachQuestionOfAnImportCanBeAnsweredOrClosed) {
    import({wav("x@20.wav")});
    use(windows::axis_selection);
    korvel.close_window();
    import({wav("weak.wav", 0.01)});
    use(windows::low_signal);
    korvel.key(gui::Key::Escape);
    EXPECT_THAT(korvel.app.toast_texts(), Contains("Import discarded: signal too low."));
    import({text_file(korvel.app.folder.path(), "x.frd", high_pass_frd())});
    use(windows::frd_converter);
    korvel.click("Cancel");
    EXPECT_FALSE(app::has_ir(driver()));
    EXPECT_TRUE(session().idle());

    import({text_file(korvel.app.folder.path(), "bare.txt", "0\n1\n0\n")});
    use(windows::txt_sample_rate);
    korvel.choose("Sample Rate", "88200 Hz");
    korvel.click("Apply");
    EXPECT_EQ(driver().init_fs, 88200u);

    import({text_file(korvel.app.folder.path(), "x.frd", high_pass_frd())});
    use(windows::frd_converter);
    korvel.enter("Delay", "10");
    korvel.click("Use This Impulse Response");
    read_files();
    EXPECT_EQ(last_argmax(driver().measurements.front().raw_spk_ir, absolute), 960u);
    EXPECT_FALSE(shown(windows::frd_converter));
}

TEST_F(IrWindow, ASweepAsksFirstAndSpaceStopsIt) {
    korvel.app.sound->with_rig([](audio::VirtualRig& rig) { rig.hold_at_s = 2.0; });
    korvel.click("🎤 Measure");
    EXPECT_FALSE(session().capture.measuring());
    use(windows::measurement_confirmation);
    korvel.click(korvel.find("Start Measurement"));
    const auto wait_for = [&](const std::function<bool()>& done) {
        app::repeat_until([&] {
            korvel.advance(0.05);
            korvel.frame();
            return done();
        });
    };
    wait_for([&] { return korvel.app.sound->holding() && korvel.has("Playing sweep..."); });
    use(windows::driver_ir);
    EXPECT_TRUE(korvel.window_options().always_on_top);
    EXPECT_FALSE(korvel.find("🎤 Measure").enabled);

    korvel.key(gui::Key::Space);
    korvel.app.sound->with_rig([](audio::VirtualRig& rig) { rig.hold_at_s.reset(); });
    wait_for([&] { return !session().capture.measuring(); });
    EXPECT_FALSE(app::has_ir(driver()));
}

TEST_F(IrWindow, AMeasurementWithoutATimingReferenceSaysWhenItsResponseArrived) {
    measure_to_the_end();
    ASSERT_TRUE(app::has_ir(driver())) << tr(session().capture.failure_text);
    use(windows::driver_ir);
    // The virtual interface's timestamps are exact: a wire's arrival, give or take the least uncertainty.
    EXPECT_TRUE(korvel.shows("arrival +0.0 ms ± 15.0 ms (no timing reference)"));
}

/// The line tells of the capture the driver holds: undoing the measurement takes it away, and redoing it brings it
/// back, in either language.
TEST_F(IrWindow, TheLastCaptureLineFollowsUndoAndRedo) {
    const ScopeExit english{[] { set_language(Language::English); }};
    measure_to_the_end();
    ASSERT_TRUE(app::has_ir(driver())) << tr(session().capture.failure_text);
    for (const Language language : {Language::English, Language::French}) {
        set_language(language);
        use(windows::driver_ir);
        settle();
        const std::string label = tr("arrival +0.0 ms ± 15.0 ms (no timing reference)",
                                     "arrivée +0,0\u00a0ms ± 15,0\u00a0ms (sans référence temporelle)");
        EXPECT_TRUE(korvel.shows(label)) << label;

        ASSERT_TRUE(app::apply_undo(korvel.app.history_context()));
        settle();
        EXPECT_FALSE(app::has_ir(driver()));
        EXPECT_FALSE(korvel.shows(label)) << label;

        ASSERT_TRUE(app::apply_redo(korvel.app.history_context()));
        settle();
        EXPECT_TRUE(app::has_ir(driver()));
        EXPECT_TRUE(korvel.shows(label)) << label;
    }
}

TEST_F(IrWindow, AWeakCaptureTellsWhenItsResponseArrivedOnlyOnceItIsKept) {
    // Off the axis a weak capture is held back for the user to keep or discard.
    korvel.app.windows.speaker_ir_windows[0].measurement_angle = 20;
    korvel.app.sound->with_rig([](audio::VirtualRig& rig) {
        for (audio::Wire& wire : rig.wires)
            wire.path = [](double x) { return 0.01 * x; };
    });
    measure_to_the_end();
    korvel.frame();
    ASSERT_TRUE(shown(windows::low_signal)) << tr(session().capture.failure_text);
    use(windows::driver_ir);
    EXPECT_FALSE(korvel.shows("no timing reference"));

    use(windows::low_signal);
    korvel.click("Keep Anyway");
    use(windows::driver_ir);
    EXPECT_TRUE(korvel.shows("arrival +0.0 ms ± 15.0 ms (no timing reference)"));
}

TEST_F(IrWindow, AFailedImportOrMeasurementSaysWhyInTheWindow) {
    const auto says = [&](std::string_view part) {
        korvel.app.toasts.dismiss_all(); // Those are the main window's, which this one may cover.
        korvel.frame();
        use(windows::driver_ir);
        return korvel.shows(part);
    };
    const std::size_t before = driver().measurements.size();
    import({text_file(korvel.app.folder.path(), "broken_h0.wav", "not a wave"), wav("x_h10.wav")});
    settle();
    EXPECT_TRUE(says("broken_h0: Error reading WAV: ")) << testing::PrintToString(session().import_failures);
    EXPECT_EQ(driver().measurements.size(), before + 1);

    import({wav("x_h20.wav")});
    settle();
    EXPECT_FALSE(says("broken_h0"));

    korvel.app.sound->with_rig([](audio::VirtualRig& rig) { rig.devices.inputs.clear(); });
    korvel.click("🎤 Measure");
    use(windows::measurement_confirmation);
    korvel.click(korvel.find("Start Measurement"));
    // The devices are listed beside the frames first.
    EXPECT_TRUE(korvel.run_until([&] { return !session().capture.measuring(); }));
    EXPECT_TRUE(says("is not available. Plug it in")) << tr(session().capture.failure_text);
}

TEST_F(IrWindow, ADevicesTextIsShownWithItsControlAndBidirectionalCharactersWrittenOut) {
    // What a rotation table answered, as the last scan quotes it.
    session().scan.last_error = "port /dev/ttyUSB0\x1b[2J\x07 said \u202eOK\x7f";
    korvel.frame();
    EXPECT_TRUE(korvel.shows("Last scan: port /dev/ttyUSB0\\u{1b}[2J\\u{7} said \\u{202e}OK\\u{7f}"));
    for (const gui::Widget& widget : korvel.widgets()) {
        for (const std::string_view raw : {"\x1b", "\x07", "\x7f", "\u202e"})
            EXPECT_FALSE(widget.label.contains(raw)) << widget.label;
    }
}

TEST_F(IrWindow, NothingIsClippedInEitherLanguage) {
    const ScopeExit restore([] { set_language(Language::English); });
    import({wav("x_h0.wav"), wav("x_h-180.wav")});
    driver().file_name = "A driver whose name is far too long for the window";
    driver().measurements.front().spliced_ir = {1.0};
    driver().time_delay_ms = 100;
    korvel.click("Measurement Calibration");
    korvel.click("Measurement Notes");
    session().polar_mode = true;
    import({text_file(korvel.app.folder.path(), "x.frd", high_pass_frd())});
    session().frd_converter->quality_window_open = session().measurement_confirmation_open = true;
    session().batch.axis_dialog_open = true;
    session().pending_txt.emplace();
    session().deferred_import.emplace();
    app::open_measurement_export(korvel.app.project, korvel.app.ir_sessions, korvel.app.toasts, 0, app::AnglePair{});

    for (const Language language : {Language::English, Language::French}) {
        set_language(language);
        korvel.frame();
        for (const WindowRow& row :
             {windows::driver_ir, windows::frd_converter, windows::frd_info, windows::measurement_confirmation,
              windows::axis_selection, windows::txt_sample_rate, windows::low_signal, windows::export_ir}) {
            use(row);
            EXPECT_THAT(korvel.clipped_labels(), IsEmpty()) << row.title.en;
        }
    }
}

TEST_F(IrWindow, AWrappedWarningContinuesUnderItsTextNotUnderItsBullet) {
    const ScopeExit restore([] { set_language(Language::English); });
    set_language(Language::French);
    session().measurement_confirmation_open = true;
    korvel.frame();
    use(windows::measurement_confirmation);
    const gui::Widget line =
        korvel.find("Un balayage commençant sous 100 Hz contient beaucoup d'énergie dans le grave");
    const gui::Widget bullet = korvel.find("•", 2); // The first of the low-frequency warnings.
    EXPECT_GT(line.rect.height(), 1.5f * bullet.rect.height()) << "the line no longer wraps: widen the test's case";
    EXPECT_GE(line.rect.left(), bullet.rect.right());
    EXPECT_NEAR(line.rect.top(), bullet.rect.top(), 1.0f);
}

TEST(CaptureStatus, TheInputLevelChangesColourAtItsLimits) {
    using enum gui::StatusKind;
    for (const auto& [level_db, kind] :
         {std::pair{0.0, Danger}, {-6.0, Warning}, {-6.1, Success}, {-40.0, Success}, {-40.1, Neutral}})
        EXPECT_EQ(input_level_kind(level_db, false), kind) << level_db;
    EXPECT_EQ(input_level_kind(-50, true), Danger);
    EXPECT_EQ(input_level_text(-99), "--- dBFS");
    EXPECT_EQ(input_level_text(0.4), "+0.4 dBFS");
}

} // namespace
} // namespace korvel::ui
