#include "agent/actions/action_tools.h"

#include "agent/tools/overwrite.h"
#include "agent/tools/params.h"
#include "app/measurements/unresampled.h"
#include "app/notices.h"
#include "app/project_files/saving.h"
#include "app/state/app_state.h"
#include "base/files.h"
#include "project/file/compression.h"
#include "project/file/project_paths.h"

namespace korvel::agent {

DescribedProject ActionToolsSlice::described() const {
    return {project, engine, session.project_path, commits.unsaved_changes};
}

namespace {

using std::filesystem::path;
using Call = ToolCallOf<ActionToolsSlice>;

/// The snapshot's curves, and its measurements at its rate, are computed by the engine's jobs before the answer.
Follow after_restore(const ActionToolsSlice& actions, std::string_view word) {
    return {[actions, word](Duration) -> std::optional<Reply> {
        if (!actions.commits.committed())
            return std::nullopt;
        return sformat("{}.\n\n{}", word, describe_project(actions.described()));
    }};
}

ToolOutcome undo(const Call& call) {
    return call.slice.undo() ? ToolOutcome(after_restore(call.slice, "Undone")) : fail("There is nothing to undo.");
}

ToolOutcome redo(const Call& call) {
    return call.slice.redo() ? ToolOutcome(after_restore(call.slice, "Redone")) : fail("There is nothing to redo.");
}

/// The project's path is kept for the next start, which may run in another folder.
path absolute_path(const path& file) {
    std::error_code ignored;
    return std::filesystem::absolute(file, ignored);
}

/// Where an opening stands: refused, or read and in place, its measurements rebuilt then by the engine's jobs.
struct Opening {
    std::optional<Reply> refused;
    bool in_place = false;
};

/// The file is read off the interface thread, and its measurements are rebuilt off it too; the reply comes once the
/// project is in place and computed.
ToolOutcome open_project_now(const ActionToolsSlice& actions, const path& file) {
    const auto opening = std::make_shared<Opening>();
    const auto opened = [opening, file, &toasts = actions.toasts](const PhraseStatus& landed) {
        if (!app::report_failure(toasts, landed))
            opening->refused = fail("{} could not be opened: {}", file, landed.error().en);
        else
            opening->in_place = true;
    };
    if (const PhraseStatus started = actions.open(absolute_path(file), opened); !started)
        return fail(started.error().en);
    return Follow{[actions, opening, file](Duration) -> std::optional<Reply> {
        if (!opening->in_place || !actions.commits.committed())
            return opening->refused;
        std::string opened_text = sformat("Opened {}.\n\n{}", file, describe_project(actions.described()));
        // The measurements that its rebuild could not resample are told once it has run, as the window tells them.
        std::vector<std::string> notes;
        {
            const EnglishScope users_language(false);
            for (const Phrase& note : actions.file.opening_notes)
                notes.push_back(tr(note));
            std::ranges::move(app::unresampled_notes(actions.project), std::back_inserter(notes));
        }
        if (!notes.empty())
            sformat_to(opened_text, "\n\nWarnings that Korvel shows:\n- {}", join(notes, "\n- "));
        return opened_text;
    }};
}

ToolOutcome open_project_tool(const Call& call) {
    ParamReader read(call.params, wording::editing);
    const std::optional<path> file = read.path("path", PathKind::File);
    if (read.failed())
        return read.refusal();
    if (!file)
        return fail("Give the path of the .kvl project to open.");
    const Result<bool> found = regular_file_exists(*file);
    if (!found)
        return fail("{}: {}", *file, found.error());
    if (!*found)
        return fail("There is no file at {}.", *file);
    // What the file's first bytes can tell is said before the user is asked to give up the open project's changes.
    if (const PhraseStatus start = project::check_project_file_start(*file); !start)
        return fail("{} could not be opened: {}", *file, start.error().en);
    if (!call.slice.commits.unsaved_changes())
        return open_project_now(call.slice, *file);
    return Question{
        phrase(
            "{} wants to open another project: this one's changes are not saved and would be lost.",
            "{} veut ouvrir un autre projet\u00a0: les changements de celui-ci ne sont pas enregistrés et seraient perdus.",
            call.client),
        Phrase::same(escape_invisible(*call.params["path"].string())),
        [actions = call.slice, file = *file] { return open_project_now(actions, file); }};
}

Reply save_project_to(const ActionToolsSlice& actions, const path& file) {
    if (const PhraseStatus saved = actions.save_as(absolute_path(file)); !saved)
        return fail("The project could not be saved: {}", saved.error().en);
    return sformat("Saved: {}", file);
}

ToolOutcome save_after_asking(const Call& call, const path& file) {
    const app::FileStanding& standing = call.slice.file;
    if (standing.compatibility_mode && app::is_project_file(call.slice.session, absolute_path(file))) {
        return Question{phrase("{} wants to save the project over its file, which Korvel could not read whole: "
                               "saving would lose what the file holds beyond the project.",
                               "{} veut enregistrer le projet par-dessus son fichier, que Korvel n'a pas pu lire en "
                               "entier : l'enregistrer perdrait ce que le fichier contient de plus que le projet.",
                               call.client),
                        phrase("{}\n\n{}", "{}\n\n{}", escape_invisible(file.string()), join(standing.losses, "\n\n")),
                        [actions = call.slice, file] { return save_project_to(actions, file); }};
    }
    return ask_before_replacing(
        file,
        phrase("{} wants to save the project over an existing file:",
               "{} veut enregistrer le projet par-dessus un fichier existant\u00a0:", call.client),
        [actions = call.slice, file] { return save_project_to(actions, file); });
}

/// A file that could only be read in part holds more than the open project does.
bool may_replace_own_file(const app::FileStanding& file) {
    return !file.compatibility_mode;
}

ToolOutcome save_to_own_file(const Call& call) {
    if (!call.slice.session.project_path)
        return fail("The project has no file yet: give a path ending in .kvl.");
    const path file = *call.slice.session.project_path;
    if (!may_replace_own_file(call.slice.file))
        return save_after_asking(call, file);
    if (const PhraseStatus saved = call.slice.save(); !saved)
        return fail("The project could not be saved to {}: {}", file, saved.error().en);
    call.slice.toasts.info(phrase("{}: project saved", "{}\u00a0: projet enregistré", call.client));
    return sformat("Saved: {}", file);
}

ToolOutcome save_project(const Call& call) {
    ParamReader read(call.params, wording::editing);
    std::optional<path> file = read.path("path", PathKind::File);
    if (read.failed())
        return read.refusal();
    if (!file)
        return save_to_own_file(call);
    file->replace_extension(project::project_extension);
    if (std::error_code ignored; file->has_parent_path() && !is_directory(file->parent_path(), ignored))
        return fail("The folder of {} does not exist.", *file);
    if (const Result<bool> regular = regular_file_exists(*file); !regular)
        return fail("{}: {}", *file, regular.error());
    if (may_replace_own_file(call.slice.file) && app::is_project_file(call.slice.session, absolute_path(*file)))
        return save_project_to(call.slice, *file);
    return save_after_asking(call, *file);
}

} // namespace

std::vector<ToolOf<ActionToolsSlice>> action_tools() {
    constexpr Field path_field{"path", kind::string, "A .kvl file's path (~/ for the home folder)"};
    return {
        {.name = "undo",
         .title = "Undo",
         .hints = Hints::Change,
         .gate = Gate::AllowChanges,
         .description = "Undo the last change in Korvel (the user's or yours)",
         .handler = undo},
        {.name = "redo",
         .title = "Redo",
         .hints = Hints::Change,
         .gate = Gate::AllowChanges,
         .description = "Redo the last change undone",
         .handler = redo},
        {.name = "save_project",
         .title = "Save the project",
         .hints = Hints::Change,
         .gate = Gate::AllowChanges,
         .description =
             "Save the project: to its file, or to path (a new .kvl file; saving over another existing file waits for the user's yes in Korvel)",
         .fields = {path_field},
         .handler = save_project},
        {.name = "open_project",
         .title = "Open a project",
         .hints = Hints::Change,
         .gate = Gate::AllowChanges,
         .description =
             "Open a .kvl project in Korvel (if the current one has unsaved changes, Korvel asks the user first)",
         .fields = {path_field},
         .handler = open_project_tool},
    };
}

} // namespace korvel::agent
