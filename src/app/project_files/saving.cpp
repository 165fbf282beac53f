#include "app/project_files/saving.h"

#include "acoustics/room/room_sources.h"
#include "app/exports/file_places.h"
#include "app/history/undo.h"
#include "app/korvel_app.h"
#include "app/project_files/project_dialogs.h"
#include "base/files.h"
#include "base/language.h"
#include "base/log.h"
#include "project/file/project_file.h"
#include "project/file/project_paths.h"

#include <algorithm>
#include <utility>

namespace korvel::app {
namespace {

void show_status(KorvelApp& app, std::string text) {
    app.notices.status_message = {std::move(text), app.clock.now()};
    app.request_frame();
}

/// Notes that the project, as it is now, is in its file or on its way there.
void note_saved(KorvelApp& app) {
    app.saving.file = {.save_failed = app.saving.file.save_failed,
                       .last_saved = extract_snapshot_data(app.project, app.analysis)};
    app.edits.project_dirty = false;
}

void remove_recovery_file() {
    std::error_code ignored;
    for (const std::filesystem::path& place : project::recovery_places(false))
        std::filesystem::remove(place, ignored);
}

/// Notes that `path` holds the project, and is its file from now on.
void note_written(KorvelApp& app, std::filesystem::path path) {
    // The recovery file holds an untitled project, and no other: this one, now in a file of its own.
    if (!app.session.project_path)
        remove_recovery_file();
    note_saved(app);
    app.saving.file.save_failed = false;
    project::add_recent_project(app.session.recent_projects, path);
    app.session.project_path = std::move(path);
}

void queue_project_save(KorvelApp& app) {
    app.engine.keep_rebuilt_measurements();
    app.saving.worker.queue(build_project_for_save(app), *app.session.project_path, room_sources_builder(app));
    note_saved(app);
}

bool is_recovery_write(const project::SaveResult& result) {
    const std::vector<std::filesystem::path> places = project::recovery_places(false);
    return std::ranges::find(places, result.path) != places.end();
}

void handle_save_result(KorvelApp& app, const project::SaveResult& result) {
    const bool failed_before = std::exchange(app.saving.file.save_failed, !result.ok());
    if (result.ok()) {
        log::debug("[AutoSave] Saved project to '{}' in {} ms", result.path, result.elapsed_ms);
        show_status(app, tr("Auto-saved", "Enregistré auto."));
        return;
    }
    log::error("[AutoSave] Failed to save '{}': {}", result.path, *result.error);
    app.edits.project_dirty = true;
    if (!failed_before)
        report_failure(app.toasts, fail(trf("Error saving file: {}", "Erreur d'enregistrement du fichier\u00a0: {}",
                                            failed_write_text(result.path, *result.error))));
}

Status save_project_sync(KorvelApp& app, const std::filesystem::path& path) {
    finish_queued_saves(app);
    app.engine.keep_rebuilt_measurements();
    const Stopwatch stopwatch;
    const Status written = app.saving.worker.save_now(build_project_for_save(app), path, room_sources_builder(app));
    if (written)
        log::info("[save_project_sync] Saved project to '{}' in {:.0} ms", path, stopwatch.milliseconds());
    else
        log::error("[save_project_sync] Failed to save: {}", written.error());
    return written;
}

void handle_recovery_result(const project::SaveResult& result) {
    if (result.ok())
        log::debug("[AutoSave] Wrote unsaved-session recovery to {} in {} ms", result.path, result.elapsed_ms);
    else
        log::error("[AutoSave] Failed to write unsaved-session recovery to {}: {}", result.path, *result.error);
}

/// Writes the unsaved work to the first place that takes it: the usual one, or else one that the next start looks in
/// too. Nothing that once held it is left in a place before this one.
Status write_recovery_file(KorvelApp& app) {
    std::vector<std::string> failures;
    const std::vector<std::filesystem::path> places = project::recovery_places(true);
    for (const std::filesystem::path& place : places) {
        Status written = create_folders(place.parent_path());
        if (written)
            written = save_project_sync(app, place);
        if (written) {
            if (!failures.empty())
                log::warn("[KorvelApp] the usual place took no recovery file: {}", join(failures, "; "));
            log::info("[KorvelApp] wrote unsaved-session recovery to {}", place);
            std::error_code ignored;
            for (const std::filesystem::path& other : places)
                if (other != place)
                    std::filesystem::remove(other, ignored); // An older session's, which this one replaces.
            return {};
        }
        log::error("[KorvelApp] cannot write the unsaved-session recovery to {}: {}", place, written.error());
        failures.push_back(sformat("{}: {}", place, written.error()));
    }
    if (failures.empty())
        return fail("there is no folder for the recovery file");
    return fail("the unsaved work could not be written anywhere: {}", join(failures, "; "));
}

/// Lets the worker write an untitled project's changes to the recovery file, so that a crash loses none of them.
void queue_recovery_write(KorvelApp& app) {
    const std::optional<std::filesystem::path> path = project::recovered_session_path();
    if (!path)
        return;
    if (!has_unsaved_changes(app)) {
        remove_recovery_file(); // The changes that it holds have been undone.
    } else if (create_folders(path->parent_path())) {
        app.engine.keep_rebuilt_measurements();
        app.saving.worker.queue(build_project_for_save(app), *path, room_sources_builder(app));
    }
    app.edits.project_dirty = false;
}

/// Whether there is a change that no save has taken, committed or not.
bool changed_since_last_save(const KorvelApp& app) {
    const std::optional<SnapshotData>& last_saved = app.saving.file.last_saved;
    const EditState& edits = app.edits;
    // An edit that awaits its commit counts until a save takes the project as it is, edit and all. The commit that
    // follows a load is pending too, and is no change.
    const bool pending = edits.snapshot_pending && !edits.suppress_modified_once && !last_saved;
    return edits.project_dirty || pending ||
           extract_snapshot_data(app.project, app.analysis) != (last_saved ? *last_saved : app.history.baseline());
}

/// Whether Save may write without asking where: over a file that holds no more than the project.
bool may_replace_file(const KorvelApp& app) {
    return app.session.project_path && !app.saving.file.compatibility_mode;
}

void save_as_chosen(KorvelApp& app, const std::filesystem::path& path, const std::function<void()>& saved) {
    log::info("[KorvelApp::save_as_new_project] Saving project as: {}", path);
    if (const Status written = save_as_path(app, path); !written)
        report_failure(app.toasts, fail(trf("Error saving file: {}", "Erreur d'enregistrement du fichier\u00a0: {}",
                                            failed_write_text(path, written.error()))));
    else if (saved)
        saved();
}

} // namespace

bool is_as_last_saved(const KorvelApp& app) {
    const std::optional<SnapshotData>& last_saved = app.saving.file.last_saved;
    return last_saved && extract_snapshot_data(app.project, app.analysis) == *last_saved;
}

bool is_project_file(const KorvelApp& app, const std::filesystem::path& path) {
    const std::optional<std::filesystem::path>& own = app.session.project_path;
    return own && same_file(*own, path);
}

bool auto_saves(const KorvelApp& app) {
    return app.settings.auto_save_enabled && may_replace_file(app);
}

project::Project build_project_for_save(const KorvelApp& app) {
    return project::build_project_for_save(app.project, app.analysis.spectrogram, app.analysis.directivity_sonogram);
}

project::RoomSourcesBuilder room_sources_builder(const KorvelApp& app) {
    return [global_fir = app.engine.totals().global_fir_taps](const project::Project& project) {
        return acoustics::build_room_sources(project, global_fir);
    };
}

void save_project_now(KorvelApp& app) {
    if (!may_replace_file(app))
        return save_as_new_project(app);
    queue_project_save(app);
    show_status(app, tr("Saving...", "Enregistrement..."));
}

void save_as_new_project(KorvelApp& app, std::function<void()> saved) {
    log::info("[KorvelApp::save_as_new_project] Starting save as dialog");
    pick_project_save_path(app.file_dialogs, [&app, saved = std::move(saved)](const std::filesystem::path& path) {
        if (app.saving.file.compatibility_mode && is_project_file(app, path)) {
            log::info("[KorvelApp::save_as_new_project] {} was read in part: asking before replacing it", path);
            app.saving.replace_question = ReplaceQuestion{path, saved};
            app.request_frame();
            return;
        }
        save_as_chosen(app, path, saved);
    });
}

void answer_replace_question(KorvelApp& app, bool replace) {
    std::optional<ReplaceQuestion> question = std::exchange(app.saving.replace_question, std::nullopt);
    if (!question)
        return;
    if (replace)
        save_as_chosen(app, question->path, question->saved);
    else
        log::info("[KorvelApp::save_as_new_project] {} is kept as it is", question->path);
    app.request_frame();
}

void save_project_blocking(KorvelApp& app, std::function<void()> saved) {
    if (!may_replace_file(app))
        return save_as_new_project(app, std::move(saved));
    if (report_failure(app.toasts, save_to_existing_path(app)))
        saved();
}

Status save_as_path(KorvelApp& app, const std::filesystem::path& path) {
    const Status written = save_project_sync(app, path);
    if (!written) {
        log::error("Failed to write project file: {}", written.error());
        return written;
    }
    log::info("[KorvelApp::save_as_path] Saved project to: {}", path);
    note_written(app, path);
    return {};
}

Status save_to_existing_path(KorvelApp& app) {
    if (!app.session.project_path) {
        log::warn("[KorvelApp::save_to_existing_path] Cannot save to existing path - no project path set");
        return fail("Cannot save to existing path - no project path set");
    }
    const std::filesystem::path path = *app.session.project_path;
    log::info("[KorvelApp::save_to_existing_path] Saving project to existing path: {}", path);
    if (const Status written = save_project_sync(app, path); !written) {
        app.saving.file.save_failed = true;
        return written;
    }
    log::info("[KorvelApp::save_to_existing_path] Saved project to: {}", path);
    note_written(app, path);
    return {};
}

void poll_save_worker(KorvelApp& app) {
    std::vector<project::SaveResult> results = app.saving.worker.take_results();
    const auto saves = std::ranges::stable_partition(results, is_recovery_write);
    if (saves.begin() != results.begin())
        handle_recovery_result(*std::prev(saves.begin()));
    // A later save of the same file makes up for an earlier failure.
    if (!saves.empty())
        handle_save_result(app, saves.back());
}

void finish_queued_saves(KorvelApp& app) {
    app.saving.worker.wait();
    poll_save_worker(app);
}

void auto_save_when_due(KorvelApp& app) {
    const bool untitled = !app.session.project_path;
    if (!(auto_saves(app) || untitled) || !app.edits.project_dirty || app.reading.busy())
        return;
    const Instant now = app.clock.now();
    std::optional<Instant>& timer_start = app.saving.auto_save_timer_start;
    timer_start = timer_start.value_or(now);
    if (const Instant due = *timer_start + auto_save_interval; now < due) {
        app.request_frame(due);
        return;
    }
    timer_start = now;
    if (untitled)
        queue_recovery_write(app);
    else
        queue_project_save(app);
}

Status save_before_exit(KorvelApp& app) {
    finish_queued_saves(app);
    const bool untitled = !app.session.project_path;
    if (app.guard.discard_on_exit || !untitled || !has_unsaved_changes(app))
        remove_recovery_file();
    if (app.guard.discard_on_exit)
        return {};
    if (untitled)
        return has_unsaved_changes(app) ? write_recovery_file(app) : Status();
    if (!auto_saves(app))
        return {};
    if (!changed_since_last_save(app)) {
        // The quit has said so already, or saved.
        if (!app.guard.saved_for_exit)
            log::info("[KorvelApp] Skipping save before exit - nothing changed since the last auto-save");
        return {};
    }
    log::info("[KorvelApp] Performing synchronous save before exit...");
    return save_to_existing_path(app);
}

} // namespace korvel::app
