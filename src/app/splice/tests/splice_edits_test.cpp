#include "app/splice/spl_check.h"
#include "app/splice/splice_capture.h"
#include "app/splice/splice_edits.h"
#include "app/tests/support/commit_rig.h"
#include "app/tests/support/splice_at_once.h"
#include "base/format.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "io/wav.h"
#include "platform/tests/support/scripted_dialogs.h"
#include "project/tests/support/sample_projects.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <random>

namespace korvel::app {
namespace {

using project::NearFieldElementKind;
using project::SpliceProject;

TEST(SpliceEdits, ElementsAreLabelledAfterTheirKind) {
    SpliceProject splice;
    EXPECT_EQ(add_splice_element(splice, NearFieldElementKind::Driver), 0u);
    EXPECT_EQ(add_splice_element(splice, NearFieldElementKind::Vent), 1u);
    EXPECT_EQ(add_splice_element(splice, NearFieldElementKind::Driver), 2u);
    EXPECT_EQ(add_splice_element(splice, NearFieldElementKind::Vent), 3u);
    EXPECT_EQ(add_splice_element(splice, NearFieldElementKind::Vent), 4u);
    EXPECT_EQ(splice.elements[0].label, "Driver");
    EXPECT_EQ(splice.elements[2].label, "Driver #2");
    EXPECT_EQ(splice.elements[4].label, "Vent #3");
    EXPECT_TRUE(remove_splice_element(splice, 1));
    EXPECT_FALSE(remove_splice_element(splice, 1));
    EXPECT_EQ(add_splice_element(splice, NearFieldElementKind::Vent), 5u) << "ids are never given twice";
}

using project::hann_pulse;

/// One measured driver in its enclosure, with a splice of one captured cone, the commit, and file dialogs with prepared
/// answers.
struct SplicedDriver : CommitRig {
    SplicedDriver() {
        settings.nearfield_boundary_elements = false;
        project::Project opened = project::project_of(1);
        project::Driver& driver = opened.speakers[0];
        driver.init_fs = 48'000;
        driver.measurements[0].raw_spk_ir = hann_pulse(144, 0.5);
        splice_one_captured_cone(driver);
        open(std::move(opened));
    }

    project::Driver& driver() { return project.speakers[0]; }

    platform::ScriptedDialogs dialogs;
    TemporaryFolder folder; ///< For the files that the dialogs give.
};

/// An application records how it was made, and one that splices nothing but empties the earlier splice says so in the
/// warning colour and still changes the measurements.
TEST(SpliceEdits, ApplyingAndSplicingNothing) {
    SplicedDriver app;
    const std::optional<project::EnclosureGeometry> geometry = app.driver().nearfield_splice->geometry;
    SpliceApplication applied;
    applied = apply_nearfield_splice(app.project, 0);
    EXPECT_FALSE(app.project.need_update) << "the commit raises the recompute";
    app.editing.changed |= applied.changed;
    app.run_until_at_rest();
    ASSERT_EQ(applied.spliced, 1u);
    EXPECT_TRUE(applied.measurements_changed);
    EXPECT_TRUE(project::has_any(applied.changed, project::Change::Processing))
        << "the measurements are processed again";
    const SpliceProject& splice = *app.driver().nearfield_splice;
    EXPECT_TRUE(splice.finalized);
    EXPECT_EQ(splice.applied_with_boundary_elements, false) << "no solve while the boundary elements are off";
    EXPECT_TRUE(splice.applied_as_flows);
    EXPECT_EQ(splice.geometry, geometry) << "applied on a copy in line with the enclosure, which the edits keep";
    EXPECT_FALSE(app.driver().measurements[0].spliced_ir.empty());
    EXPECT_EQ(splice_applied_message(1).kind, SpliceMessageKind::Success);

    // Without an element there is nothing to predict, and so nothing to splice.
    app.driver().nearfield_splice->elements.clear();
    applied = apply_nearfield_splice(app.project, 0);
    app.editing.changed |= applied.changed;
    app.run_until_at_rest();
    EXPECT_EQ(applied.spliced, 0u);
    EXPECT_TRUE(applied.measurements_changed) << "the earlier splice was taken back";
    EXPECT_TRUE(app.driver().measurements[0].spliced_ir.empty());
    const SpliceMessage message = splice_applied_message(0);
    EXPECT_EQ(message.text, "Applied to 0 measurement(s).");
    EXPECT_EQ(message.kind, SpliceMessageKind::Warning);

    const SpliceRemoval removal = remove_nearfield_splice({app.project, app.settings}, 0);
    EXPECT_EQ(removal.removed, 0u);
    EXPECT_EQ(removal.changed, project::Change::Filters) << "no measurement to process again, but an undo step";
    app.editing.changed |= removal.changed;
    app.frame();
    EXPECT_FALSE(app.driver().nearfield_splice->finalized);
}

/// Any application state, drawn from `random`.
project::SpliceApplicationState any_application_state(std::mt19937& random) {
    const auto coin = [&] { return std::bernoulli_distribution(0.5)(random); };
    const int with_solve = std::uniform_int_distribution(0, 2)(random);
    return {.finalized = coin(),
            .applied_with_boundary_elements = with_solve == 2 ? std::nullopt : std::optional(with_solve == 1),
            .separated_with_boundary_elements = coin(),
            .applied_as_flows = coin(),
            .legacy_capture_reading = coin(),
            .legacy_separation = coin(),
            .awaiting_solve = coin(),
            .transfer_model = static_cast<std::uint8_t>(std::uniform_int_distribution(0, 2)(random))};
}

/// Storing an edited copy stores its recipe, whatever the copy says of the application: whether and how the splice is
/// applied stays as the driver's splice holds it when the copy goes in, whatever an application or a removal made of
/// it since the copy was taken.
TEST(SpliceEdits, StoringACopyKeepsWhatTheDriversSpliceSaysOfItsApplication) {
    std::mt19937 random(80);
    for (int round = 0; round < 200; ++round) {
        project::Project project = project::project_of(1);
        start_nearfield_splice(project.speakers[0]);
        project::put_application_state(*project.speakers[0].nearfield_splice, any_application_state(random));
        SpliceProject copy = *project.speakers[0].nearfield_splice;
        project::put_application_state(copy, any_application_state(random));
        copy.transition_stop_hz = std::uniform_real_distribution(100.0, 400.0)(random);
        if (std::bernoulli_distribution(0.5)(random))
            add_splice_element(copy, NearFieldElementKind::Vent);

        const project::SpliceApplicationState live = application_state(*project.speakers[0].nearfield_splice);
        EXPECT_EQ(store_nearfield_splice(project, 0, copy), project::Change::Filters);
        const SpliceProject& stored = *project.speakers[0].nearfield_splice;
        EXPECT_EQ(application_state(stored), live) << round;
        EXPECT_EQ(stored.transition_stop_hz, copy.transition_stop_hz) << round;
        EXPECT_EQ(stored.elements.size(), copy.elements.size()) << round;
    }
    project::Project project = project::project_of(1);
    SpliceProject applied;
    applied.finalized = true;
    (void)store_nearfield_splice(project, 0, applied);
    EXPECT_FALSE(project.speakers[0].nearfield_splice->finalized) << "a new splice is applied by its application only";
}

/// A capture must be at the far field's rate, or before there is one at the other elements'; a refused one leaves the
/// element as it was.
TEST(SpliceEdits, ACaptureIsStoredOnlyAtTheSplicesRate) {
    project::Driver driver = project::new_driver(0);
    SpliceProject& splice = start_nearfield_splice(driver);
    const std::uint32_t cone = add_splice_element(splice, NearFieldElementKind::Driver);
    const std::uint32_t vent = add_splice_element(splice, NearFieldElementKind::Vent);

    const auto stored = store_element_capture(splice, cone, hann_pulse(100, 1.0), 44'100, -12.0, driver);
    ASSERT_TRUE(stored) << "the first capture of a driver without far field sets the rate";
    EXPECT_EQ(*stored, "Driver");
    EXPECT_EQ(splice.elements[0].sweep_level_db, -12.0);
    EXPECT_EQ(splice.elements[0].window_start_ms, 0.0);
    EXPECT_NEAR(splice.elements[0].window_stop_ms,
                static_cast<double>(splice.elements[0].raw_ir.size()) * 1000.0 / 44'100.0, 1e-9);
    EXPECT_FALSE(splice.elements[0].working_capture.empty());

    const auto other_elements = store_element_capture(splice, vent, hann_pulse(100, 1.0), 48'000, -12.0, driver);
    ASSERT_FALSE(other_elements);
    const auto* refusal = std::get_if<OtherRate>(&other_elements.error());
    ASSERT_TRUE(refusal);
    EXPECT_EQ(element_rate_refusal(*refusal),
              "Refused: this impulse response is at 48000 Hz but the other elements are at 44100 Hz. All elements of "
              "the splice must use the same sample rate.");
    EXPECT_TRUE(splice.elements[1].raw_ir.empty());

    driver.init_fs = 48'000;
    driver.measurements[0].raw_spk_ir = hann_pulse(100, 0.5);
    const auto far_field = store_element_capture(splice, cone, hann_pulse(100, 1.0), 44'100, -12.0, driver);
    ASSERT_FALSE(far_field);
    EXPECT_THAT(element_rate_refusal(std::get<OtherRate>(far_field.error())),
                testing::HasSubstr("44100 Hz but this driver's far-field measurements are at 48000 Hz"));
    EXPECT_TRUE(store_element_capture(splice, vent, hann_pulse(100, 1.0), 48'000, -12.0, driver));
    EXPECT_FALSE(store_element_capture(splice, 99, hann_pulse(100, 1.0), 48'000, -12.0, driver));
}

/// A capture in which the microphone heard nothing, as the measurement imports judge it, is refused whether it was
/// measured or read from a file, with its level; a file of zeros is refused as every import refuses it. The element
/// keeps what it had.
TEST(SpliceEdits, ASilentCaptureIsRefusedWithItsLevel) {
    struct Case {
        const char* name;
        double gain;
        bool refused;
    };
    const Case cases[] = {
        {"silent", 0.0, true},
        {"a microphone left unplugged", 1e-5, true},
        {"a capture", 0.5, false},
    };
    const TemporaryFolder folder;
    const auto expect_silent = [](const ImportFailure& failure, const char* name) {
        const auto* silent = std::get_if<SilentCapture>(&failure);
        ASSERT_TRUE(silent) << name;
        EXPECT_LT(silent->level_db, -25.0) << name;
        EXPECT_THAT(element_silence_refusal(*silent), testing::StartsWith("Refused: this capture holds no signal"));
    };
    for (const Case& c : cases) {
        project::Driver driver = project::new_driver(0);
        SpliceProject& splice = start_nearfield_splice(driver);
        const std::uint32_t cone = add_splice_element(splice, NearFieldElementKind::Driver);
        const Samples capture = hann_pulse(100, c.gain);
        const std::filesystem::path file = folder / sformat("{}.wav", c.name);
        ASSERT_TRUE(io::write_wav_file(file, capture.span(), {.sample_rate = 48'000}));

        const auto stored = store_element_capture(splice, cone, capture, 48'000, -12.0, driver);
        const auto imported = import_element_capture(splice, cone, file, driver);
        EXPECT_EQ(!stored, c.refused) << c.name;
        EXPECT_EQ(!imported, c.refused) << c.name;
        EXPECT_EQ(splice.elements[0].raw_ir.empty(), c.refused) << c.name;
        if (!c.refused)
            continue;
        expect_silent(stored.error(), c.name);
        if (c.gain == 0.0) {
            const auto* refused = std::get_if<RefusedFile>(&imported.error());
            ASSERT_TRUE(refused);
            EXPECT_TRUE(std::holds_alternative<SilentResponse>(refused->refusal));
        } else {
            expect_silent(imported.error(), c.name);
        }
    }
}

/// A file imported into an element that has no microphone distance or no area yet is taken, with a warning that
/// names the element and what it lacks; one with both is taken without a word.
TEST(SpliceEdits, AnImportIntoAnElementWithoutItsSizesWarns) {
    SplicedDriver app;
    const std::filesystem::path file = app.folder / "port.wav";
    ASSERT_TRUE(io::write_wav_file(file, hann_pulse(100, 0.5).span(), {.sample_rate = 48'000}));
    const auto warnings = [&] {
        std::vector<std::string> texts;
        for (const view::Toast& toast : app.toasts.list())
            if (toast.kind == view::ToastKind::Warning)
                texts.push_back(toast.shown_text());
        return texts;
    };
    std::uint32_t vent = 0;
    app.edit([&](project::Project& project) {
        vent = add_splice_element(*project.speakers[0].nearfield_splice, NearFieldElementKind::Vent);
    });
    app.dialogs.answer({file});
    import_element_file(app.project, app.editing, app.dialogs, app.toasts, 0, vent);
    app.run_until_at_rest();
    EXPECT_FALSE(app.driver().nearfield_splice->elements.back().raw_ir.empty());
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_THAT(warnings().front(), testing::StartsWith("Vent has no microphone distance and no area (Sd) yet"));

    app.toasts.dismiss_all();
    app.edit([&](project::Project& project) {
        project::NearFieldElement& element = project.speakers[0].nearfield_splice->elements.back();
        element.mic_distance_mm = 5.0;
        element.sd_cm2 = 20.0;
    });
    app.dialogs.answer({file});
    import_element_file(app.project, app.editing, app.dialogs, app.toasts, 0, vent);
    app.run_until_at_rest();
    EXPECT_TRUE(warnings().empty());
}

/// The wizard's import refuses a clipped file with the IR window's text, and a file too short for the splice with the
/// length it needs, and the element keeps its capture; of a stereo file it reads the left channel, and says so.
TEST(SpliceEdits, TheWizardsImportTellsOfARefusedFileAndOfTheChannelItReads) {
    SplicedDriver app;
    const Samples before = app.driver().nearfield_splice->elements.front().raw_ir;
    const std::filesystem::path clipped = app.folder / "clipped.wav";
    const Samples pulse = hann_pulse(100, 2.0);
    std::vector<double> samples(pulse.span().begin(), pulse.span().end());
    for (double& sample : samples)
        sample = std::min(sample, 1.0);
    ASSERT_TRUE(io::write_wav_file(clipped, samples, {.sample_rate = 48'000}));
    const std::filesystem::path stereo = app.folder / "stereo.wav";
    const Samples left = hann_pulse(100, 0.5);
    std::vector<double> interleaved;
    for (const double sample : left.span())
        interleaved.insert(interleaved.end(), {sample, 0.0});
    ASSERT_TRUE(io::write_wav_file(stereo, interleaved, {.sample_rate = 48'000, .channels = 2}));
    const auto import = [&](const std::filesystem::path& file) {
        app.toasts.dismiss_all();
        app.dialogs.answer({file});
        import_element_file(app.project, app.editing, app.dialogs, app.toasts, 0, 0);
        app.run_until_at_rest();
        std::vector<std::pair<view::ToastKind, std::string>> told;
        for (const view::Toast& toast : app.toasts.list())
            told.emplace_back(toast.kind, toast.shown_text());
        return told;
    };

    // A refused file is named like every other refused file, told as an error, and leaves the element as it was.
    const auto expect_refused = [&](const std::filesystem::path& file, const std::string& starting) {
        const auto told = import(file);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told.front().first, view::ToastKind::Error);
        EXPECT_THAT(told.front().second, testing::StartsWith(starting));
        EXPECT_EQ(app.driver().nearfield_splice->elements.front().raw_ir, before);
    };
    expect_refused(clipped, "clipped.wav: Import refused: the impulse response is clipped (");

    const std::filesystem::path short_file = app.folder / "short.wav";
    ASSERT_TRUE(io::write_wav_file(short_file, std::span(samples).subspan(100, 16), {.sample_rate = 48'000}));
    expect_refused(short_file, "short.wav: Import refused: the impulse response lasts 0.33 ms (16 samples)");

    const std::filesystem::path other_rate = app.folder / "at96k.wav";
    ASSERT_TRUE(io::write_wav_file(other_rate, left.span(), {.sample_rate = 96'000}));
    expect_refused(other_rate, "at96k.wav: Refused: this impulse response is at 96000 Hz but ");

    EXPECT_THAT(import(stereo), testing::Contains(std::pair(
                                    view::ToastKind::Info,
                                    std::string("The file holds 2 channels: Korvel reads the first (left) one."))));
    EXPECT_NE(app.driver().nearfield_splice->elements.front().raw_ir, before);
}

/// A near-field capture must hold one period of the bottom of the band the splice levels it over: 30 Hz, 1,600
/// samples at 48 kHz, or 1.5 times the sweep's start when that is higher (60 Hz from 40 Hz, 800 samples). A shorter
/// file is refused by the wizard's import and the assistant's with the length it needs, in English and French, and the
/// element keeps its capture.
TEST(SpliceEdits, ANearFieldCaptureShorterThanAPeriodOfItsLevelBandIsRefused) {
    const ScopeExit english([] { set_language(Language::English); });
    struct Case {
        double sweep_start_hz;
        std::size_t samples;
        bool taken;
    };
    const Case cases[] = {
        {20.0, 16, false}, {20.0, 1599, false}, {20.0, 1600, true}, {40.0, 799, false}, {40.0, 800, true}};
    const TemporaryFolder folder;
    for (const Case& c : cases) {
        project::Driver driver = project::new_driver(0);
        SpliceProject& splice = start_nearfield_splice(driver);
        splice.sweep_params.start_freq = c.sweep_start_hz;
        const std::uint32_t cone = add_splice_element(splice, NearFieldElementKind::Driver);
        const Samples pulse = hann_pulse(0, 0.5);
        const std::vector<double> whole(pulse.span().begin(), pulse.span().end());
        const std::filesystem::path file = folder / sformat("short{}.wav", c.samples);
        ASSERT_TRUE(io::write_wav_file(file, std::span(whole).first(c.samples), {.sample_rate = 48'000}));
        const auto imported = import_element_capture(splice, cone, file, driver);
        ASSERT_EQ(imported.has_value(), c.taken) << c.samples;
        EXPECT_EQ(splice.elements[0].raw_ir.empty(), !c.taken) << c.samples;
        if (c.taken)
            continue;
        const auto* refused = std::get_if<RefusedFile>(&imported.error());
        ASSERT_TRUE(refused) << c.samples;
        const auto* shorter = std::get_if<TooShortResponse>(&refused->refusal);
        ASSERT_TRUE(shorter) << c.samples;
        EXPECT_EQ(shorter->least_samples, c.sweep_start_hz == 20.0 ? 1600U : 800U);
        // What the wizard's import states before a file is chosen is what it holds the file to.
        EXPECT_EQ(least_length_note(near_field_lowest_read_hz(splice)).en,
                  c.sweep_start_hz == 20.0 ? "The response must last at least 33.3 ms, one period of the lowest "
                                             "frequency read of it, 30 Hz."
                                           : "The response must last at least 16.7 ms, one period of the lowest "
                                             "frequency read of it, 60 Hz.");
    }

    project::Driver driver = project::new_driver(0);
    SpliceProject& splice = start_nearfield_splice(driver);
    splice.sweep_params.start_freq = 20.0;
    const std::uint32_t cone = add_splice_element(splice, NearFieldElementKind::Driver);
    const auto imported = import_element_capture(splice, cone, folder / "short16.wav", driver);
    ASSERT_FALSE(imported);
    const ImportRefusal& refusal = std::get<RefusedFile>(imported.error()).refusal;
    EXPECT_EQ(check_ir_content(refusal),
              "Import refused: the impulse response lasts 0.33 ms (16 samples), less than one period of the lowest "
              "frequency read of it, 30 Hz: it needs at least 33.3 ms (1600 samples).");
    set_language(Language::French);
    EXPECT_EQ(
        check_ir_content(refusal),
        "Import refusé\u00a0: la réponse impulsionnelle dure 0,33 ms (16 échantillons), moins d'une période de la "
        "plus basse fréquence qui en est lue, 30 Hz\u00a0: il lui faut au moins 33,3 ms (1600 échantillons).");
}

/// The expected level is the difference of the sweeps and of the calibrations, less the 62 dB of a flow heard 1 m
/// away; the first check that fails names what to change.
TEST(SpliceSplCheck, ExpectedLevelOrTheReason) {
    SpliceProject splice;
    splice.spl_calibration = project::SplCalibration{.full_scale_spl_db = 120.0};
    splice.far_field_ref = project::FarFieldReference{.mic_distance_mm = 1000.0};
    project::NearFieldElement element;
    element.label = "Cone";
    element.raw_ir = Samples{1.0};
    element.sweep_level_db = -10.0;
    splice.elements = {element, element};
    splice.elements[1].sweep_level_db = -10.005;

    const std::optional<project::SplCalibration> driver_spl = project::SplCalibration{.full_scale_spl_db = 120.0};
    const std::optional<project::MicCalibration> mic;
    FarFieldLevel far{driver_spl, mic, true, 0.0, -10.0};
    EXPECT_NEAR(*splice_spl_calibration_check(splice, far), -20.0 * std::log10(400.0 * std::numbers::pi), 1e-12);
    EXPECT_NEAR(*splice_spl_calibration_check(splice, far), -62.0, 0.05);

    const auto refusal = [&](auto change, FarFieldLevel level) -> std::string {
        SpliceProject changed = splice;
        change(changed);
        const auto checked = splice_spl_calibration_check(changed, level);
        return checked ? "" : checked.error();
    };
    const auto same = [](SpliceProject&) {};
    const std::optional<project::SplCalibration> none;
    FarFieldLevel imported = far;
    imported.captured_here = false;
    EXPECT_THAT(refusal([](SpliceProject& s) { s.spl_calibration.reset(); }, far), testing::HasSubstr("step 1"));
    EXPECT_THAT(refusal(same, {none, mic, true, 0.0, -10.0}), testing::HasSubstr("IR Management"));
    EXPECT_THAT(refusal([](SpliceProject& s) { s.elements.clear(); }, imported), testing::HasSubstr("imported"))
        << "the far field comes before the captures";
    EXPECT_THAT(refusal([](SpliceProject& s) { s.far_field_ref->mic_distance_mm = 0.0; }, far),
                testing::HasSubstr("step 3"));
    EXPECT_THAT(refusal([](SpliceProject& s) { s.elements.clear(); }, far), testing::HasSubstr("No element"));
    EXPECT_THAT(refusal([](SpliceProject& s) { s.elements[1].sweep_level_db.reset(); }, far),
                testing::HasSubstr("Cone was imported"));
    EXPECT_THAT(refusal([](SpliceProject& s) { s.elements[1].sweep_level_db = -10.02; }, far),
                testing::HasSubstr("different sweep levels"));

    SpliceProject close = splice;
    close.far_field_ref->mic_distance_mm = 0.5;
    EXPECT_NEAR(*splice_spl_calibration_check(close, far), -20.0 * std::log10(400.0 * std::numbers::pi * 0.001), 1e-12)
        << "counted as 1 mm";
}

} // namespace
} // namespace korvel::app
