#include "agent/tools/questions.h"

#include "base/format.h"

namespace korvel::agent {

Question shown_to_user(Question question, std::string_view client) {
    if (question.text.starts_with(client))
        question.text.replace(0, client.size(), sformat("\u201C{}\u201D", client));
    question.text = escape_message(question.text);
    question.details = escape_message(question.details);
    return question;
}

ToolOutcome answered(Question question, bool allowed) {
    if (!allowed)
        return fail("The user refused.");
    ToolOutcome outcome = question.job();
    if (std::holds_alternative<Question>(outcome.value))
        return fail("Korvel asked the user twice: ask again.");
    return outcome;
}

} // namespace korvel::agent
