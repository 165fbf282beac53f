#include "agent/tools/change.h"

#include "agent/descriptions/project_description.h"
#include "agent/tools/driver_lookup.h"
#include "agent/tools/quotes.h"
#include "agent/tools/running.h"
#include "app/measurements/unresampled.h"
#include "app/names.h"
#include "app/state/state_store.h"
#include "base/log.h"
#include "base/unicode.h"
#include "engine/engine.h"
#include "project/project.h"
#include "view/toasts.h"

namespace korvel::agent {

ChangeText change_text(const Text& text) {
    return {text.en, Phrase(text)};
}

ChangeText join_changes(std::span<const ChangeText> changes, std::string_view separator) {
    ChangeText joined;
    for (const ChangeText& change : changes) {
        if (&change != changes.data()) {
            joined.english += separator;
            joined.users += Phrase::same(std::string(separator));
        }
        joined.english += change.english;
        joined.users += change.users;
    }
    return joined;
}

ChangeText owned_change(const ChangeText& owner, const ChangeText& change) {
    return {sformat("{}: {}", owner.english, change.english),
            phrase("{}: {}", "{}\u00a0: {}", owner.users, change.users)};
}

std::optional<std::string> settings_kept_for_this_run_only(const StateSaving& save) {
    const Status saved = save();
    if (saved)
        return std::nullopt;
    return sformat("The settings file cannot be written ({}), so this holds for this run only: Korvel keeps trying, "
                   "and until it succeeds the change is lost when Korvel quits.",
                   saved.error());
}

ChangeText driver_change_label(const project::Project& project, std::size_t index) {
    // A driver without a name of its own is named in each language ("Driver 2", "HP 2").
    return {driver_label(project, index),
            in_both_languages([&] { return app::shown_name(project::driver_display_name(project, index)); })};
}

namespace {

/// What changed as the toast and the log show it: the names that it quotes come from the client, so nothing in them
/// lays the line out, and a long one is cut short. A name is quoted written out already (`app::shown_name`), whose
/// backslashes are not doubled again; any other character that would steer the line is written out here.
std::string shown_change(std::string_view what) {
    std::string shown;
    for (std::string_view rest = what; !rest.empty();) {
        const char32_t character = take_code_point(rest);
        if (is_control(character) || is_layout_format(character))
            sformat_to(shown, "\\u{{{:x}}}", std::uint32_t(character));
        else
            append_code_point(shown, character);
    }
    return quoted_excerpt(shown);
}

void tell_assistant_change(view::Toasts& toasts, std::string_view client, const ChangeText& what) {
    toasts.info(
        phrase("{}: {}", "{}\u00a0: {}", client, Phrase(shown_change(what.users.en), shown_change(what.users.fr))));
    log::info("[assistant] {} changed: {}", client, shown_change(what.english));
}

/// The rebuild shares the resampling budget out in driver order, so a change can leave another driver's measurements
/// without curves: the answer says so as the window does, of those that were not left so before the change.
Reply with_newly_unresampled(const project::Project& project, std::span<const std::string> before, Reply reply) {
    if (!reply)
        return reply;
    const EnglishScope users_language(false);
    if (const std::vector<std::string> notes = app::unresampled_notes(project, before); !notes.empty())
        sformat_to(*reply, "\n\nWarnings that Korvel shows:\n- {}", join(notes, "\n- "));
    return reply;
}

/// Waits until `ready` holds, then goes on with `then`; further work that `then` starts is followed at once.
Follow when_ready(std::function<bool()> ready, std::function<ToolOutcome()> then) {
    return followed_by([ready = std::move(ready), then = std::move(then)](Duration) -> std::optional<ToolOutcome> {
        if (!ready())
            return std::nullopt;
        return then();
    });
}

} // namespace

Follow follow_assistant_change(const ChangeSlice& change, std::string client, ChangeText what, project::Change changed,
                               Answer answer) {
    change.commits.report(changed);
    return {[change, client = std::move(client), what = std::move(what), answer = std::move(answer),
             before = app::unresampled_measurements(change.project)](Duration) -> std::optional<Reply> {
        if (!change.commits.committed())
            return std::nullopt;
        tell_assistant_change(change.toasts, client, what);
        return with_newly_unresampled(change.project, before, answer());
    }};
}

ToolOutcome finish_assistant_change(const ChangeSlice& change, std::string client, ChangeText what,
                                    project::Change changed, Answer answer) {
    if (what.empty() && !project::needs_recompute(changed))
        return answer();
    if (what.empty()) {
        // Nothing that the user is told of, but the curves depend on it all the same: the answer reads them computed.
        change.commits.report(changed);
        return once_committed(change, [answer = std::move(answer)] { return ToolOutcome(answer()); });
    }
    return follow_assistant_change(change, std::move(client), std::move(what), changed, std::move(answer));
}

Follow followed_by(std::function<std::optional<ToolOutcome>(Duration)> poll) {
    auto next = std::make_shared<std::optional<Follow>>();
    return {[poll = std::move(poll), next](Duration elapsed) -> std::optional<ToolOutcome> {
        if (*next)
            return (**next).poll(elapsed);
        std::optional<ToolOutcome> outcome = poll(elapsed);
        if (Follow* follow = outcome ? std::get_if<Follow>(&outcome->value) : nullptr) {
            *next = std::move(*follow);
            return (**next).poll(elapsed);
        }
        return outcome;
    }};
}

Follow held_while(std::function<bool()> held, Follow work) {
    return {[held = std::move(held), work = std::move(work)](Duration elapsed) -> std::optional<ToolOutcome> {
        if (held())
            return std::nullopt;
        return work.poll(elapsed);
    }};
}

Answer driver_answer(const project::Project& project, std::size_t index,
                     std::function<std::string(std::size_t)> answer) {
    return [&project, uid = project.speakers.at(index).uid, answer = std::move(answer)]() -> Reply {
        const Result<std::size_t> found = find_driver_again(project, uid);
        if (!found)
            return fail(found.error());
        return answer(*found);
    };
}

Answer subject_answer(const project::Project& project, app::FilterSubject subject,
                      std::function<std::string(app::FilterSubject)> answer) {
    if (!subject.driver)
        return [subject, answer = std::move(answer)]() -> Reply { return answer(subject); };
    return driver_answer(project, *subject.driver,
                         [answer = std::move(answer)](std::size_t index) { return answer(app::FilterSubject{index}); });
}

Follow once_computed(const ChangeSlice& change, std::function<ToolOutcome()> then) {
    change.commits.report(project::Change::Refresh);
    return when_ready(change.commits.committed, std::move(then));
}

ToolOutcome once_committed(const ChangeSlice& change, std::function<ToolOutcome()> then) {
    return once_committed(change.commits, std::move(then));
}

ToolOutcome once_committed(const Commits& commits, std::function<ToolOutcome()> then) {
    // What lands later (a solve, the angles, an Auto EQ run) would change what `then` reads.
    const auto ready = [commits] { return commits.curves_final() && commits.committed(); };
    if (ready())
        return then();
    return when_ready(ready, std::move(then));
}

Follow follow_change(const ChangeSlice& change, std::string client, app::FilterSubject subject, project::Change changed,
                     ChangeText what) {
    change.commits.report(changed);
    const std::uint64_t uid = subject.driver ? change.project.speakers.at(*subject.driver).uid : 0;
    return {[change, client = std::move(client), subject, uid, what = std::move(what),
             before = app::unresampled_measurements(change.project)](Duration elapsed) mutable -> std::optional<Reply> {
        // The Auto EQ runs land their filters as edits, which the engine's jobs then compute.
        if (elapsed <= job_start_time || !change.engine.auto_eq().idle() || !change.commits.committed())
            return std::nullopt;
        if (subject.driver) {
            const Result<std::size_t> index = find_driver_again(change.project, uid);
            if (!index)
                return Reply(fail(index.error()));
            subject.driver = *index;
        }
        tell_assistant_change(change.toasts, client, what);
        const DescribedProject described{change.project, change.engine, change.project_file,
                                         change.commits.unsaved_changes};
        return with_newly_unresampled(change.project, before,
                                      sformat("Done: {}.\n\n{}", what.english, describe_subject(described, subject)));
    }};
}

} // namespace korvel::agent

namespace korvel::agent {
namespace {

/// A tool that reads what is being computed gives up waiting before the pump does, and says what still runs.
constexpr Duration settle_time_limit = pump_time_limit - std::chrono::seconds(10);

/// The drivers that a call names, `driver` and each item of a `drivers` list, kept by their `uid`: nothing for one that
/// does not resolve, which the handler then refuses.
struct NamedDrivers {
    std::optional<std::uint64_t> driver;
    std::vector<std::optional<std::uint64_t>> drivers;

    bool any() const {
        return driver || std::ranges::any_of(drivers, [](const auto& uid) { return uid.has_value(); });
    }
};

NamedDrivers named_drivers(project::Project& project, const Json& params) {
    const auto uid_of = [&](const Result<std::size_t>& index) -> std::optional<std::uint64_t> {
        if (!index)
            return std::nullopt;
        project::ensure_unique_driver_uids(project);
        return project.speakers.at(*index).uid;
    };
    NamedDrivers named;
    if (!params["driver"].is_null())
        named.driver = uid_of(resolve_driver_param(project, params));
    if (params["drivers"].array())
        for (const Json& item : params["drivers"].items())
            named.drivers.push_back(uid_of(resolve_driver(project, item)));
    return named;
}

/// The parameters with the numbers that the named drivers have now.
Result<Json> with_drivers_found_again(const project::Project& project, const Json& params, const NamedDrivers& named) {
    const auto number_now = [&](std::uint64_t uid) -> Result<Json> {
        const Result<std::size_t> index = find_driver_again(project, uid);
        if (!index)
            return fail(index.error());
        return Json(*index + 1);
    };
    Json::Object members = *params.object();
    if (named.driver) {
        Result<Json> number = number_now(*named.driver);
        if (!number)
            return fail(number.error());
        members["driver"] = std::move(*number);
    }
    if (!named.drivers.empty()) {
        Json::Array items(params["drivers"].items().begin(), params["drivers"].items().end());
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!named.drivers[i])
                continue;
            Result<Json> number = number_now(*named.drivers[i]);
            if (!number)
                return fail(number.error());
            items[i] = std::move(*number);
        }
        members["drivers"] = Json(std::move(items));
    }
    return Json(std::move(members));
}

} // namespace

ToolOutcome run_when_settled(Waits waits, const SettlingSlice& slice, std::string_view name, const Json& params,
                             std::function<ToolOutcome(const Json&)> run) {
    if (waits == Waits::Nothing)
        return run(params);
    const auto settled = [commits = slice.commits, waits] {
        return commits.curves_final() && (waits != Waits::Committed || commits.committed());
    };
    if (settled())
        return run(params);
    return Follow{[settled, run = std::move(run), name = std::string(name), &project = slice.project,
                   &engine = slice.engine, params,
                   named = named_drivers(slice.project, params)](Duration elapsed) -> std::optional<ToolOutcome> {
        if (settled()) {
            const Result<Json> now = named.any() ? with_drivers_found_again(project, params, named) : params;
            if (!now)
                return ToolOutcome(fail(now.error()));
            return run(*now);
        }
        if (elapsed < settle_time_limit)
            return std::nullopt;
        return ToolOutcome(fail("Korvel is still computing, and {} would read results that are about to change:\n{}"
                                "Call it again once get_status shows nothing running.",
                                name, running_computations(project, engine, false)));
    }};
}

} // namespace korvel::agent
