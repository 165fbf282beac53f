#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The names by which the windows show a project's values, for what the user is told of them.
namespace korvel::project {

/// A value's name in the current language, and whether French makes it feminine.
struct NamedValue {
    std::string name;
    bool feminine = false;
};

/// The value at `path` by the name of its window, else by its keys.
NamedValue told_field(std::string_view path);

/// A low-pass's or a high-pass's value as its panel names it, by the file's key or the assistant's.
std::optional<NamedValue> crossover_field(std::string_view key);

/// Whose values these are, as the windows name them: "project", "Global", "global correction", or a driver's name.
std::string owner_name(std::string_view owner);

} // namespace korvel::project
