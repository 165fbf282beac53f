#include "agent/tools/commits.h"

#include "app/commit.h"
#include "app/editing.h"
#include "app/history/undo.h"

namespace korvel::agent {

Commits commits_of(const app::CommitContext& context) {
    return {
        .report =
            [&editing = context.editing](project::Change change) {
                editing.changed |= change;
                editing.edit_reported |= project::is_edit(change);
            },
        .committed =
            [context] { return app::edits_committed(context.project, context.engine, context.editing, context.edits); },
        .curves_final = [context] { return app::curves_final(context.project, context.engine, context.editing); },
        .unsaved_changes =
            [context] {
                return app::has_unsaved_changes(context.project, context.analysis, context.history, context.file);
            }};
}

} // namespace korvel::agent
