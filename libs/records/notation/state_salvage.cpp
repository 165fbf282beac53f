#include "base/unicode.h"
#include "records/state_text.h"

#include <algorithm>
#include <unordered_map>

namespace korvel::records {
namespace {

/// The length of the first entry of `body`: up to the first comma outside brackets and quotes.
std::size_t entry_length(std::string_view body) {
    std::size_t depth = 0;
    bool in_text = false;
    for (std::size_t at = 0; at < body.size(); ++at) {
        const char c = body[at];
        if (c == '"')
            in_text = !in_text;
        else if (in_text)
            at += c == '\\' ? 1 : 0;
        else if (c == '(' || c == '[' || c == '{')
            ++depth;
        else if (c == ')' || c == ']' || c == '}')
            depth -= depth > 0 ? 1 : 0;
        else if (c == ',' && depth == 0)
            return at;
    }
    return body.size();
}

Member split_entry(std::string_view entry) {
    const std::size_t colon = entry.find(':');
    std::string_view key = trim(entry.substr(0, colon));
    if (key.size() >= 2 && key.starts_with('"') && key.ends_with('"'))
        key = key.substr(1, key.size() - 2);
    return {std::string(key), colon == std::string_view::npos ? "" : trim(entry.substr(colon + 1))};
}

std::string record_text(const Members& members) {
    std::string text = "(";
    // The line break ends a comment that the value may carry.
    for (const Member& member : members)
        text.append(member.key).append(":").append(member.value).append("\n,");
    return text.append(")");
}

/// Tries each member on top of those kept before it: the reference, but the whole record is read again for each.
Result<std::vector<std::string>> salvage_one_by_one(const Type& type, void* value, const Members& members) {
    Members kept;
    std::vector<std::string> dropped_keys;
    for (const Member& member : members) {
        kept.push_back(member);
        if (detail::read_state_text(type, value, record_text(kept)))
            continue;
        kept.pop_back();
        dropped_keys.push_back(member.key);
    }
    if (Status status = detail::read_state_text(type, value, record_text(kept)); !status)
        return fail(status.error());
    return dropped_keys;
}

} // namespace

std::optional<Members> state_members(std::string_view text) {
    text = trim(text);
    const std::size_t opening = text.find('(');
    if (opening == std::string_view::npos || !text.ends_with(')'))
        return std::nullopt;

    Members members;
    for (std::string_view body = text.substr(opening + 1, text.size() - opening - 2); !body.empty();) {
        const std::size_t length = entry_length(body);
        if (const std::string_view entry = trim(body.substr(0, length)); !entry.empty())
            members.push_back(split_entry(entry));
        body.remove_prefix(std::min(length + 1, body.size()));
    }
    return members;
}

Result<std::vector<std::string>> detail::salvage_state(const Type& type, void* value, const Members& members) {
    // The members of a record are read apart from one another, so each is tried alone and the record is read once:
    // trying each on top of all kept before it took a time that grew with the square of their number.
    // A repeated key is tried after its first kept value, which refuses it unless the record ignores that key.
    Members kept;
    std::vector<std::string> dropped_keys;
    std::unordered_map<std::string_view, const Member*> first_kept;
    for (const Member& member : members) {
        const auto first = first_kept.find(member.key);
        const Members tried = first == first_kept.end() ? Members{member} : Members{*first->second, member};
        if (!read_state_text(type, value, record_text(tried))) {
            dropped_keys.push_back(member.key);
            continue;
        }
        kept.push_back(member);
        first_kept.try_emplace(member.key, &member);
    }
    if (read_state_text(type, value, record_text(kept)))
        return dropped_keys;
    return salvage_one_by_one(type, value, members);
}

} // namespace korvel::records
