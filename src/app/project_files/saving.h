#pragma once

#include "app/history/snapshot.h"
#include "app/parts.h"
#include "base/clock.h"
#include "base/result.h"
#include "project/file/save_worker.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// The ways a project reaches its file. Functions that return a `Status` leave it to the caller to tell the user;
/// those that return a `bool` have done so.
namespace korvel::app {

struct EditState;
struct FrameRequests;
struct Notices;
struct SessionState;
struct UnsavedGuard;
class FileReading;
class SnapshotManager;

inline constexpr Duration auto_save_interval = std::chrono::seconds(60);

/// How the open project stands to its file.
struct FileStanding {
    bool save_failed = false;               ///< A save failed and none has succeeded since.
    bool compatibility_mode = false;        ///< Only part of the file could be read, so it is never replaced unasked.
    std::vector<Phrase> losses;             ///< What replacing the file would lose, every repaired value named.
    std::vector<Phrase> losses_told;        ///< The same, as the window's question that asks first names it.
    std::vector<Phrase> opening_notes;      ///< Every warning that the opening of the file gave the user.
    bool recovered = false;                 ///< It came from the recovery file, which stays until it is saved.
    std::optional<SnapshotData> last_saved; ///< None until it is saved for the first time after being opened.
    AnalysisSettings views;                 ///< Of the analysis windows, as they were put in place or last saved.
};

/// A Save as that chose the file which the project was read from in part: the window asks before it replaces it.
struct ReplaceQuestion {
    std::filesystem::path path;
    std::function<void()> saved; ///< Called once the file is written.
};

/// The save worker and what is known of its work.
struct Saving {
    project::SaveWorker worker;
    FileStanding file;
    std::optional<Instant> auto_save_timer_start;
    std::optional<ReplaceQuestion> replace_question; ///< Shown while there is one.
};

/// What saving reads and changes; the application builds it (`KorvelApp::save_context`). Its references outlive
/// a file dialog, so a choice made later still saves the same application.
struct SaveContext {
    const project::Project& project;
    const AnalysisSettings& analysis;
    const project::Settings& settings;
    SessionState& session;
    Saving& saving;
    EditState& edits;
    const SnapshotManager& history;
    engine::Engine& engine;
    const FileReading& reading;
    const UnsavedGuard& guard;
    platform::FileDialogs& file_dialogs;
    Notices& notices;
    view::Toasts& toasts;
    FrameRequests& frames;
};

/// Whether the project is as the last save wrote it; false before any save.
bool is_as_last_saved(const FileStanding& file, const project::Project& project, const AnalysisSettings& analysis);

/// Whether `path` names the project's own file, however it is spelt: through `..` or another link.
bool is_project_file(const SessionState& session, const std::filesystem::path& path);

/// Whether the project is saved without asking: auto-save is on, and it has a file that may be replaced.
bool auto_saves(const project::Settings& settings, const SessionState& session, const FileStanding& file);

/// The record that a save writes.
project::Project build_project_for_save(const project::Project& project, const AnalysisSettings& analysis);

/// What makes the room-source section of a save, on the thread that writes it, with the global filters in force now.
project::RoomSourcesBuilder room_sources_builder(const engine::Engine& engine);

/// The Save command: hands the project to the worker, or asks for a file when it has none.
void save_project_now(SaveContext files);

/// The Save as command. Once the file is chosen and written, `saved` is called; a failure is shown.
void save_as_new_project(SaveContext files, std::function<void()> saved = {});

/// Settles the question about replacing a file read in part: writes it, or leaves it as it is.
void answer_replace_question(SaveContext files, bool replace);

/// As the Save command, but writes the file itself before `saved` is called; a failure is shown.
void save_project_blocking(SaveContext files, std::function<void()> saved);

/// Writes the project to `path`, which becomes its file.
PhraseStatus save_as_path(SaveContext files, const std::filesystem::path& path);

/// Writes the project to the file that it has.
PhraseStatus save_to_existing_path(SaveContext files);

/// Reports the saves that the worker has finished.
void poll_save_worker(SaveContext files);

/// Waits for the worker's saves, and reports them.
void finish_queued_saves(SaveContext files);

/// Shows a save as or an auto-save of `file` that failed as an error that stays until it is closed: "Error saving
/// file: {file}: {why}".
/// Returns whether the save went well.
bool report_save_failure(view::Toasts& toasts, const std::filesystem::path& file, const PhraseStatus& saved);

/// Hands a changed project to the worker, at most once in `auto_save_interval`: to its file, or for an untitled one
/// to the recovery file.
void auto_save_when_due(SaveContext files);

/// Writes the changes that auto-save has not written yet or, for an untitled project, the recovery file. A recovery
/// file that holds nothing unsaved any more is removed.
PhraseStatus save_before_exit(SaveContext files);

} // namespace korvel::app
