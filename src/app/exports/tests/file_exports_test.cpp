#include "app/exports/file_exports.h"

#include "app/commit.h"
#include "app/exports/export_dialogs.h"
#include "app/history/undo.h"
#include "app/notices.h"
#include "app/state/app_state.h"
#include "app/tests/support/commit_rig.h"
#include "app/tests/support/repeat_until.h"
#include "base/files.h"
#include "base/language.h"
#include "base/log_setup.h"
#include "base/scope_exit.h"
#include "engine/tests/support/loudspeakers.h"
#include "platform/tests/support/scripted_dialogs.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

namespace korvel::app {
namespace {

using namespace testing;

/// What an export reads and changes, with no application: the project under the commit's rule, whose
/// `when_computed` it waits through, dialogs with prepared answers, a folder for the files, and the export windows
/// and the message box that it opens.
struct ExportRig : CommitRig {
    FileExports file_exports() {
        return {
            .project = project,
            .engine = engine,
            .session = session,
            .exports = exports,
            .file_dialogs = dialogs,
            .notices = notices,
            .toasts = toasts,
            .when_computed = [this](std::function<void()> work) { when_computed(commit_context(), std::move(work)); }};
    }

    platform::ScriptedDialogs dialogs;
    TemporaryFolder folder;
    SessionState session;
    ExportDialogs exports;
    Notices notices;
};

project::Project two_way_with_every_filter() {
    project::Project project = engine::fixtures::two_way();
    project.has_global_corr_filter = true;
    project.global_iir = project.speakers[0].iir_filters = {{{}}, true};
    return project;
}

/// A rate and a length chosen in the window, whose rebuild has not begun yet.
void choose_a_rate_to_rebuild_at(project::Project& project) {
    project.fs_idx = 4;
    project.n_taps = 2048;
    project.need_update = true;
}

/// Answers the dialogs of a FIR export of two drivers and a global filter, the first only, then that of a total
/// impulse response.
void answer_fir_and_total(ExportRig& app, const std::filesystem::path& fir, const std::filesystem::path& total) {
    for (const platform::FileDialogs::Paths& answer :
         std::initializer_list<platform::FileDialogs::Paths>{{fir}, {}, {}, {total}})
        app.dialogs.answer(answer);
}

void export_fir_and_total(ExportRig& app) {
    export_filters(app.file_exports());
    export_total_impulse_wav_with_fs(app.file_exports(), 96000, false);
}

struct FileExports : Test {
    ExportRig app;

    FileExports() {
        app.open(two_way_with_every_filter());
        app.toasts.dismiss_all();
    }

    std::vector<std::string> proposed_names() const {
        std::vector<std::string> names;
        for (const platform::FileDialog& dialog : app.dialogs.shown)
            names.push_back(dialog.file_name);
        return names;
    }
};

TEST_F(FileExports, AnEditThatIsNotComputedYetIsRebuiltBesideTheFramesThenExportedAsAtOnceAndStillUndoable) {
    choose_a_rate_to_rebuild_at(app.project);
    const std::filesystem::path fir = app.folder / "woofer.bin";
    const std::filesystem::path total = app.folder / "total.wav";
    answer_fir_and_total(app, fir, total);
    export_fir_and_total(app);
    EXPECT_THAT(proposed_names(), IsEmpty());

    bool rebuilt_beside_the_frames = false;
    repeat_until([&] {
        app.frame();
        rebuilt_beside_the_frames |= app.engine.rebuild_progress().has_value();
        return std::filesystem::exists(total);
    });
    EXPECT_TRUE(rebuilt_beside_the_frames);
    EXPECT_EQ(std::filesystem::file_size(fir), 4 * 2048u);
    app.run_until_at_rest();
    EXPECT_TRUE(can_undo(app.history, app.edits));

    // The same edit computed and committed first, then exported at once.
    ExportRig computed_first;
    computed_first.open(two_way_with_every_filter());
    choose_a_rate_to_rebuild_at(computed_first.project);
    computed_first.run_until_at_rest();
    answer_fir_and_total(computed_first, computed_first.folder / "woofer.bin", computed_first.folder / "total.wav");
    export_fir_and_total(computed_first);
    computed_first.run_until_at_rest();
    for (const char* name : {"woofer.bin", "total.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_file(app.folder / name).value(), read_file(computed_first.folder / name).value());
    }
}

TEST_F(FileExports, TheFirExportWindowOpensOnceTheFiltersAreComputedIfItHasSomethingToWrite) {
    choose_a_rate_to_rebuild_at(app.project);
    open_fir_export(app.file_exports());
    EXPECT_FALSE(app.exports.export_fir_format_open);
    app.run_until_at_rest();
    EXPECT_TRUE(app.exports.export_fir_format_open);

    app.exports.export_fir_format_open = false;
    for (project::Driver& driver : app.project.speakers)
        driver.enabled = false;
    app.project.has_global_corr_filter = false;
    app.project.need_update = true;
    open_fir_export(app.file_exports());
    app.run_until_at_rest();
    EXPECT_FALSE(app.exports.export_fir_format_open);
    EXPECT_THAT(app.toast_texts(), Contains("No FIR filters to export"));
}

TEST_F(FileExports, CancellingSkipsTheOtherDriversFirsButEndsAnIirExport) {
    export_filters(app.file_exports());
    export_iir_filters(app.file_exports());
    EXPECT_THAT(proposed_names(),
                ElementsAre(StartsWith("Driver_1_1024taps"), StartsWith("GlobalFIR_"), "GlobalIIR.txt"));
    EXPECT_THAT(app.toast_texts(), IsEmpty());
}

TEST_F(FileExports, AFailedWriteIsShownAndTheNextFileStillWritten) {
    const LogCapture log;
    for (const auto start : {export_filters, export_iir_filters}) {
        app.dialogs.answer({app.folder / "missing/a"});
        app.dialogs.answer({app.folder / "b"});
        start(app.file_exports());
        EXPECT_TRUE(std::filesystem::remove(app.folder / "b"));
    }
    for (int count = 0; count < 5; ++count)
        app.dialogs.answer({app.folder / "missing/a"});
    export_convolver_zip(app.file_exports(), false);
    export_total_impulse_txt_with_fs(app.file_exports(), 48000);
    export_total_impulse_wav_with_fs(app.file_exports(), 48000, true);
    save_text_report(app.file_exports());
    export_pdf_report(app.file_exports());
    const std::string a = (app.folder / "missing/a").string();
    const std::string b = (app.folder / "b").string();
    const auto failed = [&](std::string_view what) {
        return AllOf(StartsWith(sformat("{}: {}: ", what, a)), HasSubstr("No such file"), Not(HasSubstr("os error")));
    };
    EXPECT_THAT(
        app.toast_texts(),
        ElementsAre(failed("Error writing the FIR filter"), "FIR filters exported to " + b + ", but 1 write(s) failed",
                    failed("Error writing the IIR filters"), "IIR filters exported to " + b + ", but 1 write(s) failed",
                    failed("Convolver export failed"), failed("Error writing TXT"), failed("Error writing WAV"),
                    failed("Error saving configuration file"), failed("Error saving PDF configuration file")));
    for (const view::Toast& toast : app.toasts.list())
        EXPECT_NE(toast.kind, view::ToastKind::Success) << toast.shown_text();
    // The log tells the same as the toasts: an export with a failed file is no success.
    EXPECT_THAT(log.text(), AllOf(HasSubstr("FIR filters export failed: 1 file(s) written"),
                                  HasSubstr("IIR filters export failed: 1 file(s) written"),
                                  Not(HasSubstr("exported successfully"))));
}

TEST_F(FileExports, EveryExportSaysWhereItWroteWhat) {
    const std::filesystem::path elsewhere = app.folder / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    for (const std::filesystem::path& file : {app.folder / "low.f32", elsewhere / "global.f32"})
        app.dialogs.answer({file});
    export_filters(app.file_exports());
    for (const char* name : {"global.txt", "woofer.txt", "c.zip", "t.txt", "t.wav", "r.txt", "r.pdf"})
        app.dialogs.answer({app.folder / name});
    export_iir_filters(app.file_exports());
    export_convolver_zip(app.file_exports(), false);
    export_total_impulse_txt_with_fs(app.file_exports(), 48000);
    export_total_impulse_wav_with_fs(app.file_exports(), 48000, true);
    save_text_report(app.file_exports());
    export_pdf_report(app.file_exports());
    const auto in_folder = [&](std::string_view name) { return (app.folder / name).string(); };
    EXPECT_THAT(app.toast_texts(),
                ElementsAre(sformat("FIR filters exported to {}, {}", in_folder("low.f32"), elsewhere / "global.f32"),
                            sformat("IIR filters exported to {}: global.txt, woofer.txt", app.folder.path()),
                            "Convolver export done: exported to " + in_folder("c.zip"),
                            "Total impulse response exported to " + in_folder("t.txt"),
                            "Total impulse response exported to " + in_folder("t.wav"),
                            "Report saved to " + in_folder("r.txt"), "Report saved to " + in_folder("r.pdf")));
}

TEST_F(FileExports, AnUnknownFirFormatIsRefusedBeforeAnyDialog) {
    app.project.fmt_type_idx = 15;
    export_filters(app.file_exports());
    EXPECT_THAT(proposed_names(), IsEmpty());
    EXPECT_THAT(app.toast_texts(), ElementsAre(HasSubstr("Unknown FIR file format 15")));
}

TEST_F(FileExports, TheConvolverExportTellsOfTheLowering) {
    app.project.speakers[1].gain = 3.0;
    app.dialogs.answer({app.folder / "a.zip"});
    export_convolver_zip(app.file_exports(), false);
    EXPECT_THAT(app.toast_texts(), Contains("Convolver export done: every driver lowered by 3.0 dB, exported to " +
                                            (app.folder / "a.zip").string()));
}

TEST_F(FileExports, NothingToExportOpensNoDialogAndSaysSo) {
    project::Project silent = project::default_project();
    silent.speakers[0].enabled = false;
    app.open(silent);
    export_filters(app.file_exports());
    export_iir_filters(app.file_exports());
    export_convolver_zip(app.file_exports(), true);
    export_total_impulse_wav_with_fs(app.file_exports(), 48000, true);
    EXPECT_THAT(proposed_names(), IsEmpty());
    EXPECT_THAT(app.toast_texts(),
                ElementsAre("No FIR filters to export", "No IIR filters to export", "No driver filter to export"));
    EXPECT_THAT(tr(app.notices.message), StartsWith("No total impulse response"));
    const ScopeExit english([] { set_language(Language::English); });
    set_language(Language::French);
    EXPECT_THAT(tr(app.notices.message), StartsWith("Aucune réponse impulsionnelle totale"))
        << "the message is in the language in use when it is drawn";
}

} // namespace
} // namespace korvel::app
