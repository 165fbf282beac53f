#pragma once

#include "base/language.h"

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

/// Whose values these are, as the windows name them, besides a driver or an enclosure, which are named as they are.
inline constexpr Text project_owner{"project", "projet"};
inline constexpr Text global_filters_owner{"global filters", "filtres globaux"};
inline constexpr Text global_correction_owner{"global correction", "correction globale"};

} // namespace korvel::project
