#pragma once

#include "records/json.h"

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvel::project {

/// A key of an object or, for a list, an index.
using JsonStep = std::variant<std::string_view, std::size_t>;

/// Where the value at `path` lies in `text`, which must hold it.
inline std::string_view json_value_at(std::string_view text, std::span<const JsonStep> path) {
    if (path.empty())
        return text;
    std::string_view inner;
    if (const auto* key = std::get_if<std::string_view>(&path.front())) {
        const records::Members members = records::json_members(text).value().value();
        inner = *records::find_member(members, *key);
    } else {
        inner = records::json_items(text).value().value().at(std::get<std::size_t>(path.front()));
    }
    return json_value_at(inner, path.subspan(1));
}

/// `text` with the value at `path` replaced by `value`.
inline std::string replaced(std::string_view text, const std::vector<JsonStep>& path, std::string_view value) {
    const std::string_view old = json_value_at(text, path);
    std::string result(text);
    result.replace(static_cast<std::size_t>(old.data() - text.data()), old.size(), value);
    return result;
}

} // namespace korvel::project
