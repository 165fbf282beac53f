#pragma once

#include <string_view>

namespace korvel::app {

/// What to show for the fixed English label of a choice: its French twin while French is spoken, else the label.
std::string_view french_choice_label(std::string_view label);

} // namespace korvel::app
