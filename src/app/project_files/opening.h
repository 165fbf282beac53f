#pragma once

#include "app/driver_list.h"
#include "app/project_files/saving.h"
#include "base/job.h"
#include "base/language.h"
#include "base/result.h"
#include "project/file/project_file.h"
#include "project/project.h"

#include <filesystem>
#include <functional>

/// Putting another project in place of the open one, with an empty undo history. Nothing here asks about unsaved work:
/// "app/project_files/unsaved_guard.h" does.
namespace korvel::app {

struct AnalysisWindows;
struct ExportDialogs;
struct GraphStateManager;
struct GraphView;
struct Notices;
struct UnsavedGuard;

/// What putting another project in place reads and changes: nearly everything that belongs to the open project.
/// The application builds it (`KorvelApp::project_replacement`); its references outlive a file dialog and a reading.
struct ProjectReplacement {
    project::Project& project;
    AnalysisSettings& analysis;
    project::Settings& settings;
    SessionState& session;
    Saving& saving;
    EditState& edits;
    Editing& editing;
    SnapshotManager& history;
    engine::Engine& engine;
    FileReading& reading;
    UnsavedGuard& guard;
    platform::FileDialogs& file_dialogs;
    Notices& notices;
    view::Toasts& toasts;
    FrameRequests& frames;
    WindowState& windows;
    GraphView& graphs;
    AnalysisWindows& analysis_windows;
    GraphStateManager& graph_state;
    ExportDialogs& exports;
    DriverCompanions& driver_companions;
    Job<bool>& test_signal_warm_up;
    WakeUp wake_up;
    /// Ends the automatic scan of the driver at this position; the table goes home.
    std::function<void(std::size_t)> drop_scan;
    /// Ends every automatic scan before the program does.
    std::function<void()> stop_scans_for_exit;

    /// What saving the open project reads and changes.
    SaveContext files() const;
    /// What a change to its drivers reads and changes.
    DriverList drivers() const;
};

/// A project read from a file as opening makes it before putting it in place: repaired and held to the ranges of its
/// windows and tools, with what the user is told of it.
struct RepairedFile {
    project::Project project;
    /// What the file holds and the project does not, each for a paragraph, with every repaired value named.
    std::vector<Phrase> losses;
    /// The same paragraphs as the window's message shows them, naming the first few repaired values.
    std::vector<Phrase> losses_told;
    /// What a migration of older settings changed, for a notice.
    std::optional<Phrase> migration;
};

/// Repairs a project read from a file, as every opening of a file does.
RepairedFile repair_read_project(project::LoadedProject loaded);

/// Whether overlong responses are cut, and the project's calibrations are added to the user's: those of a file that
/// an older version wrote, whose loading migrates it.
enum class Adoption { AsItIs, Migrated };

/// Puts a repaired project in place, untitled, with its overlong responses cut and its calibrations added to the
/// user's when it is migrated. Its first commit takes no undo step and leaves it unmodified.
void adopt_repaired(const ProjectReplacement& replacing, project::Project project, Adoption adoption);

/// Starts an untitled project of this mode, with the user's defaults.
void start_new_project(const ProjectReplacement& replacing,
                       const project::ProjectMode& mode = project::LoudspeakerDesign{});

/// Opens a project file at once, on the interface thread. A failure is for the caller to show, and leaves the open
/// project as it was.
PhraseStatus load_project_from_path(const ProjectReplacement& replacing, const std::filesystem::path& path);

/// Told on the interface thread how an opening ended.
using OpenedProject = std::function<void(const PhraseStatus&)>;

/// Opens a project file as load_project_from_path() does, but reads it off the interface thread: the project is put in
/// place in a later frame, and `opened` is told then (without one, a failure is shown as a toast). Refused with a text
/// while another file is being read.
PhraseStatus open_project_file(const ProjectReplacement& replacing, const std::filesystem::path& path,
                               OpenedProject opened = {});

/// Asks for a project file and opens it; a failure is shown.
void load_project(const ProjectReplacement& replacing);

/// Fills the test-signal cache for the project's rate in the background, without waiting for an earlier filling.
void warm_test_signals(Job<bool>& warm_up, const project::Project& project);

/// At start-up: reopens the last project, or else the unsaved one of the recovery file, or else starts a new one.
/// After a failed start the recovery file is set aside unread.
void reopen_last_session(const ProjectReplacement& replacing, unsigned failed_starts);

} // namespace korvel::app
