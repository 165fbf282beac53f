#pragma once

#include "agent/tools/commits.h"
#include "agent/tools/tool.h"
#include "app/filters/subject.h"
#include "app/parts.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>

/// How a tool ends once it has changed the project.
namespace korvel::agent {

/// What a tool changed: in English for the assistant and the log, and in both languages for the toast, which is
/// drawn in the one in use.
struct ChangeText {
    std::string english;
    Phrase users;

    bool empty() const { return english.empty(); }
};

/// A change said with a pattern in each language and the same arguments; a `Phrase` argument puts its own words
/// into each language.
template <class... Arguments>
ChangeText change_text(Pattern<sizeof...(Arguments)> english, Pattern<sizeof...(Arguments)> french,
                       const Arguments&... arguments) {
    return {sformat(english, language_detail::in_language(arguments, false)...), phrase(english, french, arguments...)};
}

/// "oui" or "non", for the user's side of an on or off.
constexpr std::string_view yes_no_fr(bool yes) {
    return yes ? "oui" : "non";
}

/// A change from a table of texts in both languages.
ChangeText change_text(const Text& text);

/// A change whose words are the same in both languages, such as a name.
inline ChangeText same_change_text(std::string text) {
    return {text, Phrase::same(text)};
}

/// The changes one after the other, with `separator` between them.
ChangeText join_changes(std::span<const ChangeText> changes, std::string_view separator = ", ");

/// "{owner}: {change}" in each language.
ChangeText owned_change(const ChangeText& owner, const ChangeText& change);

/// The driver's name for the assistant and for the user.
ChangeText driver_change_label(const project::Project& project, std::size_t index);

/// Saves the settings that a tool has just changed, rather than a second later, so that its reply can say whether the
/// change is kept: nothing when it is, else the sentence that says it holds for this run only, and why.
std::optional<std::string> settings_kept_for_this_run_only(const StateSaving& save);

/// What a change reads and tells once it has taken effect: the project and its results, the toasts, and the commit
/// of the edits.
struct ChangeSlice {
    project::Project& project;
    engine::Engine& engine;
    view::Toasts& toasts;
    const std::optional<std::filesystem::path>& project_file; ///< Where the project was opened from or saved to.
    Commits commits;
};

/// The reply to a change, written once it has taken effect. The user may have edited the project meanwhile.
using Answer = std::function<Reply()>;

/// Reports what the change did to the project (`changed`: nothing that a curve depends on, or what must be computed
/// again), which the engine's jobs compute off the interface's thread and the frame's commit makes one undo step, as
/// they do a window's edit; then tells the user and the log, and replies with what `answer` writes about the project.
Follow follow_assistant_change(const ChangeSlice& change, std::string client, ChangeText what, project::Change changed,
                               Answer answer);

/// An answer about a driver, which is found again by its `uid` once the change has taken effect, or else is refused.
Answer driver_answer(const project::Project& project, std::size_t index,
                     std::function<std::string(std::size_t)> answer);

/// An answer about a driver's filters or the global ones, whose driver is found again as `driver_answer` does.
Answer subject_answer(const project::Project& project, app::FilterSubject subject,
                      std::function<std::string(app::FilterSubject)> answer);

/// With `what` empty the user is told of nothing: `answer` replies at once, or once `changed` is computed where the
/// curves depend on it; else as follow_assistant_change().
ToolOutcome finish_assistant_change(const ChangeSlice& change, std::string client, ChangeText what,
                                    project::Change changed, Answer answer);

/// Work polled in each frame by `poll`, which may end with further work: that is polled at once, in the same frame, and
/// in each frame after in its place.
Follow followed_by(std::function<std::optional<ToolOutcome>(Duration)> poll);

/// `work`, which is not polled in the frames in which `held` holds.
Follow held_while(std::function<bool()> held, Follow work);

/// Has the engine's jobs bring the curves up to date off the interface's thread, then goes on with `then`, whose
/// outcome is a reply, a question or a further `Follow`: for a tool that must look at the curves before it changes
/// anything.
Follow once_computed(const ChangeSlice& change, std::function<ToolOutcome()> then);

/// Goes on with `then` once the edits made so far are computed off the interface's thread and committed
/// (`app::edits_committed`), and every computation that would change a curve has landed (a solve, an off-axis
/// pass, an Auto EQ run): at once when nothing is being computed. For an export, which writes the project as the user
/// sees it, and recomputes nothing that is up to date.
ToolOutcome once_committed(const ChangeSlice& change, std::function<ToolOutcome()> then);
ToolOutcome once_committed(const Commits& commits, std::function<ToolOutcome()> then);

/// What a tool's wait reads: whether anything is still being computed, and the driver that the call names.
struct SettlingSlice {
    project::Project& project;
    const engine::Engine& engine;
    Commits commits;
};

/// Runs `run` with the call's parameters once nothing under way would change what the tool reads (`waits`): at once
/// when nothing is being computed or the tool waits for nothing. A driver that the call names, as `driver` or in
/// `drivers`, is kept by its `uid` meanwhile, and refused once it is gone. Past the pump's time limit the call is
/// refused with what still runs.
ToolOutcome run_when_settled(Waits waits, const SettlingSlice& slice, std::string_view name, const Json& params,
                             std::function<ToolOutcome(const Json&)> run);

/// Reports what the change did, as follow_assistant_change() does, waits for the Auto EQ runs and the recompute,
/// announces the change, and replies "Done" with the driver's or the project's description.
Follow follow_change(const ChangeSlice& change, std::string client, app::FilterSubject subject, project::Change changed,
                     ChangeText what);

} // namespace korvel::agent
