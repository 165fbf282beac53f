#pragma once

namespace korvel::view {

/// The accent pair of the theme.
enum class ColorScheme { Red, Blue };

} // namespace korvel::view
