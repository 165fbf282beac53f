#pragma once

#include "view/id.h"

namespace korvel::gui {

using view::Id;

} // namespace korvel::gui
