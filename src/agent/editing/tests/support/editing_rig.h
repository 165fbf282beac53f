#pragma once

#include "agent/actions/action_tools.h"
#include "agent/editing/editing_tools.h"
#include "agent/tests/support/slice_rig.h"
#include "app/driver_list.h"
#include "app/history/undo.h"
#include "app/state/app_state.h"

#include <stdexcept>
#include <string>

namespace korvel::agent {

/// The editing tools called with their own slice of a project, its engine and its commit, without the application,
/// and the tools of undo and redo beside them. Saving the project and putting another in its place are the
/// application's (they read it whole): a tool that gets as far as either fails the test that calls it here.
struct EditingRig : ToolRig<EditingToolsSlice> {
    explicit EditingRig(project::Project opened) : ToolRig(std::move(opened), editing_tools(), editing_slice) {}

    [[noreturn]] static void only_the_application(const std::string& what) {
        throw std::logic_error(what + " is the application's: test it on the application");
    }

    static EditingToolsSlice editing_slice(SliceRig& rig) {
        EditingRig& editing = static_cast<EditingRig&>(rig);
        return {
            .project = editing.project,
            .settings = editing.settings,
            .engine = editing.engine,
            .toasts = editing.toasts,
            .session = editing.session,
            .file = editing.file,
            .commits = editing.commits(),
            .remove_driver = [&editing](std::size_t index) { return app::remove_driver(editing.driver_list(), index); },
            .move_driver = [&editing](std::size_t from,
                                      std::size_t to) { return app::move_driver_to(editing.driver_list(), from, to); },
            .finish_queued_saves = [] { only_the_application("saving"); },
            .save = []() -> PhraseStatus { only_the_application("saving"); },
            .start_new_project = [](const project::ProjectMode&) { only_the_application("a new project"); }};
    }

    static ActionToolsSlice action_slice(SliceRig& rig) {
        EditingRig& editing = static_cast<EditingRig&>(rig);
        return {.project = editing.project,
                .engine = editing.engine,
                .session = editing.session,
                .file = editing.file,
                .toasts = editing.toasts,
                .commits = editing.commits(),
                .undo = [&editing] { return app::apply_undo(editing.history_context()); },
                .redo = [&editing] { return app::apply_redo(editing.history_context()); },
                .open = [](const std::filesystem::path&, std::function<void(const PhraseStatus&)>) -> PhraseStatus {
                    only_the_application("opening a project");
                },
                .save_as = [](const std::filesystem::path&) -> PhraseStatus { only_the_application("saving"); },
                .save = []() -> PhraseStatus { only_the_application("saving"); }};
    }

    /// Calls one of the tools that act on the project as a whole (undo, redo, recent_projects), and runs frames until
    /// it has replied.
    Reply call_action(std::string_view tool, std::string_view arguments = "{}") {
        return call_in(action_tools(), action_slice(*this), tool, arguments);
    }
};

} // namespace korvel::agent
