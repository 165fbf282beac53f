#include "agent/tools/quotes.h"

#include "agent/tools/params.h"
#include "base/function_ref.h"
#include "base/unicode.h"

#include <algorithm>

namespace korvel::agent {
namespace {

bool is_long(std::string_view text) {
    // Bytes bound characters from above: a short text in bytes needs no count.
    return text.size() > max_quoted_chars && code_point_count(text) > max_quoted_chars;
}

void keep_if_long(std::string text, std::vector<std::string>& texts) {
    if (is_long(text))
        texts.push_back(std::move(text));
}

/// Calls `text` for each text of the value, the keys of its objects included, and `nested` for each object or list,
/// the value itself included, after what it holds.
void visit_texts(const Json& value, FunctionRef<void(const Json&)> text, FunctionRef<void(const Json&)> nested) {
    if (value.string())
        return text(value);
    if (const Json::Object* members = value.object()) {
        for (const auto& [key, member] : *members) {
            text(Json(key));
            visit_texts(member, text, nested);
        }
    }
    for (const Json& item : value.items())
        visit_texts(item, text, nested);
    if (value.object() || value.array())
        nested(value);
}

/// Every form in which a reply may quote a text of the value: as given, trimmed, as a path that Korvel reads from the
/// home folder or the client's, and written as JSON.
std::vector<std::string> quoted_forms(const Json& given) {
    const std::string& text = *given.string();
    const std::string_view trimmed = trim(text);
    return {text, std::string(trimmed), expand_home(trimmed).string(), given.text(), Json(trimmed).text()};
}

/// Every form in which an answer may quote the value, or a part of it, that is too long to quote whole.
void collect_long_texts(const Json& value, std::vector<std::string>& texts) {
    const auto forms = [&](const Json& given) {
        if (!is_long(*given.string()))
            return;
        for (std::string form : quoted_forms(given))
            keep_if_long(std::move(form), texts);
    };
    visit_texts(value, forms, [&](const Json& nested) { keep_if_long(nested.text(), texts); });
}

/// Whether the reply cannot write out the value's characters by itself: it keeps its own line breaks and tabs, and a
/// value must not bring in one between the characters that it shows. Those around them show nothing.
bool needs_escaping_as_quoted(std::string_view text) {
    return trim(text).find_first_of("\n\t\r") != std::string_view::npos;
}

void collect_texts_to_escape(const Json& value, std::vector<std::string>& texts) {
    const auto forms = [&](const Json& given) {
        for (const std::string& form : quoted_forms(given)) {
            for (std::string quoted : {form, quoted_excerpt(form)})
                if (needs_escaping_as_quoted(quoted))
                    texts.push_back(std::move(quoted));
        }
    };
    visit_texts(value, forms, [](const Json&) {});
}

/// Replaces each of the quoted texts in `text` by how it is shown; the longest first, so that a list is replaced as a
/// whole before the texts within it.
void replace_quoted(std::string& text, std::vector<std::string> quoted,
                    FunctionRef<std::string(std::string_view)> shown) {
    std::ranges::sort(quoted, std::ranges::greater{}, &std::string::size);
    for (const std::string& value : quoted) {
        const std::string replacement = shown(value);
        for (std::size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + replacement.size()))
            text.replace(at, value.size(), replacement);
    }
}

} // namespace

std::string quoted_excerpt(std::string_view text) {
    if (!is_long(text))
        return std::string(text);
    return sformat("{}… ({} characters in all)", first_code_points(text, max_quoted_chars), code_point_count(text));
}

std::string bound_quoted_arguments(std::string text, const Json& arguments) {
    if (!is_long(text))
        return text;
    std::vector<std::string> quoted;
    collect_long_texts(arguments, quoted);
    replace_quoted(text, std::move(quoted), quoted_excerpt);
    return text;
}

std::string escape_reply(std::string text, const Json& arguments) {
    std::vector<std::string> quoted;
    collect_texts_to_escape(arguments, quoted);
    replace_quoted(text, std::move(quoted), escape_invisible);
    return escape_message(text);
}

} // namespace korvel::agent
