#include "agent/tools/change.h"

#include "agent/descriptions/project_description.h"
#include "agent/tools/driver_lookup.h"
#include "app/commit.h"
#include "app/korvel_app.h"
#include "base/log.h"

namespace korvel::agent {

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
    // A tool's change may lie in any field, also one whose edit the windows would not recompute.
    app.project.need_update = true;
    app::commit_now(app);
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
        if (elapsed <= job_start_time || !app::curves_settled(app))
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
