#pragma once

#include "base/job.h"
#include "base/result.h"
#include "project/project.h"

#include <filesystem>
#include <functional>

/// Putting another project in place of the open one, with an empty undo history. Nothing here asks about unsaved work:
/// "app/project_files/unsaved_guard.h" does.
namespace korvel::app {

struct KorvelApp;

/// Starts an untitled project of this mode, with the user's defaults.
void start_new_project(KorvelApp& app, const project::ProjectMode& mode = project::LoudspeakerDesign{});

/// Repairs a project from anywhere and makes it the open one, untitled.
void apply_project_data(KorvelApp& app, project::Project project);

/// Opens a project file at once, on the interface thread. A failure is for the caller to show, and leaves the open
/// project as it was.
Status load_project_from_path(KorvelApp& app, const std::filesystem::path& path);

/// Told on the interface thread how an opening ended.
using OpenedProject = std::function<void(KorvelApp&, const Status&)>;

/// Opens a project file as load_project_from_path() does, but reads it off the interface thread: the project is put in
/// place in a later frame, and `opened` is told then (without one, a failure is shown as a toast). Refused with a text
/// while another file is being read.
Status open_project_file(KorvelApp& app, const std::filesystem::path& path, OpenedProject opened = {});

/// Asks for a project file and opens it; a failure is shown.
void load_project(KorvelApp& app);

/// Fills the test-signal cache for the project's rate in the background, without waiting for an earlier filling.
void warm_test_signals(Job<bool>& warm_up, const project::Project& project);

/// At start-up: reopens the last project, or else the unsaved one of the recovery file, or else starts a new one.
/// After a failed start the recovery file is set aside unread.
void reopen_last_session(KorvelApp& app, unsigned failed_starts);

} // namespace korvel::app
