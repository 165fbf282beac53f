#pragma once

#include "gui/image.h"

struct ImDrawList;

namespace korvel::gui {

/// Blends the tessellator's triangles over a picture, as the graphics card would.
void rasterise(const ImDrawList& triangles, Image& target);

} // namespace korvel::gui
