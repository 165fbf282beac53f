#pragma once

#include <optional>

namespace korvel::gui {

/// The character of the icon font that is drawn for an emoji or a pictograph.
std::optional<char32_t> icon_for(char32_t character);

} // namespace korvel::gui
