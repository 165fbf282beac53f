#pragma once

#include "project/project_mode.h"

#include <filesystem>
#include <optional>
#include <variant>

/// The one way by which the user replaces the project or quits, so that no unsaved work is lost.
namespace korvel::app {

struct ProjectReplacement;

struct NewProject {
    project::ProjectMode mode;
    bool operator==(const NewProject&) const = default;
};

/// Asks which file to open.
struct OpenProject {
    bool operator==(const OpenProject&) const = default;
};

struct OpenPath {
    std::filesystem::path path;
    bool operator==(const OpenPath&) const = default;
};

struct Quit {
    bool operator==(const Quit&) const = default;
};

/// Ends this program so that the updated one starts in its place.
struct RestartAfterUpdate {
    std::filesystem::path program;
    bool operator==(const RestartAfterUpdate&) const = default;
};

/// Something that would throw the open project away.
using PendingAction = std::variant<NewProject, OpenProject, OpenPath, Quit, RestartAfterUpdate>;

/// The question about unsaved changes, and what came of it.
struct UnsavedGuard {
    std::optional<PendingAction> pending_action; ///< The question is shown while there is one.
    bool exit_confirmed = false;                 ///< The application ends after this frame.
    bool discard_on_exit = false;
    bool saved_for_exit = false; ///< The quit has written what auto-save had not; the exit only adds later changes.
    /// The system ends the program (a signal, the display or the main window lost), and nobody may be there to answer:
    /// the work goes to disk without a question.
    bool ended_unasked = false;
};

/// Performs the action when nothing is unsaved or auto-save has just saved it; otherwise leaves it pending.
void request_action(const ProjectReplacement& replacing, PendingAction action);

/// Requests a project that was dropped on the window or handed over by another start; other files are ignored.
void open_handed_project(const ProjectReplacement& replacing, const std::filesystem::path& path);

enum class UnsavedAnswer { Save, DontSave, Cancel };

/// Settles the pending action. It stays pending when the save fails or is cancelled.
void answer_unsaved_changes(const ProjectReplacement& replacing, UnsavedAnswer answer);

} // namespace korvel::app
