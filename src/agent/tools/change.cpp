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

bool user_speaks_french() {
    const EnglishScope users_language(false);
    return speaks_french();
}

ChangeText change_text(const Text& text) {
    const EnglishScope users_language(false);
    return {text.en, tr(text)};
}

ChangeText join_changes(std::span<const ChangeText> changes, std::string_view separator) {
    ChangeText joined;
    for (const ChangeText& change : changes) {
        if (&change != changes.data()) {
            joined.english += separator;
            joined.users += separator;
        }
        joined.english += change.english;
        joined.users += change.users;
    }
    return joined;
}

ChangeText owned_change(const ChangeText& owner, const ChangeText& change) {
    return {sformat("{}: {}", owner.english, change.english),
            for_user("{}: {}", "{}\u00a0: {}", owner.users, change.users)};
}

ChangeText driver_change_label(const project::Project& project, std::size_t index) {
    const EnglishScope users_language(false);
    return {driver_label(project, index), project::driver_display_name(project, index)};
}

void announce_assistant_change(app::KorvelApp& app, std::string_view client, const ChangeText& what) {
    project::update_crossover_links(app.project);
    recompute_now(app);
    // The first commit after a load takes no step.
    app.engine.edits.project_dirty |= app::capture_snapshot(app);
    app.toasts.info(for_user("{}: {}", "{}\u00a0: {}", client, what.users));
    log::info("[assistant] {} changed: {}", client, what.english);
}

ToolOutcome finish_assistant_change(const ToolCall& call, const ChangeText& what, FunctionRef<std::string()> answer) {
    if (!what.empty())
        announce_assistant_change(call.app, call.client, what);
    return answer();
}

Follow follow_change(const ToolCall& call, app::FilterSubject subject, ChangeText what) {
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
        return Reply(sformat("Done: {}.\n\n{}", what.english, describe_subject(app, subject)));
    }};
}

} // namespace korvel::agent
