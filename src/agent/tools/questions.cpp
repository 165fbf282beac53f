#include "agent/tools/questions.h"

#include "base/format.h"

namespace korvel::agent {

Question shown_to_user(Question question, std::string_view client) {
    for (std::string* text : {&question.text.en, &question.text.fr}) {
        if (text->starts_with(client))
            text->replace(0, client.size(), sformat("\u201C{}\u201D", client));
        *text = escape_message(*text);
    }
    question.details = {escape_message(question.details.en), escape_message(question.details.fr)};
    return question;
}

Phrase audio_device_for_user(const std::optional<std::string>& name) {
    return name ? Phrase::same(escape_invisible(*name)) : Phrase("default device", "périphérique par défaut");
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
