#pragma once

#include "agent/tools/tool.h"
#include "app/filters/subject.h"
#include "base/function_ref.h"

#include <span>

/// How a tool ends once it has changed the project.
namespace korvel::agent {

/// What a tool changed: in English for the assistant and the log, and in the user's language for the toast.
struct ChangeText {
    std::string english;
    std::string users;

    bool empty() const { return english.empty(); }
};

/// A change said with a pattern in each language and the same arguments.
template <class... Arguments>
ChangeText change_text(Pattern<sizeof...(Arguments)> english, Pattern<sizeof...(Arguments)> french,
                       const Arguments&... arguments) {
    return {sformat(english, arguments...), for_user(english, french, arguments...)};
}

/// Whether the user's texts are French, although tools run in English.
bool user_speaks_french();

/// "oui" or "non", for the user's side of an on or off.
constexpr std::string_view yes_no_fr(bool yes) {
    return yes ? "oui" : "non";
}

/// A change from a table of texts in both languages.
ChangeText change_text(const Text& text);

/// A change whose words are the same in both languages, such as a name.
inline ChangeText same_change_text(std::string text) {
    return {text, text};
}

/// The changes one after the other, with `separator` between them.
ChangeText join_changes(std::span<const ChangeText> changes, std::string_view separator = ", ");

/// "{owner}: {change}" in each language.
ChangeText owned_change(const ChangeText& owner, const ChangeText& change);

/// The driver's name for the assistant and for the user.
ChangeText driver_change_label(const project::Project& project, std::size_t index);

/// Makes the change one undo step, with its links followed and its curves recomputed, and tells the user and the log.
void announce_assistant_change(app::KorvelApp& app, std::string_view client, const ChangeText& what);

/// Announces the change, unless `what` is empty, and replies with what `answer` then writes about the project.
ToolOutcome finish_assistant_change(const ToolCall& call, const ChangeText& what, FunctionRef<std::string()> answer);

/// Waits for the Auto EQ runs and the recompute, announces the change, and replies "Done" with the driver's or the
/// project's description.
Follow follow_change(const ToolCall& call, app::FilterSubject subject, ChangeText what);

} // namespace korvel::agent
