#pragma once

#include <functional>

#include "gui/ui.h"

namespace korvel::gui {

/// Installs the function that opens the documentation at "page#section". The first one installed stays.
void set_help_opener(Ui& ui, std::function<void(std::string_view anchor)> opener);

/// A circled "i" that explains on hover, and leads to the documentation when it has an anchor.
Response help_marker(Ui& ui, std::string_view text, std::string_view anchor = {});

} // namespace korvel::gui
