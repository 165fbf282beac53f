#pragma once

#include "app/history/snapshot.h"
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

struct KorvelApp;

inline constexpr Duration auto_save_interval = std::chrono::seconds(60);

/// How the open project stands to its file.
struct FileStanding {
    bool save_failed = false;               ///< A save failed and none has succeeded since.
    bool compatibility_mode = false;        ///< Only part of the file could be read, so it is never replaced unasked.
    std::vector<std::string> losses;        ///< What replacing the file would lose, for the question that asks first.
    std::vector<std::string> opening_notes; ///< Every warning that the opening of the file gave the user.
    bool recovered = false;                 ///< It came from the recovery file, which stays until it is saved.
    std::optional<SnapshotData> last_saved; ///< None until it is saved for the first time after being opened.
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

/// Whether the project is as the last save wrote it; false before any save.
bool is_as_last_saved(const KorvelApp& app);

/// Whether `path` names the project's own file, however it is spelt: through `..` or another link.
bool is_project_file(const KorvelApp& app, const std::filesystem::path& path);

/// Whether the project is saved without asking: auto-save is on, and it has a file that may be replaced.
bool auto_saves(const KorvelApp& app);

/// The record that a save writes.
project::Project build_project_for_save(const KorvelApp& app);

/// What makes the room-source section of a save, on the thread that writes it, with the global filters in force now.
project::RoomSourcesBuilder room_sources_builder(const KorvelApp& app);

/// The Save command: hands the project to the worker, or asks for a file when it has none.
void save_project_now(KorvelApp& app);

/// The Save as command. Once the file is chosen and written, `saved` is called; a failure is shown.
void save_as_new_project(KorvelApp& app, std::function<void()> saved = {});

/// Settles the question about replacing a file read in part: writes it, or leaves it as it is.
void answer_replace_question(KorvelApp& app, bool replace);

/// As the Save command, but writes the file itself before `saved` is called; a failure is shown.
void save_project_blocking(KorvelApp& app, std::function<void()> saved);

/// Writes the project to `path`, which becomes its file.
Status save_as_path(KorvelApp& app, const std::filesystem::path& path);

/// Writes the project to the file that it has.
Status save_to_existing_path(KorvelApp& app);

/// Reports the saves that the worker has finished.
void poll_save_worker(KorvelApp& app);

/// Waits for the worker's saves, and reports them.
void finish_queued_saves(KorvelApp& app);

/// Hands a changed project to the worker, at most once in `auto_save_interval`: to its file, or for an untitled one
/// to the recovery file.
void auto_save_when_due(KorvelApp& app);

/// Writes the changes that auto-save has not written yet or, for an untitled project, the recovery file. A recovery
/// file that holds nothing unsaved any more is removed.
Status save_before_exit(KorvelApp& app);

} // namespace korvel::app
