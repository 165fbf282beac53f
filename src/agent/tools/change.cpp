#include "agent/tools/change.h"

#include "agent/descriptions/project_description.h"
#include "agent/tools/driver_lookup.h"
#include "app/history/undo.h"
#include "app/korvel_app.h"
#include "base/log.h"
#include "project/linking.h"

namespace korvel::agent {

void recompute_now(app::KorvelApp& app) {
    app.project.need_update = true;
    app.engine.update_drivers_blocking();
    // The commit that a frame would make: what the project keeps aligned or leveled belongs to the same step.
    app.editing.edit_reported = false;
    app.engine.apply_pending_recompute(true, [&] { return app::capture_snapshot(app); });
}

void announce_assistant_change(app::KorvelApp& app, std::string_view client, std::string_view what) {
    project::update_crossover_links(app.project);
    recompute_now(app);
    // The first commit after a load takes no step.
    app.engine.edits.project_dirty |= app::capture_snapshot(app);
    app.toasts.info(sformat("{}: {}", client, what));
    log::info("[assistant] {} changed: {}", client, what);
}

ToolOutcome finish_assistant_change(const ToolCall& call, std::string_view what, FunctionRef<std::string()> answer) {
    if (!what.empty())
        announce_assistant_change(call.app, call.client, what);
    return answer();
}

Follow follow_change(const ToolCall& call, app::FilterSubject subject, std::string what) {
    const std::uint64_t uid = subject.driver ? call.app.project.speakers.at(*subject.driver).uid : 0;
    return {[client = call.client, subject, uid,
             what = std::move(what)](app::KorvelApp& app, Duration elapsed) mutable -> std::optional<Reply> {
        if (elapsed <= job_start_time || !app.engine.auto_eq.idle() || app.engine.recompute_busy())
            return std::nullopt;
        if (subject.driver) {
            const Result<std::size_t> index = find_driver_again(app.project, uid);
            if (!index)
                return Reply(fail(index.error()));
            subject.driver = *index;
        }
        announce_assistant_change(app, client, what);
        return Reply(sformat("Done: {}.\n\n{}", what, describe_subject(app, subject)));
    }};
}

} // namespace korvel::agent
