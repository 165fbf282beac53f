#include "app/project_files/saving.h"

#include "acoustics/room/room_sources.h"
#include "app/editing.h"
#include "app/exports/file_places.h"
#include "app/file_reading.h"
#include "app/frame_requests.h"
#include "app/history/snapshot_manager.h"
#include "app/history/undo.h"
#include "app/notices.h"
#include "app/project_files/project_dialogs.h"
#include "app/project_files/unsaved_guard.h"
#include "app/state/app_state.h"
#include "base/files.h"
#include "base/language.h"
#include "base/log.h"
#include "base/system_words.h"
#include "engine/engine.h"
#include "platform/file_dialogs.h"
#include "project/file/project_file.h"
#include "project/file/project_paths.h"
#include "view/toasts.h"

#include <algorithm>
#include <utility>

namespace korvel::app {
namespace {

void show_status(SaveContext files, Phrase text) {
    files.notices.status_message = {std::move(text), files.frames.clock.now()};
    files.frames.request();
}

/// Notes that the project, as it is now, is in its file or on its way there.
void note_saved(SaveContext files) {
    files.saving.file = {.save_failed = files.saving.file.save_failed,
                         .last_saved = extract_snapshot_data(files.project, files.analysis),
                         .views = files.analysis};
    files.edits.project_dirty = false;
}

/// Removes a recovery file and the note of whose changes it holds.
void remove_recovery_at(const std::filesystem::path& place) {
    std::error_code ignored;
    std::filesystem::remove(project::recovery_owner_file(place), ignored);
    std::filesystem::remove(place, ignored);
}

void remove_recovery_file() {
    for (const std::filesystem::path& place : project::recovery_places(false))
        remove_recovery_at(place);
}

/// Notes that `path` holds the project, and is its file from now on.
void note_written(SaveContext files, std::filesystem::path path) {
    // The recovery file holds this project's unsaved work, now in a file of its own.
    if (!files.session.project_path || files.saving.file.recovered)
        remove_recovery_file();
    note_saved(files);
    files.saving.file.save_failed = false;
    project::add_recent_project(files.session.recent_projects, path);
    files.session.project_path = std::move(path);
}

void queue_project_save(SaveContext files) {
    files.engine.keep_rebuilt_measurements();
    files.saving.worker.queue(build_project_for_save(files.project, files.analysis), *files.session.project_path,
                              room_sources_builder(files.engine));
    note_saved(files);
}

bool is_recovery_write(const project::SaveResult& result) {
    const std::vector<std::filesystem::path> places = project::recovery_places(false);
    return std::ranges::find(places, result.path) != places.end();
}

void handle_save_result(SaveContext files, const project::SaveResult& result) {
    const bool failed_before = std::exchange(files.saving.file.save_failed, !result.ok());
    if (result.ok()) {
        log::debug("[AutoSave] Saved project to '{}' in {} ms", result.path, result.elapsed_ms);
        show_status(files, Phrase("Auto-saved", "Enregistré auto."));
        return;
    }
    log::error("[AutoSave] Failed to save '{}': {}", result.path, result.error->en);
    files.edits.project_dirty = true;
    if (!failed_before)
        report_save_failure(files.toasts, result.path, fail(*result.error));
}

PhraseStatus save_project_sync(SaveContext files, const std::filesystem::path& path) {
    finish_queued_saves(files);
    files.engine.keep_rebuilt_measurements();
    const Stopwatch stopwatch;
    const PhraseStatus written = files.saving.worker.save_now(build_project_for_save(files.project, files.analysis),
                                                              path, room_sources_builder(files.engine));
    if (written)
        log::info("[save_project_sync] Saved project to '{}' in {:.0} ms", path, stopwatch.milliseconds());
    else
        log::error("[save_project_sync] Failed to save: {}", written.error().en);
    return written;
}

void handle_recovery_result(const project::SaveResult& result) {
    if (result.ok())
        log::debug("[AutoSave] Wrote unsaved-session recovery to {} in {} ms", result.path, result.elapsed_ms);
    else
        log::error("[AutoSave] Failed to write unsaved-session recovery to {}: {}", result.path, result.error->en);
}

/// Writes the unsaved work to the first place that takes it: the usual one, or else one that the next start looks in
/// too. Nothing that once held it is left in a place before this one.
PhraseStatus write_recovery_file(SaveContext files) {
    Phrase failures;
    const std::vector<std::filesystem::path> places = project::recovery_places(true);
    for (const std::filesystem::path& place : places) {
        // The note of whose changes these are goes last, so that a file is never taken for another project's.
        std::error_code ignored;
        std::filesystem::remove(project::recovery_owner_file(place), ignored);
        PhraseStatus written = in_systems_words(create_folders(place.parent_path()));
        if (written)
            written = save_project_sync(files, place);
        if (written && files.session.project_path)
            written = in_systems_words(
                write_file_atomically(project::recovery_owner_file(place), files.session.project_path->native()));
        if (written) {
            if (!failures.empty())
                log::warn("[KorvelApp] the usual place took no recovery file: {}", failures.en);
            log::info("[KorvelApp] wrote unsaved-session recovery to {}", place);
            for (const std::filesystem::path& other : places)
                if (other != place)
                    remove_recovery_at(other); // An older session's, which this one replaces.
            return {};
        }
        log::error("[KorvelApp] cannot write the unsaved-session recovery to {}: {}", place, written.error().en);
        if (!failures.empty())
            failures += Phrase::same("; ");
        failures += failed_write_text(place, written.error());
    }
    if (failures.empty())
        return fail(Phrase("there is no folder for the recovery file", "il n'y a pas de dossier pour le fichier de "
                                                                       "récupération"));
    return fail(phrase("the unsaved work could not be written anywhere: {}",
                       "le travail non enregistré n'a pu être écrit nulle part\u00a0: {}", failures));
}

/// Lets the worker write an untitled project's changes to the recovery file, so that a crash loses none of them.
void queue_recovery_write(SaveContext files) {
    const std::optional<std::filesystem::path> path = project::recovered_session_path();
    if (!path)
        return;
    if (!has_unsaved_changes(files.project, files.analysis, files.history, files.saving.file)) {
        remove_recovery_file(); // The changes that it holds have been undone.
    } else if (create_folders(path->parent_path())) {
        std::error_code ignored; // What it holds from now on is an untitled project's.
        std::filesystem::remove(project::recovery_owner_file(*path), ignored);
        files.engine.keep_rebuilt_measurements();
        files.saving.worker.queue(build_project_for_save(files.project, files.analysis), *path,
                                  room_sources_builder(files.engine));
    }
    files.edits.project_dirty = false;
}

/// Whether there is a change that no save has taken, committed or not.
bool changed_since_last_save(SaveContext files) {
    const std::optional<SnapshotData>& last_saved = files.saving.file.last_saved;
    const EditState& edits = files.edits;
    // An edit that awaits its commit counts until a save takes the project as it is, edit and all. The commit that
    // follows a load is pending too, and is no change.
    const bool pending = edits.snapshot_pending && !edits.suppress_modified_once && !last_saved;
    return edits.project_dirty || pending || !same_analysis_views(files.analysis, files.saving.file.views) ||
           extract_snapshot_data(files.project, files.analysis) !=
               (last_saved ? *last_saved : files.history.baseline());
}

/// Whether Save may write without asking where: over a file that holds no more than the project.
bool may_replace_file(const SessionState& session, const FileStanding& file) {
    return session.project_path && !file.compatibility_mode;
}

void save_as_chosen(SaveContext files, const std::filesystem::path& path, const std::function<void()>& saved) {
    log::info("[KorvelApp::save_as_new_project] Saving project as: {}", path);
    if (report_save_failure(files.toasts, path, save_as_path(files, path)) && saved)
        saved();
}

} // namespace

bool is_as_last_saved(const FileStanding& file, const project::Project& project, const AnalysisSettings& analysis) {
    return file.last_saved && same_analysis_views(analysis, file.views) &&
           extract_snapshot_data(project, analysis) == *file.last_saved;
}

bool is_project_file(const SessionState& session, const std::filesystem::path& path) {
    const std::optional<std::filesystem::path>& own = session.project_path;
    return own && same_file(*own, path);
}

bool auto_saves(const project::Settings& settings, const SessionState& session, const FileStanding& file) {
    return settings.auto_save_enabled && may_replace_file(session, file);
}

project::Project build_project_for_save(const project::Project& project, const AnalysisSettings& analysis) {
    return project::build_project_for_save(project, analysis.spectrogram, analysis.directivity_sonogram);
}

project::RoomSourcesBuilder room_sources_builder(const engine::Engine& engine) {
    return [global_fir = engine.totals().global_fir_taps](const project::Project& project) {
        return acoustics::build_room_sources(project, global_fir);
    };
}

void save_project_now(SaveContext files) {
    if (!may_replace_file(files.session, files.saving.file))
        return save_as_new_project(files);
    queue_project_save(files);
    show_status(files, Phrase("Saving...", "Enregistrement..."));
}

void save_as_new_project(SaveContext files, std::function<void()> saved) {
    log::info("[KorvelApp::save_as_new_project] Starting save as dialog");
    pick_project_save_path(files.file_dialogs, [files, saved = std::move(saved)](const std::filesystem::path& path) {
        if (files.saving.file.compatibility_mode && is_project_file(files.session, path)) {
            log::info("[KorvelApp::save_as_new_project] {} was read in part: asking before replacing it", path);
            files.saving.replace_question = ReplaceQuestion{path, saved};
            files.frames.request();
            return;
        }
        save_as_chosen(files, path, saved);
    });
}

void answer_replace_question(SaveContext files, bool replace) {
    std::optional<ReplaceQuestion> question = std::exchange(files.saving.replace_question, std::nullopt);
    if (!question)
        return;
    if (replace)
        save_as_chosen(files, question->path, question->saved);
    else
        log::info("[KorvelApp::save_as_new_project] {} is kept as it is", question->path);
    files.frames.request();
}

void save_project_blocking(SaveContext files, std::function<void()> saved) {
    if (!may_replace_file(files.session, files.saving.file))
        return save_as_new_project(files, std::move(saved));
    // A save over the project's own file tells the write's failure as it stands.
    if (report_failure(files.toasts, save_to_existing_path(files)))
        saved();
}

PhraseStatus save_as_path(SaveContext files, const std::filesystem::path& path) {
    const PhraseStatus written = save_project_sync(files, path);
    if (!written) {
        log::error("Failed to write project file: {}", written.error().en);
        return written;
    }
    log::info("[KorvelApp::save_as_path] Saved project to: {}", path);
    note_written(files, path);
    return {};
}

PhraseStatus save_to_existing_path(SaveContext files) {
    if (!files.session.project_path) {
        log::warn("[KorvelApp::save_to_existing_path] Cannot save to existing path - no project path set");
        return fail(Phrase("Cannot save to existing path - no project path set",
                           "Impossible d'enregistrer au chemin existant - aucun chemin de projet défini"));
    }
    const std::filesystem::path path = *files.session.project_path;
    log::info("[KorvelApp::save_to_existing_path] Saving project to existing path: {}", path);
    if (const PhraseStatus written = save_project_sync(files, path); !written) {
        files.saving.file.save_failed = true;
        return written;
    }
    log::info("[KorvelApp::save_to_existing_path] Saved project to: {}", path);
    note_written(files, path);
    return {};
}

bool report_save_failure(view::Toasts& toasts, const std::filesystem::path& file, const PhraseStatus& saved) {
    if (saved)
        return true;
    return report_failure(toasts, fail(phrase("Error saving file: {}", "Erreur d'enregistrement du fichier\u00a0: {}",
                                              failed_write_text(file, saved.error()))));
}

void poll_save_worker(SaveContext files) {
    std::vector<project::SaveResult> results = files.saving.worker.take_results();
    const auto saves = std::ranges::stable_partition(results, is_recovery_write);
    if (saves.begin() != results.begin())
        handle_recovery_result(*std::prev(saves.begin()));
    // A later save of the same file makes up for an earlier failure.
    if (!saves.empty())
        handle_save_result(files, saves.back());
}

void finish_queued_saves(SaveContext files) {
    files.saving.worker.wait();
    poll_save_worker(files);
}

void auto_save_when_due(SaveContext files) {
    const bool untitled = !files.session.project_path;
    if (!(auto_saves(files.settings, files.session, files.saving.file) || untitled) || !files.edits.project_dirty ||
        files.reading.busy())
        return;
    const Instant now = files.frames.clock.now();
    std::optional<Instant>& timer_start = files.saving.auto_save_timer_start;
    timer_start = timer_start.value_or(now);
    if (const Instant due = *timer_start + auto_save_interval; now < due) {
        files.frames.request(due);
        return;
    }
    timer_start = now;
    if (untitled)
        queue_recovery_write(files);
    else
        queue_project_save(files);
}

PhraseStatus save_before_exit(SaveContext files) {
    finish_queued_saves(files);
    const bool untitled = !files.session.project_path;
    const bool auto_saved = !untitled && auto_saves(files.settings, files.session, files.saving.file);
    // An untitled project's work, and that of a project that the user was not asked about, go to the recovery file,
    // which the next start offers: nobody may be there to answer when the system ends the program.
    const bool recovers = !files.guard.discard_on_exit && !auto_saved && (untitled || files.guard.ended_unasked) &&
                          has_unsaved_changes(files.project, files.analysis, files.history, files.saving.file);
    if (recovers)
        return write_recovery_file(files);
    remove_recovery_file();
    if (files.guard.discard_on_exit || !auto_saved)
        return {};
    if (!changed_since_last_save(files)) {
        // The quit has said so already, or saved.
        if (!files.guard.saved_for_exit)
            log::info("[KorvelApp] Skipping save before exit - nothing changed since the last auto-save");
        return {};
    }
    log::info("[KorvelApp] Performing synchronous save before exit...");
    return save_to_existing_path(files);
}

} // namespace korvel::app
