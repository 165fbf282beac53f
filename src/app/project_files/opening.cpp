#include "app/project_files/opening.h"

#include "app/analysis_windows.h"
#include "app/commit.h"
#include "app/editing.h"
#include "app/exports/export_dialogs.h"
#include "app/file_reading.h"
#include "app/graph_view.h"
#include "app/history/undo.h"
#include "app/notices.h"
#include "app/project_files/loaded_ranges.h"
#include "app/project_files/project_dialogs.h"
#include "app/state/app_state.h"
#include "app/state/graph_state.h"
#include "app/state/window_state.h"
#include "base/allocator.h"
#include "base/files.h"
#include "base/format.h"
#include "base/language.h"
#include "base/log.h"
#include "base/thread.h"
#include "dsp/signal/test_signals.h"
#include "engine/engine.h"
#include "project/calibration_merge.h"
#include "project/file/project_file.h"
#include "project/file/project_paths.h"
#include "project/new_project.h"
#include "project/repair.h"
#include "view/toasts.h"

#include <utility>

namespace korvel::app {
namespace {

using std::filesystem::path;

constexpr double migration_notice_seconds = 12.0;
constexpr double calibration_notice_seconds = 3.0;
constexpr double recovery_notice_seconds = 10.0;

AnalysisSettings analysis_settings_of(const project::Project& project, const project::Settings& settings) {
    AnalysisSettings preferred;
    preferred.spectrogram.swap_axes = settings.spectrogram_default_swap_axes;
    preferred.spectrogram.display_min_db = settings.spectrogram_default_min_db;
    preferred.directivity_sonogram.sonogram_normalization = settings.sonogram_default_normalization;
    return {project.spectrogram.value_or(preferred.spectrogram),
            project.directivity_sonogram.value_or(preferred.directivity_sonogram)};
}

void close_filter_windows(WindowState& windows) {
    windows.iir_wins_open = windows.lp_wins_open = windows.hp_wins_open = windows.corr_wins_open = {};
    windows.global_iir_win_open = windows.global_corr_win_open = windows.auto_eq_win_open = false;
    windows.target_curve_windows = {};
}

/// An open impulse-response window stays open when the project has a driver at its position.
void retarget_ir_windows(std::vector<DriverIRWindow>& windows, const project::Project& project) {
    for (std::size_t index = 0; index < windows.size(); ++index) {
        DriverIRWindow& window = windows[index];
        window.driver_index = index;
        window.is_open = window.is_open && index < project.speakers.size();
        window.ir_name = window.is_open ? project.speakers[index].file_name.value_or("") : "";
    }
}

/// Puts a sound project in place, untitled. No job, curve, view or undo step of the old one survives. `stale` names
/// the drivers whose stored results a repair made stale.
void install(const ProjectReplacement& replacing, project::Project project,
             const project::Change& stale = project::Change::None) {
    finish_queued_saves(replacing.files());
    for (std::size_t index = 0; index < replacing.project.speakers.size(); ++index)
        stop_driver_measurement(replacing.drivers(), index);

    // What was said of the old project, its undo included, is none of the new one's.
    replacing.toasts.drop_project_toasts();
    replacing.project = std::move(project);
    raise_installed_recompute(replacing.project, stale);
    replacing.analysis = analysis_settings_of(replacing.project, replacing.settings);
    replacing.session.project_path.reset();
    replacing.saving.file = {.views = replacing.analysis};
    replacing.edits = {.drivers_as_they_came = true};
    replacing.engine.project_replaced();
    replacing.editing.global_phase_failure_notified = false;
    replacing.editing.drop_landings(ProjectDisplaced::Replaced); // Computed for the old project.

    close_filter_windows(replacing.windows);
    retarget_ir_windows(replacing.windows.speaker_ir_windows, replacing.project);
    replacing.graphs = {};
    replacing.analysis_windows.project_replaced();
    replacing.graph_state.reset_for_loaded_project(); // Every plot follows the new project, the shared ranges too.
    replacing.exports.close();
    replacing.settings.reset<project::DisplayAngle>();
    for (DriverCompanion* companion : replacing.driver_companions)
        companion->project_replaced();
    reset_snapshots(replacing.history, replacing.project, replacing.analysis);
    release_freed_memory();
}

/// Puts a project that was read from a file in place, without making the file its own. A file that was read in part,
/// or whose values had to be repaired, holds what the project does not: it is not replaced unasked.
PhraseStatus adopt_read(const ProjectReplacement& replacing, PhraseResult<project::LoadedProject> loaded,
                        Adoption adoption) {
    if (!loaded)
        return fail(loaded.error());
    const bool compatibility_mode = loaded->compatibility_mode;
    RepairedFile repaired = repair_read_project(std::move(*loaded));
    adopt_repaired(replacing, std::move(repaired.project), compatibility_mode ? Adoption::AsItIs : adoption);
    if (compatibility_mode) // The reduced project may be at a rate that no sweep was made for.
        warm_test_signals(replacing.test_signal_warm_up, replacing.project);
    // Everything that the file holds and the project lost stays in the message until the user closes it.
    if (!repaired.losses_told.empty())
        show_message(replacing.notices, join(repaired.losses_told, "\n\n"));
    if (repaired.migration)
        replacing.toasts.warning(*repaired.migration, migration_notice_seconds);

    FileStanding& standing = replacing.saving.file;
    standing.losses = std::move(repaired.losses);
    standing.losses_told = std::move(repaired.losses_told);
    standing.compatibility_mode = !standing.losses.empty();
    standing.opening_notes = standing.losses;
    if (repaired.migration)
        standing.opening_notes.push_back(*repaired.migration);
    return {};
}

/// Opens a file's project without making the file its own.
PhraseStatus load_untitled(const ProjectReplacement& replacing, const path& file, Adoption adoption) {
    finish_queued_saves(replacing.files()); // One of them may be on its way to this very file.
    return adopt_read(replacing, project::load_project_file(file), adoption);
}

/// Reads a project file as opening it does, on any thread.
PhraseResult<project::LoadedProject> read_to_open(const path& file) {
    project::remove_stale_saves(file.parent_path());
    PhraseResult<project::LoadedProject> loaded = project::load_project_file(file);
    // A name given on the command line or typed may be wrong: say which one is not there.
    if (std::error_code ignored;
        !loaded && std::filesystem::status(file, ignored).type() == std::filesystem::file_type::not_found)
        return fail(phrase("{}: {}", "{}\u00a0: {}", file.string(), loaded.error()));
    return loaded;
}

/// Makes the project read from `file` the open one, and the file its own.
PhraseStatus land(const ProjectReplacement& replacing, path file, PhraseResult<project::LoadedProject> loaded,
                  Adoption adoption) {
    if (const PhraseStatus adopted = adopt_read(replacing, std::move(loaded), adoption); !adopted)
        return adopted;
    log::info("[methods::load_project] Project loaded successfully: {}", file);
    project::add_recent_project(replacing.session.recent_projects, file);
    replacing.session.project_path = std::move(file);
    return {};
}

PhraseStatus load(const ProjectReplacement& replacing, path file, Adoption adoption) {
    finish_queued_saves(replacing.files()); // One of them may be on its way to this very file.
    PhraseResult<project::LoadedProject> loaded = read_to_open(file);
    return land(replacing, std::move(file), std::move(loaded), adoption);
}

/// Reads the file off the interface thread; the project is put in place in a later frame, and `opened` told.
PhraseStatus open_in_background(const ProjectReplacement& replacing, path file, Adoption adoption,
                                OpenedProject opened) {
    if (const PhraseStatus free = replacing.reading.refuse_while_busy(); !free)
        return free;
    finish_queued_saves(replacing.files()); // One of them may be on its way to this very file.
    return replacing.reading.start(
        Phrase::same(file.filename().string()), replacing.wake_up, [file] { return read_to_open(file); },
        [replacing, file, adoption, opened = std::move(opened)](PhraseResult<project::LoadedProject> loaded) {
            const PhraseStatus landed = land(replacing, file, std::move(loaded), adoption);
            if (opened)
                opened(landed);
            else
                report_failure(replacing.toasts, landed);
        });
}

/// Runs a load at start-up, which nothing that a file holds may end. None when the loader broke down.
std::optional<PhraseStatus> load_project_guarded(const path& file, FunctionRef<PhraseStatus()> loader) {
    std::optional<PhraseStatus> outcome;
    if (!run_guarded("KorvelApp::new", [&] { outcome = loader(); }))
        log::error("[KorvelApp::new] Loading {} panicked", file);
    return outcome;
}

PhraseStatus reopen_previous_project(const ProjectReplacement& replacing, const path file) {
    if (std::error_code ignored; !std::filesystem::exists(file, ignored)) {
        log::warn("[KorvelApp::new] Previous project file no longer exists: {}", file);
        return fail(phrase("Previous project not found:\n{}\n\nStarting with a new project.",
                           "Projet précédent introuvable\u00a0:\n{}\n\nDémarrage avec un nouveau projet.", file));
    }
    log::debug("[KorvelApp::new] Reloading previous project from disk: {}", file);
    const std::optional<PhraseStatus> loaded =
        load_project_guarded(file, [&] { return load_project_from_path(replacing, file); });
    if (!loaded || !*loaded)
        log::error("[KorvelApp::new] Failed to reload project from disk: {}", file);
    return loaded.value_or(fail(
        phrase("Failed to reload previous project:\n{}\n\nStarting with a new project.",
               "Impossible de recharger le projet précédent\u00a0:\n{}\n\nDémarrage avec un nouveau projet.", file)));
}

/// Shows why the start did not bring the last project back in the message box, which waits for the user.
bool tell_in_message_box(const ProjectReplacement& replacing, const PhraseStatus& status) {
    if (!status)
        show_message(replacing.notices, status.error());
    return status.has_value();
}

/// Tells where a set-aside recovery file is, until the user opens it or closes the notice.
void tell_set_aside(const ProjectReplacement& replacing, const path& aside, Phrase text) {
    replacing.toasts.add({.kind = view::ToastKind::Warning,
                          .words = std::move(text),
                          .seconds = view::until_closed,
                          .owner = set_aside_recovery_notice(aside),
                          .scope = view::ToastScope::Application});
    replacing.notices.set_aside_recoveries.push_back(aside);
}

/// Keeps a recovery file that cannot be used under a name that is free: it is the only copy of that work, which the
/// user is told where to find.
void set_aside(const ProjectReplacement& replacing, const path& file) {
    // Under the first name whichever window left it, where every start tells of it.
    const std::string stem = sformat("{}_{}", project::recovery_stem, local_time_text("%Y%m%d_%H%M%S"));
    std::error_code error;
    path aside = file.parent_path() / (stem + ".kvl");
    for (int copy = 2; std::filesystem::exists(aside, error); ++copy)
        aside.replace_filename(sformat("{}_{}.kvl", stem, copy));
    std::filesystem::rename(file, aside, error);
    if (error) {
        log::error("[KorvelApp::new] Cannot set the recovery file {} aside: {}", file, error.message());
        return;
    }
    std::filesystem::remove(project::recovery_owner_file(file), error); // Opened, the file kept aside is untitled.
    log::warn("[KorvelApp::new] The recovery file is kept as {}", aside);
    tell_set_aside(replacing, aside,
                   phrase("The unsaved work of last time is kept in {}: open it to get it back.",
                          "Le travail non enregistré de la dernière fois est gardé dans {}\u00a0: ouvrez-le pour le "
                          "retrouver.",
                          aside));
}

/// Recovery files that earlier starts set aside: they hold work that only the user can settle, so each start says
/// where, until the user has opened the file or closed its notice.
void tell_set_aside_recoveries(const ProjectReplacement& replacing) {
    std::error_code ignored;
    // A file that is gone needs no memory that it was answered.
    std::erase_if(replacing.session.dismissed_recoveries,
                  [&](const path& file) { return !std::filesystem::exists(file, ignored); });
    for (const path& place : project::recovery_places(false)) {
        const std::string prefix = std::string(project::recovery_stem) + "_";
        for (const std::filesystem::directory_entry& entry :
             std::filesystem::directory_iterator(place.parent_path(), ignored)) {
            const path& aside = entry.path();
            if (!aside.filename().string().starts_with(prefix) || aside.extension() != place.extension() ||
                std::ranges::find(replacing.session.dismissed_recoveries, aside) !=
                    replacing.session.dismissed_recoveries.end())
                continue;
            tell_set_aside(replacing, aside,
                           phrase("Unsaved work of an earlier time is still kept in {}: open it to get it back, or "
                                  "remove the file.",
                                  "Du travail non enregistré d'une fois précédente est toujours gardé dans {}\u00a0: "
                                  "ouvrez-le pour le retrouver, ou supprimez le fichier.",
                                  aside));
        }
    }
}

bool recover_unsaved_session(const ProjectReplacement& replacing, const std::optional<path>& file,
                             unsigned failed_starts) {
    if (!file)
        return false;
    const std::optional<path> owner = project::recovery_owner(*file);
    project::remove_stale_saves(file->parent_path());
    if (failed_starts > 0) {
        set_aside(replacing, *file);
        return false;
    }
    const auto loaded =
        load_project_guarded(*file, [&] { return load_untitled(replacing, *file, Adoption::Migrated); });
    if (!loaded || !report_failure(replacing.toasts, *loaded)) {
        log::warn("[KorvelApp::new] Found a recovery file at {} but failed to load it", *file);
        set_aside(replacing, *file);
        return false;
    }
    // Until it is saved elsewhere, the recovery file stays the only copy of this work that a crash cannot take.
    if (replacing.saving.file.compatibility_mode)
        set_aside(replacing, *file);
    log::info("[KorvelApp::new] Recovered unsaved session from {}", *file);
    replacing.saving.file.recovered = true;
    if (owner) {
        // The changes of a saved project, which its file does not hold yet: a save puts them there.
        replacing.session.project_path = *owner;
        project::add_recent_project(replacing.session.recent_projects, *owner);
        replacing.toasts.warning(phrase("The unsaved changes to {} from last time were recovered - save to keep them.",
                                        "Les modifications non enregistrées de {} de la dernière fois ont été "
                                        "récupérées - enregistrez pour les conserver.",
                                        owner->filename()),
                                 view::until_closed);
    } else if (file == project::recovered_session_path()) {
        replacing.toasts.warning(
            Phrase("Unsaved session from last time recovered - use File > Save As to keep it.",
                   "Session non enregistrée de la dernière fois récupérée - utilisez Fichier > Enregistrer "
                   "sous pour la conserver."),
            recovery_notice_seconds);
    } else {
        // The data folder was full or read-only at the last exit.
        replacing.toasts.warning(
            phrase("Unsaved session from last time recovered from {}, where it went because the data "
                   "folder took no file - use File > Save As to keep it.",
                   "Session non enregistrée de la dernière fois récupérée de {}, où elle est allée faute "
                   "de place dans le dossier de données - utilisez Fichier > Enregistrer sous pour la "
                   "conserver.",
                   *file),
            view::until_closed);
    }
    return true;
}

} // namespace

void adopt_repaired(const ProjectReplacement& replacing, project::Project project, Adoption adoption) {
    project::Change migrated = project::Change::None;
    std::vector<Phrase> calibration_notices; // Of the new project: told once it is in place.
    if (adoption == Adoption::Migrated) {
        migrated = project::migrate_ir_truncation(project);
        calibration_notices = project::import_project_calibrations(project, replacing.settings.mic_calibrations,
                                                                   replacing.settings.soundcard_calibrations);
    }
    project.auto_bounds = true;
    install(replacing, std::move(project), migrated);
    for (Phrase& notice : calibration_notices)
        replacing.toasts.info(std::move(notice), calibration_notice_seconds);
    replacing.edits.suppress_modified_once = true;
}

RepairedFile repair_read_project(project::LoadedProject loaded) {
    RepairedFile repaired{.project = std::move(loaded.project)};
    project::RepairNotes notes = project::repair_project(repaired.project);
    hold_to_edit_ranges(repaired.project, notes.repairs);
    if (loaded.compatibility_mode)
        repaired.losses.push_back(project::compatibility_notice());
    std::ranges::move(loaded.warnings, std::back_inserter(repaired.losses));
    if (std::optional<Phrase> left_out = project::measurements_left_out_notice(notes.measurements_left_out))
        repaired.losses.push_back(std::move(*left_out));
    repaired.losses_told = repaired.losses;
    if (std::optional<Phrase> repairs = project::repairs_notice(notes.repairs, project::RepairsNamed::All)) {
        repaired.losses.push_back(std::move(*repairs));
        repaired.losses_told.push_back(*project::repairs_notice(notes.repairs));
    }
    repaired.migration = notes.migration;
    return repaired;
}

SaveContext ProjectReplacement::files() const {
    return {.project = project,
            .analysis = analysis,
            .settings = settings,
            .session = session,
            .saving = saving,
            .edits = edits,
            .history = history,
            .engine = engine,
            .reading = reading,
            .guard = guard,
            .file_dialogs = file_dialogs,
            .notices = notices,
            .toasts = toasts,
            .frames = frames};
}

DriverList ProjectReplacement::drivers() const {
    return {.project = project,
            .windows = windows,
            .companions = driver_companions,
            .engine = engine,
            .graphs = graphs,
            .drop_scan = drop_scan};
}

void warm_test_signals(Job<bool>& warm_up, const project::Project& project) {
    warm_up.abandon();
    warm_up = Job<bool>("korvel-test-signal", [rate = project.sample_rate()] {
        dsp::warm_test_signal_cache(rate);
        return true;
    });
}

void start_new_project(const ProjectReplacement& replacing, const project::ProjectMode& mode) {
    project::Project project = project::new_project(mode, replacing.settings);
    for (project::Driver& driver : project.speakers)
        project::apply_mic_calibration(driver, replacing.settings.default_mic_calibration,
                                       replacing.settings.mic_calibrations);
    if (!std::holds_alternative<project::LoudspeakerDesign>(mode))
        replacing.windows.speaker_ir_windows = WindowState().speaker_ir_windows;
    install(replacing, std::move(project));
}

PhraseStatus load_project_from_path(const ProjectReplacement& replacing, const path& file) {
    return load(replacing, file, Adoption::Migrated);
}

PhraseStatus open_project_file(const ProjectReplacement& replacing, const path& file, OpenedProject opened) {
    return open_in_background(replacing, file, Adoption::Migrated, std::move(opened));
}

void load_project(const ProjectReplacement& replacing) {
    log::info("Starting project load dialog");
    pick_project_to_open(replacing.file_dialogs, [replacing](const path& file) {
        log::info("Loading project from: {}", file);
        report_failure(replacing.toasts, open_in_background(replacing, file, Adoption::AsItIs, {}));
    });
}

void reopen_last_session(const ProjectReplacement& replacing, unsigned failed_starts) {
    tell_set_aside_recoveries(replacing);
    const WindowState windows = replacing.windows;
    const GraphStateManager graph_state = replacing.graph_state;
    // The unsaved changes of the project that was open come back with it; after a failed start, which forgot that
    // project, they are set aside as any recovery file is.
    // The work that other windows left when they were ended with this one's: each is kept and named.
    for (const path& other : project::recoveries_of_other_windows())
        set_aside(replacing, other);
    const std::optional<path> recovery = project::find_recovered_session();
    const std::optional<path> last = replacing.session.project_path;
    const bool recovers = !last || (recovery && project::recovery_owner(*recovery) == last);
    // Work of another project, or of an untitled one, that another window left: the project that is reopened must
    // not take its place at the next exit.
    if (recovery && !recovers)
        set_aside(replacing, *recovery);
    bool reopened = recovers && recover_unsaved_session(replacing, recovery, failed_starts);
    if (!reopened && last)
        reopened = tell_in_message_box(replacing, reopen_previous_project(replacing, *last));
    if (!reopened) {
        start_new_project(replacing);
        return;
    }
    // The windows and the views that were left at exit belong to this very project.
    replacing.graph_state = graph_state;
    replacing.windows = windows;
    retarget_ir_windows(replacing.windows.speaker_ir_windows, replacing.project);
}

} // namespace korvel::app
